// A fake host with the control classes, and calls of this library's handlers by their names.
#pragma once

#include "fake_host/host.h"
#include "plugin/registry.h"

#include "lwin/window.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/monitor.h"
#include "odb3/table.h"
#include "ox/console.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>

namespace oxcman_test {

// Captures ox::console while it lives. The polling threads write lines while a test reads them:
// the buffer has no put area, so every write goes through its lock.
class console_capture_t {
public:
  console_capture_t() : saved_(ox::console.rdbuf(&buffer_)) {}
  ~console_capture_t() { ox::console.rdbuf(saved_); }
  std::string text() {
    std::lock_guard lock(buffer_.mutex);
    return buffer_.text;
  }

private:
  struct buffer_t : std::streambuf {
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      std::lock_guard lock(mutex);
      text += traits_type::to_char_type(c);
      return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard lock(mutex);
      text.append(s, static_cast<std::size_t>(n));
      return n;
    }
    std::mutex mutex;
    std::string text;
  };
  buffer_t buffer_;
  std::streambuf* saved_;
};

class host_fixture : public ::testing::Test {
protected:
  host_fixture() {
    lwin::register_classes(nullptr);
    odb3::context_t& c = host.context();
    if (!c.get_class("ctl_oxcman_control", false)) {
      odb3::class_t* control = c.create_subclass_by_name("ctl_oxcman_control", "object");
      control->add_member_int("device_id", 0, 0);
      control->add_member_string("ruid", "", 0);
      control->add_member_int("plugin_data", 0, 0);
      // What the link writes from the servers is not an edit: no undo step, no modified flag.
      control->add_member_int("redraw", 0, odb3::flag_no_undo);
      control->add_member_double("ctl_pos", 0, odb3::flag_no_undo);
      control->add_member_string("ctl_str", "", odb3::flag_no_undo);
      control->add_member_double("ctl_pos_next", 0, 0);
      control->add_member_string("ctl_str_next", "", 0);
      control->add_member_string("on_paint_fwd", "", 0);
      control->add_member_string("station", "", 0);
      control->add_member_bool("linking_active", false, 0);
      control->add_monitor(c.create_table("ctl_oxcman_control"));
      c.create_subclass("ctl_oxcman_control_spec", control)->add_monitor(c.create_table("ctl_oxcman_control_spec"));
      c.get_class("settings", true)->add_monitor(c.create_table("settings"));
      odb3::class_t* device = c.create_subclass_by_name("device", "object");
      device->add_member_string("dtid", "", 0);
    }
  }

  // Runs a handler of this library on a prepared event.
  void call(const char* name, fun::event_t& event) {
    kiv::event_func_t f = plugin::cpp_func_registry_t::get().event_func_get(name);
    ASSERT_NE(f, nullptr) << name;
    host.prepare(event);
    f(&event);
  }

  kiv::instance_ref_t make(const char* cls, int device_id = 0, const char* ruid = "") {
    fun::event_t event;
    host.prepare(event);
    kiv::instance_ref_t i = event.get_context()->create_instance(cls);
    if (i->has_member("device_id")) i->set_int("device_id", device_id);
    if (i->has_member("ruid")) i->set_string("ruid", ruid);
    return i;
  }

  // References to "oxcman_if.dll" that handlers execute reach the test plug-in under that name:
  // the real library would bring a second copy of this program's code.
  static std::string probe_folder(const std::string& folder) {
    const std::string plugins = folder + "/plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(KIV_PROBE, plugins + "/oxcman_if.so", std::filesystem::copy_options::overwrite_existing);
    return plugins;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {probe_folder(kit.folder())}};
};

}  // namespace oxcman_test
