// Tests of the document interfaces: the application's document, prepared once per test program as
// start-up prepares it (a schema file with the test classes beside one that cannot be read, and an
// undo limit that is no number), the test plug-in as "kivdoc.dll", and host events that record
// the calls of class monitors and watches. Each test empties the document afterwards.
#pragma once

#include "shell_fixture.h"

#include "app/settings.h"
#include "doc/database.h"
#include "doc/defs.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "fun/manager.h"

#include "odb3/context.h"
#include "ox/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shell_test {

// What the one run of doc::setup_database gave.
struct setup_outcome_t {
  bool loaded = false;
  std::string console;
};

// A folder of the program's own under the current temporary folder. Each test's session points
// TMPDIR at a folder it removes when it ends, so a new folder is made whenever the temporary
// folder changed or the last one is gone; those still there are removed at exit.
inline std::filesystem::path document_folder() {
  static struct made_t {
    std::filesystem::path temp;  // where the last one was made
    std::vector<std::filesystem::path> folders;
    ~made_t() {
      std::error_code ignored;
      for (const auto& f : folders) std::filesystem::remove_all(f, ignored);
    }
  } made;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  if (made.folders.empty() || temp != made.temp || !std::filesystem::is_directory(made.folders.back())) {
    std::string pattern = (temp / "kivdoc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    made.temp = temp;
    made.folders.emplace_back(pattern);
  }
  return made.folders.back();
}

inline std::string relative_to_program(const std::filesystem::path& p) {
  return std::filesystem::relative(p, ox::module_folder()).string();
}

inline void use_test_plugin() {
  const auto dir = document_folder() / "plugins";
  if (!std::filesystem::exists(dir / "kivdoc.so")) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "kivdoc.so");
  }
  app::personality.list("dll_path").assign({relative_to_program(dir)});
}

inline const setup_outcome_t& setup_outcome() {
  static const setup_outcome_t outcome = [] {
    const auto dir = document_folder() / "classes";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "things.xml")
        << "<classes xmlns:p='http://www.quorin.com/xmlns/xmlpreprocessor'><schema>"
           "<class name='thing' base_class='object_base'>"
           "<member type='int' name='n' table='true'/><member type='double' name='d'/>"
           "<member type='string' name='s' table='true'/><member type='bool' name='flag' table='true'/>"
           "</class>"
           "<class name='jack' base_class='endpoint_base'><member type='string' name='type'/></class>"
           "<class name='wire' base_class='segment_base'/>"
           "</schema></classes>";
    std::ofstream(dir / "broken.xml") << "<classes><schema><class name='";
    app::personality.list("class_search_paths").assign({relative_to_program(dir)});
    app::personality.list("class_xml")
        .assign({relative_to_program(dir / "broken.xml"), relative_to_program(dir / "things.xml")});
    app::preferences.items()["undo_limit"] = "lots";
    setup_outcome_t o;
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    o.loaded = doc::setup_database();
    ox::console.flush();
    o.console = ::testing::internal::GetCapturedStdout();
    return o;
  }();
  return outcome;
}

// A host event that records each call as "<argument>|<instance class>|<context set>".
class recorder_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    calls.push_back(event.argument + "|" + (event.instance ? event.instance->get_class_name() : "null") + "|" +
                    (event.context ? "context" : "none"));
    return true;
  }
  std::vector<std::string> calls;
};

class document_fixture_t : public fixture_t {
protected:
  document_fixture_t() {
    setup_outcome();
    use_test_plugin();
    db = odb3::get_context();
    recorder = new recorder_t;
    event_ns::get_registry().insert("kivdoc_record", recorder);
    db->begin_operation("page");
    page = db->create_instance(doc::page_base::class_name);
    page->set(doc::page_base::parent, odb3::value_t(db->root));
    page->insert();
    db->commit_operation();
  }
  ~document_fixture_t() override {
    db->begin_operation("empty");
    db->remove_all();
    db->commit_operation();
    db->flush_undo();
  }

  // An inserted "thing" under the parent (the page when null), in its own operation.
  odb3::instance_t* thing(odb3::instance_t* parent = nullptr) {
    db->begin_operation("thing");
    odb3::instance_t* t = db->create_instance("thing");
    t->set(doc::object_base::parent, odb3::value_t(parent ? parent : page));
    t->insert();
    db->commit_operation();
    return t;
  }
  void set(odb3::instance_t* i, const std::string& member, const odb3::value_t& value) {
    db->begin_operation("set");
    i->set(member, value);
    db->commit_operation();
  }
  // Runs a function of the test plug-in with a fresh event on the document, the page and instance;
  // what it reported.
  kiv::string_map_t run(const std::string& function, odb3::instance_t* instance,
                   const std::map<std::string, std::string>& environment = {}) {
    fun::event_t event;
    event.context = db;
    event.page = page;
    event.instance = instance;
    event.environment = environment;
    fun::execute("@DLL:kivdoc.dll:" + function, event);
    return event.results;
  }

  odb3::context_t* db = nullptr;
  odb3::instance_t* page = nullptr;
  recorder_t* recorder = nullptr;
};

}  // namespace shell_test
