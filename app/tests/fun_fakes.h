// Stand-ins for what later modules give the event: instance and window objects from an installed
// interface source, and a page viewer's selection and hit test. Also a small document with
// groups, for the tests of events and host events.
#pragma once

#include "doc/selection_provider.h"
#include "fun/interfaces.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"

#include <memory>
#include <vector>

namespace fun_test {

// Counted like the host's objects; only what the tests read does anything.
template <class I>
class counted_t : public I {
public:
  void add_ref() override { ++count_; }
  void release() override {
    if (--count_ == 0) delete this;
  }

private:
  int count_ = 0;
};

class fake_instance_t : public counted_t<kiv::instance_if> {
public:
  explicit fake_instance_t(odb3::instance_t* i) : instance(i) {}
  bool has_member(const std::string&) override { return false; }
  bool is_valid() override { return instance != nullptr; }
  void insert() override {}
  void remove() override {}
  odb3::instance_t* get_odb3_instance() override { return instance; }
  std::string get_class_name() override { return instance ? instance->get_class_name() : std::string(); }
  void set_instance(const std::string&, kiv::instance_ref_t) override {}
  void set_string(const std::string&, const std::string&) override {}
  void set_double(const std::string&, double) override {}
  void set_double_untracked(const std::string&, double) override {}
  void set_string_untracked(const std::string&, const std::string&) override {}
  void set_int(const std::string&, std::int32_t) override {}
  std::int32_t get_int(const std::string&) override { return 0; }
  double get_double(const std::string&) override { return 0; }
  std::string get_string(const std::string& member) override { return instance->get_string(member); }
  kiv::instance_ref_t get_instance(const std::string&) override { return {}; }
  bool get_bool(const std::string&) override { return false; }
  bool is_kind_of(const std::string&) override { return false; }
  bool is_inserted() override { return false; }
  odb3::instance_t* get_odb3_pointer() override { return instance; }

  odb3::instance_t* instance;
};

class fake_window_t : public counted_t<kiv::window_if> {
public:
  explicit fake_window_t(HWND h) { hwnd = h; }
  void configure(const std::string&) override {}
  void execute_command(const std::string&, const std::string&, const std::string&) override {}
  std::int32_t add_command(const std::string&, const std::string&, const std::string&) override { return 0; }
  int remove_command(std::int32_t) override { return 0; }
  LRESULT send_command(std::int32_t) override { return 0; }
  BOOL post_command(std::int32_t) override { return FALSE; }
};

// Installed while it lives.
class fake_source_t : public fun::interface_source_abc {
public:
  fake_source_t() { fun::set_interface_source(this); }
  ~fake_source_t() override { fun::set_interface_source(nullptr); }
  kiv::ref_t<kiv::window_if> window(HWND hwnd) override { return new fake_window_t(hwnd); }
  kiv::instance_ref_t instance(odb3::instance_t* i) override { return new fake_instance_t(i); }
  odb3::instance_t* host_instance(kiv::instance_if* object) override {
    auto* fake = dynamic_cast<fake_instance_t*>(object);
    return fake ? fake->instance : nullptr;
  }
};

class fake_viewer_t : public doc::selection_provider_t {
public:
  std::vector<odb3::instance_t*> get_selection(bool sorted) override {
    last_sorted = sorted;
    return selection;
  }
  void select_instance(odb3::instance_t* i) override { selection.push_back(i); }
  void deselect_all() override { selection.clear(); }
  std::vector<odb3::instance_t*> hit_test_point(double x, double y) override {
    hit_at = {x, y};
    return hits;
  }
  std::vector<odb3::instance_t*> selection;
  std::vector<odb3::instance_t*> hits;
  bool last_sorted = false;
  std::pair<double, double> hit_at{-1, -1};
};

// Objects with a "name" and a "parent", groups among them, all in the table "object_base"; pages
// derive from "page_base".
class document_t {
public:
  document_t() {
    odb3::class_t* object = context.create_class("object");
    object->add_member_string("name", "", 0);
    object->add_member_reference("parent", nullptr, 0);
    odb3::table_t* table = context.create_table("object_base");
    object->add_monitor(table);
    context.create_subclass("group", object);
    odb3::class_t* page_base = context.create_subclass("page_base", object);
    context.create_subclass("page", page_base);
  }
  // A new inserted instance of the class with the name and parent.
  odb3::instance_t* make(const std::string& class_name, const std::string& name, odb3::instance_t* parent) {
    auto* i = new odb3::instance_t(context.get_class(class_name));
    i->set("name", odb3::value_t(name));
    i->set("parent", odb3::value_t(parent));
    i->insert();
    return i;
  }

  odb3::context_t context;
};

}  // namespace fun_test
