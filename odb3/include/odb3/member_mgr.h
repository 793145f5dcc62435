// The member managers: one template per storage kind, for the six datum types, plus the void,
// atomised-text and unique-id managers.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "odb3/class.h"

namespace odb3 {

namespace detail {

template <class T> struct member_traits;

template <> struct member_traits<std::int32_t> {
  static constexpr std::int32_t code = type_int;
  static std::int32_t from(const value_t& v) { return v.get_int(); }
  static std::int32_t& held(value_t& v) { return v.datum.i; }
  static void visit(member_visitor_abc& m, const std::string& n, std::int32_t v, std::uint32_t f) { m.visit_int(n, v, f); }
};
template <> struct member_traits<float> {
  static constexpr std::int32_t code = type_float;
  static float from(const value_t& v) { return v.get_float(); }
  static float& held(value_t& v) { return v.datum.f; }
  static void visit(member_visitor_abc& m, const std::string& n, float v, std::uint32_t f) { m.visit_float(n, v, f); }
};
template <> struct member_traits<double> {
  static constexpr std::int32_t code = type_double;
  static double from(const value_t& v) { return v.get_double(); }
  static double& held(value_t& v) { return v.datum.d; }
  static void visit(member_visitor_abc& m, const std::string& n, double v, std::uint32_t f) { m.visit_double(n, v, f); }
};
template <> struct member_traits<std::string> {
  static constexpr std::int32_t code = type_string;
  static std::string from(const value_t& v) { return v.get_string(); }
  static std::string& held(value_t& v) { return v.datum.s; }
  static void visit(member_visitor_abc& m, const std::string& n, const std::string& v, std::uint32_t f) {
    m.visit_string(n, v, f);
  }
};
template <> struct member_traits<instance_t*> {
  static constexpr std::int32_t code = type_instance;
  // Only a reference stores a reference; anything else stores null.
  static instance_t* from(const value_t& v) { return v.type == type_instance ? v.datum.p : nullptr; }
  static instance_t*& held(value_t& v) { return v.datum.p; }
  static void visit(member_visitor_abc& m, const std::string& n, instance_t* v, std::uint32_t f) { m.visit_instance(n, v, f); }
};
template <> struct member_traits<bool> {
  static constexpr std::int32_t code = type_bool;
  static bool from(const value_t& v) { return v.get_bool(); }
  // A value holds a bool as a byte: any non-zero byte reads as true and is stored as 1.
  static unsigned char& held(value_t& v) { return v.datum.b; }
  static void visit(member_visitor_abc& m, const std::string& n, bool v, std::uint32_t f) { m.visit_bool(n, v, f); }
};

}  // namespace detail

// One datum per instance, at `offset` in the storage block.
template <class T>
class member_mgr_t : public class_t::member_mgr_abc {
public:
  member_mgr_t(const T& def, std::uint32_t flags_) : member_mgr_abc(flags_), default_value(def) {}

  std::uint32_t get_size() const override { return sizeof(T); }
  std::uint32_t get_align() const override { return alignof(T); }
  void construct(std::byte* block) override {
    // An empty text, the usual default, is made without copying one.
    if constexpr (std::is_same_v<T, std::string>)
      if (default_value.empty()) {
        new (block + offset) T();
        return;
      }
    new (block + offset) T(default_value);
  }
  void destruct(std::byte* block) override { ref(block).~T(); }
  void accept(const std::string& name, std::byte* block, member_visitor_abc& visitor) override {
    detail::member_traits<T>::visit(visitor, name, ref(block), flags);
  }
  value_t get(const std::byte* block) const override { return value_t(ref(block)); }
  value_t set(std::byte* block, const value_t& new_value) override {
    value_t old(ref(block));
    // A text is copied into the datum's own buffer, with no text in between.
    if constexpr (std::is_same_v<T, std::string>)
      if (new_value.type == type_string) {
        ref(block) = new_value.text();
        return old;
      }
    ref(block) = detail::member_traits<T>::from(new_value);
    return old;
  }
  exchange_t exchange(std::byte* block, value_t& value) override {
    if (value.type != detail::member_traits<T>::code) return exchange_t::not_done;
    return trade(block, detail::member_traits<T>::held(value));
  }
  // The datum as a value of this type holds it.
  using held_t = std::remove_reference_t<decltype(detail::member_traits<T>::held(std::declval<value_t&>()))>;
  // exchange of a datum held outside a value_t.
  exchange_t trade(std::byte* block, held_t& held) {
    T& datum = ref(block);
    bool same;
    if constexpr (std::is_same_v<T, bool>) {
      const bool incoming = held != 0;
      same = datum == incoming;
      held = datum;
      datum = incoming;
    } else {
      same = datum == held;
      using std::swap;
      swap(datum, held);
    }
    return same ? exchange_t::same : exchange_t::changed;
  }

