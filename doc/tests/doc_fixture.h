// The document tests' fixture: a fresh database with the document classes and a few concrete
// classes such as a class schema file would derive, a page, operations as scopes, a graphic
// manager that records what it is asked, and console capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/schema.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "ox/console.h"

namespace doc_test {

class lambda_event_t : public event_ns::item_abc {
public:
  explicit lambda_event_t(std::function<bool(fun::event_t&)> run_) : run(std::move(run_)) {}
  bool execute(fun::event_t& event) override { return run(event); }
  std::function<bool(fun::event_t&)> run;
};

// Registers the host event "@EVT:<name>", replacing an earlier one.
inline void on_event(const std::string& name, std::function<bool(fun::event_t&)> run) {
  event_ns::get_registry().insert(name, new lambda_event_t(std::move(run)));
}

// A graphic manager that counts what it asks of its viewer and hides the layers it is told.
class recording_manager_t : public doc::graphic_manager_t {
public:
  using doc::graphic_manager_t::graphic_manager_t;

  void invalidate_rect(const doc::rectd_t& rect) override { repainted.push_back(rect); }
  void invalidate_all() override { ++repainted_all; }
  void selection_changed() override { ++selection_changes; }
  void graphics_rebuilt() override { ++extent_changes; }
  bool is_layer_visible(const std::string& layers) override { return !hidden.count(layers); }
  void instance_inserted(odb3::instance_t* instance) override {
    ++insertions;
    doc::graphic_manager_t::instance_inserted(instance);
  }

  std::vector<doc::rectd_t> repainted;
  int repainted_all = 0;
  int selection_changes = 0;
  int extent_changes = 0;
  int insertions = 0;
  std::set<std::string> hidden;
};

class fixture_t : public ::testing::Test {
protected:
  fixture_t() {
    doc::create_document_classes(&db);
    db.create_subclass_by_name("device", doc::object_base::class_name);
    odb3::class_t* port = db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
    port->add_member_string(doc::endpoint_base::type, "", 0);
    odb3::class_t* jack = db.create_subclass_by_name("jack", doc::endpoint_base::class_name);
    jack->add_member_string(doc::endpoint_base::type, "", 0);
    db.create_subclass_by_name("bend", doc::waypoint_base::class_name);
    db.create_subclass_by_name("wire", doc::segment_base::class_name);
    db.create_subclass_by_name("thick_wire", doc::segment_base::class_name)->add_member_int(doc::segment_base::width, 8, 0);
    odb3::class_t* shape = db.create_subclass_by_name("shape", doc::shape_base::class_name);
    shape->add_member_string(doc::shape_base::on_hit_test, "", 0);
    shape->add_member_string(doc::shape_base::on_draw_hilite, "", 0);

    db.begin_operation("setup");
    page = db.create_instance(doc::page_base::class_name);
    page->set(doc::page_base::parent, odb3::value_t(db.root));
    page->insert();
    db.commit_operation();
    db.flush_undo();
  }

  // One undoable operation for the scope's changes.
  struct op_t {
    explicit op_t(odb3::context_t& c, const std::string& name = "test") : context(c) { c.begin_operation(name); }
    ~op_t() { context.commit_operation(); }
    odb3::context_t& context;
  };

  // An inserted instance of the class under the parent at the rectangle (relative to the parent).
  odb3::instance_t* add(const std::string& cls, odb3::instance_t* parent, int left, int top, int right, int bottom,
                        int z_order = 0) {
    op_t op(db);
    return make(cls, parent, left, top, right, bottom, z_order);
  }
  // The same inside the caller's operation.
  odb3::instance_t* make(const std::string& cls, odb3::instance_t* parent, int left, int top, int right, int bottom,
                         int z_order = 0) {
    odb3::instance_t* i = db.create_instance(cls);
    i->set(doc::object_base::parent, odb3::value_t(parent));
    i->set(doc::object_base::rc_add_left, odb3::value_t(left));
    i->set(doc::object_base::rc_add_top, odb3::value_t(top));
    i->set(doc::object_base::rc_add_right, odb3::value_t(right));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(bottom));
    i->set(doc::object_base::z_order, odb3::value_t(z_order));
    i->insert();
    return i;
  }
  // An inserted segment of the class from first to second.
  odb3::instance_t* wire(odb3::instance_t* first, odb3::instance_t* second, const std::string& cls = "wire") {
    op_t op(db);
    odb3::instance_t* s = db.create_instance(cls);
    s->set(doc::segment_base::first, odb3::value_t(first));
    s->set(doc::segment_base::second, odb3::value_t(second));
    s->insert();
    return s;
  }
  void set(odb3::instance_t* i, const std::string& member, const odb3::value_t& value) {
    op_t op(db);
    i->set(member, value);
  }

  // Console lines written while the function runs.
  template <class F>
  static std::string console_of(F&& run) {
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    run();
    ox::console.flush();
    return ::testing::internal::GetCapturedStdout();
  }

  odb3::context_t db;
  odb3::instance_t* page = nullptr;
};

}  // namespace doc_test
