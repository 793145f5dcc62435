// What the export tests share: the fake host with the export classes, a project folder with a
// manifest, and pages exported under groups.
#pragma once

#include "fake_host/host.h"
#include "fun/event.h"
#include "kiv/kiv.h"

#include "app/settings.h"
#include "odb3/class.h"
#include "odb3/table.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/value.h"
#include "plat/dialog.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plugin/registry.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tollan_test {

namespace fs = std::filesystem;
using fake_host::string_map_t;

// Sets up what the export tests stand on: a temporary project folder, a fake host whose document
// has the cookie, page and device classes, and one device that owns the pages. Tests add pages and
// a manifest, run a handler by its registered name through call, then look at the event, the files
// and the status texts. Changes to the document made here are wrapped in an operation that is
// begun and committed.
inline std::string read_text(const fs::path& path) { return plat::testkit::read_file(path); }

class tollan_test : public ::testing::Test {
protected:
  tollan_test() {
    odb3::context_t& c = host.context();
    // The classes are created only if the context does not have them yet.
    if (!c.get_class("export_page_cookie", false)) {
      odb3::class_t* cookie = c.create_class("export_page_cookie");
      cookie->add_member_reference("parent", nullptr, 0);
      cookie->add_member_string("group", "", 0);
      cookie->add_monitor(c.create_table("export_page_cookie"));
      odb3::class_t* titled = c.create_subclass_by_name("titled_page", "page");
      titled->add_member_string("title", "", 0);
      odb3::class_t* device = c.create_subclass_by_name("device", "object");
      device->add_member_string("dtid", "", 0);
    }
    fs::create_directories(project);
    app::environment.items()["path_project"] = project;
    c.begin_operation("setup");
    owner = c.create_instance("device");
    owner->insert();
    c.commit_operation();
    // Gives the outside plug-in the path of its log, which tests read to see whether the image
    // step ran.
    env.set("OX_OUTSIDE_PLUGIN_LOG", log);
  }

  // A page with the title under the device; with a group (even empty) also its cookie.
  odb3::instance_t* add_page(const std::string& title, const char* group = nullptr) {
    odb3::context_t& c = host.context();
    c.begin_operation("page");
    odb3::instance_t* page = c.create_instance("titled_page");
    page->set("title", odb3::value_t(title));
    page->set("parent", odb3::value_t(owner));
    page->insert();
    // Null means no cookie at all, while "" makes a cookie with an empty group; the tests need
    // both.
    if (group) {
      odb3::instance_t* cookie = c.create_instance("export_page_cookie");
      cookie->set("parent", odb3::value_t(page));
      cookie->set("group", odb3::value_t(std::string(group)));
      cookie->insert();
    }
    c.commit_operation();
    return page;
  }

  void write_manifest(const std::vector<std::string>& roles) {
    std::string text = "<r><project_manifest>";
    // Roles go in unescaped, so a test must not use characters special to XML.
    for (const std::string& role : roles) text += "<target role=\"" + role + "\" type=\"tessin\"/>";
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(project + "manifest.xml") << text << "</project_manifest></r>";
  }

  // Runs a registered handler on a prepared event (optionally on a page).
  bool call(const std::string& name, fun::event_t& event) {
    host.prepare(event);
    kiv::event_func_t function = plugin::cpp_func_registry_t::get().event_func_get(name);
    EXPECT_NE(function, nullptr) << name;
    // EXPECT_NE does not stop the test, so this keeps a null function from being called.
    if (!function) return false;
    function(&event);
    return event.result;
  }

  // The texts told in the status bar's "message" cell, in order.
  std::vector<std::string> told() const {
    std::vector<std::string> out;
    for (const std::string& command : host.status_texts()) {
      std::vector<std::string> fields;
      // The first character of a command is its separator: "|message|done" would split into
      // "message" and "done".
      std::stringstream in(command.substr(command.empty() ? 0 : 1));
      for (std::string field; std::getline(in, field, command.front());) fields.push_back(field);
      if (fields.size() >= 2 && fields[0] == "message") out.push_back(fields[1]);
    }
    return out;
  }

  // The names of the files directly in a folder, sorted.
  static std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    // A missing folder gives an empty list instead of an exception.
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared first because the members below take their paths from its folder as they are
  // initialised. Its complaints become test failures.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {OUTSIDE_PLUGIN_DIR}};
  // Ends in a slash so that tests can append file names directly.
  std::string project = kit.folder() + "/project/";
  std::string log = kit.folder() + "/outside.log";
  plat::testkit::environment_t env;
  odb3::instance_t* owner = nullptr;
};

}  // namespace tollan_test