  T& ref(std::byte* block) const { return *std::launder(reinterpret_cast<T*>(block + offset)); }
  const T& ref(const std::byte* block) const { return *std::launder(reinterpret_cast<const T*>(block + offset)); }

  T default_value;
};

// One datum for all instances of the class, held by the manager.
template <class T>
class shared_mgr_t : public class_t::member_mgr_abc {
public:
  shared_mgr_t(const T& def, std::uint32_t flags_) : member_mgr_abc(flags_), shared_value(def) {}

  std::uint32_t get_size() const override { return 0; }
  void construct(std::byte*) override {}
  void destruct(std::byte*) override {}
  void accept(const std::string& name, std::byte*, member_visitor_abc& visitor) override {
    detail::member_traits<T>::visit(visitor, name, shared_value, flags);
  }
  value_t get(const std::byte*) const override { return value_t(shared_value); }
  value_t set(std::byte*, const value_t& new_value) override {
    value_t old(shared_value);
    shared_value = detail::member_traits<T>::from(new_value);
    return old;
  }

  T shared_value;
};

// A member without datum: reads as int 0, stores nothing.
class shared_member_mgr_void_t : public class_t::member_mgr_abc {
public:
  explicit shared_member_mgr_void_t(std::uint32_t flags_) : member_mgr_abc(flags_) {}
  std::uint32_t get_size() const override { return 0; }
  void construct(std::byte*) override {}
  void destruct(std::byte*) override {}
  void accept(const std::string& name, std::byte*, member_visitor_abc& visitor) override {
    visitor.visit_void(name, flags);
  }
  value_t get(const std::byte*) const override { return value_t(0); }
  value_t set(std::byte*, const value_t& new_value) override { return new_value; }
};

// A text member that stores only the text's atom.
class atomised_string_mgr_t : public class_t::member_mgr_abc {
public:
  atomised_string_mgr_t(atom_table_t* atoms, const std::string& def, std::uint32_t flags_);
  std::uint32_t get_size() const override { return sizeof(std::uint32_t); }
  std::uint32_t get_align() const override { return alignof(std::uint32_t); }
  void construct(std::byte* block) override { std::memcpy(block + offset, &default_atom, sizeof default_atom); }
  void destruct(std::byte*) override {}
  void accept(const std::string& name, std::byte* block, member_visitor_abc& visitor) override;
  value_t get(const std::byte* block) const override;
  value_t set(std::byte* block, const value_t& new_value) override;

  std::uint32_t atom(const std::byte* block) const {
    std::uint32_t a;
    std::memcpy(&a, block + offset, sizeof a);
    return a;
  }

  atom_table_t* atom_table;
  std::uint32_t default_atom;
};

// A unique-id member: every instance starts with a fresh provisional (negative) identifier.
class mgr_uid_superior_t : public member_mgr_t<std::int32_t> {
public:
  mgr_uid_superior_t(unique_id_manager_t* manager, std::int32_t def, std::uint32_t flags_)
      : member_mgr_t<std::int32_t>(def, flags_), unique_id_manager(manager) {}
  void construct(std::byte* block) override;

  unique_id_manager_t* unique_id_manager;
};

}  // namespace odb3
