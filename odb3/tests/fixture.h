// Shared helpers for the database tests: a fresh context per test, a recording class monitor and
// observer, and capture of the log lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ox/exception.h>

#include "odb3/action.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/log.h"
#include "odb3/table.h"
#include "odb3/undo.h"
#include "odb3/unique_id.h"
#include "odb3/watch.h"

namespace odb3_test {

using namespace odb3;

// Records every notification as one text line.
class recording_monitor_t : public handles_instance_change_notifications_t {
public:
  void instance_inserted(instance_t* i) override { events.push_back("inserted " + tag(i)); }
  void instance_removed(instance_t* i) override { events.push_back("removed " + tag(i)); }
  void instance_changed(instance_t* i, const std::string& m, const value_t& o, const value_t& n,
                        std::uint32_t) override {
    events.push_back("changed " + tag(i) + " " + m + " " + o.get_string() + "->" + n.get_string());
  }
  void dump(text_lines_t& lines) override { lines.push_back("recording"); }
  static std::string tag(instance_t* i) { return "#" + to_string(i->serial); }

  std::vector<std::string> events;
};

class recording_observer_t : public instance_observer_t {
public:
  explicit recording_observer_t(context_t* c, std::vector<std::string>* log_ = nullptr)
      : instance_observer_t(c), log(log_ ? log_ : &own) {}
  void update(instance_t* i, const std::set<std::string>& members) override {
    std::string names;
    for (const auto& m : members) names += (names.empty() ? "" : ",") + m;
    log->push_back(name + "update " + recording_monitor_t::tag(i) + " " + names);
  }
  void instance_removed(instance_t* i) override { log->push_back(name + "removed " + recording_monitor_t::tag(i)); }
  void instance_inserted(instance_t* i) override { log->push_back(name + "inserted " + recording_monitor_t::tag(i)); }

  std::string name;
  std::vector<std::string> own;
  std::vector<std::string>* log;
};

class log_capture_t {
public:
  log_capture_t() {
    previous_ = set_log_sink([this](const std::string& line) { lines.push_back(line); });
  }
  ~log_capture_t() { set_log_sink(previous_); }
  std::vector<std::string> lines;

private:
  log_sink_t previous_;
};

class db_test : public ::testing::Test {
protected:
  std::unique_ptr<context_t> ctx = std::make_unique<context_t>();

  // A class "item" with int a, double d, text s and reference ref, and its table indexed by a.
  class_t* make_item_class(const std::string& name = "item") {
    class_t* c = ctx->create_class(name);
    c->add_member_int("a", 0, 0);
    c->add_member_double("d", 0.0, 0);
    c->add_member_string("s", "", 0);
    c->add_member_reference("ref", nullptr, 0);
    table_t* t = ctx->create_table(name);
    t->add_index_int("a");
    c->add_monitor(t);
    return c;
  }

  // Delivers what setting up collected (the root's insertion among it) before a test watches.
  void settle() { ctx->dispatch_updates(); }

  instance_t* insert_new(class_t* c) {
    auto* i = new instance_t(c);
    i->insert();
    return i;
  }
};

}  // namespace odb3_test
