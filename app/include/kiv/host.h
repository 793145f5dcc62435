// The host's document interfaces: the context and instance objects that plug-ins and scripts
// receive, thin adapters over the object database. GUI thread only.
#pragma once

#include "kiv/kiv.h"

#include "odb3/instance.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv {

// The document (an odb3 context, not owned).
class context_t : public context_if {
public:
  explicit context_t(odb3::context_t* context) : context_(context) {}

  void add_ref() override { ++count_; }
  void release() override;
  instance_ref_t get_root() override;
  instance_ref_t create_instance(const std::string& class_name) override;
  void unwatch(instance_ref_t instance) override;
  void watch(instance_ref_t instance, string_list_t& members, const std::string& reference) override;
  void reset_attention(bool ghost) override;
  // Marks the instances and their ancestors for attention when asked, then brings them into view.
  void locate(instance_vector_t instances, bool mark) override;
  instance_vector_t find_equal(const std::string& table, const std::string& member, std::int32_t value) override;
  instance_vector_t find_equal_to_string(const std::string& table, const std::string& member,
                                         const std::string& value) override;
  instance_vector_t find_all(const std::string& table) override;
  instance_vector_t find_equal_to_instance(const std::string& table, const std::string& member,
                                           instance_ref_t instance) override;
  instance_vector_t find_equal_to_any(const std::string& table, const std::string& member,
                                      instance_vector_t& instances, bool recursive) override;
  std::int32_t get_undo_count() override;
  bool is_modified() override;
  bool is_loading() override;
  void begin_operation(const std::string& description) override;
  void abort_operation() override;
  void commit_operation() override;
  void remove_all() override;
  void flush_undo() override;
  void add_class_monitor(const std::string& class_name, const std::string& on_create, const std::string& on_destroy,
                         const std::string& on_change, string_list_t& members) override;
  void set_all(const std::string& table, const std::string& member, const std::string& value) override;
  void set_recursive(instance_ref_t instance, const std::string& member, bool value) override;
  void set_flag_all(const std::string& member, bool value) override;
  instance_vector_t get_segment_ends(instance_ref_t segment) override;
  instance_vector_t get_segments(instance_ref_t end_point) override;
  instance_vector_t trace_net(std::int32_t flags, instance_ref_t first, instance_ref_t second) override;

  odb3::context_t* context() const { return context_; }

private:
  std::int32_t count_ = 0;
  odb3::context_t* context_;
};

// One instance of the document (not owned; may be null). The object remembers the instance's
// serial number and asks the database whether it still exists before every use: over a freed or
// null instance it reads as not valid, answers empty and does nothing.
class instance_t : public instance_if {
public:
  explicit instance_t(odb3::instance_t* instance);
  // From the block pool: a look-up makes one per instance found, and most live for one call.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object, std::size_t bytes) noexcept;

  void add_ref() override { ++count_; }
  void release() override;
  bool has_member(const std::string& member) override;
  bool is_valid() override { return live() != nullptr; }
  void insert() override;
  void remove() override;
  odb3::instance_t* get_odb3_instance() override { return live(); }
  std::string get_class_name() override;
  void set_instance(const std::string& member, instance_ref_t instance) override;
  void set_string(const std::string& member, const std::string& value) override;
  void set_double(const std::string& member, double value) override;
  void set_int(const std::string& member, std::int32_t value) override;
  std::int32_t get_int(const std::string& member) override;
  double get_double(const std::string& member) override;
  std::string get_string(const std::string& member) override;
  instance_ref_t get_instance(const std::string& member) override;
  bool get_bool(const std::string& member) override;
  bool is_kind_of(const std::string& class_name) override;
  bool is_inserted() override;
  odb3::instance_t* get_odb3_pointer() override { return live(); }
  void set_double_untracked(const std::string& member, double value) override;
  void set_string_untracked(const std::string& member, const std::string& value) override;

  // The instance while it exists, else null.
  odb3::instance_t* live() const;

private:
  std::int32_t count_ = 0;
  odb3::instance_t* instance_;
  std::uint32_t serial_ = 0;
};

// A new instance object over the instance (null too).
instance_ref_t wrap(odb3::instance_t* instance);
// The live instance behind an object the host made; null for an empty, foreign or stale object.
odb3::instance_t* host_instance(instance_if* object);

// What the document interfaces ask of the parts that locate instances and open and save
// documents; unset hooks locate nothing and report the document unmodified.
struct document_hooks_t {
  void (*locate_instance)(odb3::instance_t* instance) = nullptr;
  void (*locate_instances)(const odb3::instance_list_t& instances) = nullptr;
  bool (*is_modified)() = nullptr;
};
// Returns the hooks it replaces.
document_hooks_t set_document_hooks(const document_hooks_t& hooks);

}  // namespace kiv
