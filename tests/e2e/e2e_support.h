// What the end-to-end tests share: the real start-up run in this process on the program folder
// beside the test program, with the test kit pumping in place of the message loop, and a walk
// over the elements of a configuration file.
#pragma once

#include "shell_fixture.h"

#include "app/settings.h"
#include "app/startup.h"
#include "doc/page_linking.h"
#include "doc/tool.h"
#include "doc/tool_composite.h"
#include "doc/tool_script.h"
#include "panels/device_handlers.h"

#include "odb3/context.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "plat/window.h"

#include <functional>
#include <string>

#include <gtest/gtest-spi.h>

namespace e2e {

class startup_fixture_t : public shell_test::fixture_t {
protected:
  startup_fixture_t() {
    app::startup_hooks() = {};
    app::startup_hooks().install_device_handlers = panels::install_device_handlers;
    app::startup_hooks().install_page_linking = [] { doc::install_page_linking(); };
    app::startup_hooks().load_idle_tools = [] { doc::load_idle_tools(); };
    app::startup_hooks().load_script_tools = [] { doc::load_script_tools(); };
    app::startup_hooks().load_composite_tools = [] { doc::load_composite_tools(); };
    app::environment.clear();
  }
  ~startup_fixture_t() override { app::startup_hooks() = {}; }

  // Runs start-up with the command line as a new process would; `look` runs once the program is
  // idle, then the main frame is closed unless `look` ended the run itself. Console lines of the whole run, shutdown
  // included, go to `console`.
  int run_console(const std::string& command_line, std::string& console, std::function<void()> look) {
    // What a new process starts without: settings stores, a document and a chosen tool from an
    // earlier run, and the quit message its frame left (a modal loop would end on it at once).
    MSG quit{};
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    app::personality.clear();
    app::preferences.clear();
    app::environment.clear();
    doc::set_current_tool("edit");
    odb3::get_context()->remove_all();
    odb3::get_context()->flush_undo();
    app::run_options_t options;
    options.options = ox::args_map_t(command_line);
    options.message_loop = [this, look] {
      kit.pump_until_idle();
      if (look) look();
      if (IsWindow(app::main_frame_window)) PostMessageA(app::main_frame_window, WM_CLOSE, 0, 0);
      kit.pump_until_idle();
    };
    int code = -1;
    // Failures are held until the console is given back: printed while it is captured, their
    // messages would end up in `console`.
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter held(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      console = console_of([&] { code = app::run(nullptr, 1, options); });
    }
    for (int i = 0; i < failures.size(); ++i) {
      const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
      GTEST_MESSAGE_AT_(f.file_name() ? f.file_name() : "unknown file", f.line_number(), f.message(), f.type());
    }
    return code;
  }

  // The personality for a start-up in this process: the named one for the first, its "_again"
  // form (the same without the schema list) once the database holds the schema's classes.
  static std::string personality(const std::string& name) {
    return odb3::get_context()->get_class("device", false) ? name + "_again" : name;
  }

  std::string ignored_console;
};

// Calls `visit` on the root of the XML file and every element below it, in document order.
inline void element_visit(const std::string& path, const std::function<void(ox::lxml::element_t&)>& visit) {
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_file(path);
  ASSERT_NE(root, nullptr) << path;
  std::function<void(ox::lxml::element_t&)> walk = [&](ox::lxml::element_t& e) {
    visit(e);
    for (ox::lxml::node_t* child : e.children())
      if (auto* element = dynamic_cast<ox::lxml::element_t*>(child)) walk(*element);
  };
  walk(*root);
}

}  // namespace e2e
