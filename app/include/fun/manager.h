// Function references: the texts by which configuration, documents and plug-ins name behaviour,
// and the manager that runs them.
//
//   "@DLL:<file>:<function>"   a function of a plug-in library (kind 1)
//   "@KIV:<command>"           an application or document command, run on the event's window (2)
//   "@EVT:<name>"              a host event of event_ns (3)
//
// Fields are split at colons (runs of colons count as one; a field that starts with a double
// quote runs to the next one). Anything else, the empty text included, is kind 0 and runs nothing.
// A reference read from a document runs the plug-in functions registered to run from documents
// (kiv::func_runs_from_document) and a few view commands only, and no command that refuses
// references (the inspection commands) runs by reference at all; references running inside one
// another stop at a fixed depth.
// A plug-in library is loaded the first time a reference names it, only by a bare file name and
// only from the personality's "dll_path" folders, and stays loaded for the rest of the run.
// GUI thread only; nothing here is locked.
#pragma once

#include "fun/event.h"
#include "kiv/kiv.h"

#include "plat/types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

namespace fun {

enum reference_kind_t : int { kind_none = 0, kind_plugin = 1, kind_host_command = 2, kind_host_event = 3 };

// One plug-in file, loaded or not: its two lookups cache every name asked for, misses too.
class module_t {
public:
  // Tries program folder + each "dll_path" entry + the file name, first success wins. When none
  // loads: a "Plugin Error" box and a console line; the module then finds no function.
  explicit module_t(const std::string& file_name);
  ~module_t();
  module_t(const module_t&) = delete;
  module_t& operator=(const module_t&) = delete;

  // A miss with report_missing writes "Function <name> not found in <file>", once per name.
  kiv::event_func_t event_func_get(const std::string& name, bool report_missing);
  kiv::draw_func_t draw_func_get(const std::string& name, bool report_missing);
  // The flags the plug-in registered the event handler with; 0 from a plug-in without the flags
  // export.
  std::uint32_t event_func_flags(const std::string& name);

  HMODULE handle() const { return handle_; }

private:
  template <class F>
  struct lookup_t {
    F (*getter)(const char*) = nullptr;
    std::string file_name;
    std::map<std::string, F> cache;
  };
  template <class F>
  static F find(lookup_t<F>& lookup, const std::string& name, bool report_missing);

  HMODULE handle_ = nullptr;
  lookup_t<kiv::event_func_t> events_;
  lookup_t<kiv::draw_func_t> draws_;
  kiv::event_func_flags_get_t flags_getter_ = nullptr;
  std::map<std::string, std::uint32_t> flags_;
};

class manager_t {
public:
  // References running inside one another past this depth throw ox::exception_t.
  static constexpr int max_depth = 32;

  // The program's one manager, never destroyed: libraries stay loaded until the process ends.
  static manager_t& get();

  manager_t();
  ~manager_t();  // frees the libraries in file-name order
  manager_t(const manager_t&) = delete;
  manager_t& operator=(const manager_t&) = delete;

  // The kind; sets file and name for kind 1, name for kinds 2 and 3.
  static int parse_reference(const std::string& reference, std::string& file, std::string& name);

  // The module of the file, made (and so loaded) on the first request; a failed one is kept
  // too. Null, with one console line per name, for a name that is not a bare file name.
  module_t* module_get(const std::string& file_name);

  // Whether the reference may run for a caller of that origin: a command whose by_reference()
  // is false never; from a document, the plug-in functions registered to run from documents and
  // the view commands and events of the allow-list only. Loads the plug-in a kind-1 reference
  // names; a function the plug-in lacks is not allowed.
  bool allowed(const std::string& reference, origin_t origin);

  // The strictest origin of the references running now: what a plug-in starts meanwhile (a
  // timer) keeps it.
  origin_t running_origin() const { return running_; }

  // Runs a reference of any kind with the event; the outcome travels in event.result. A host
  // event that is unknown or fails clears it; a plug-in function sets it as it likes, a missing
  // one leaves it. A reference that is not allowed runs nothing and clears it, with one console
  // line per reference. The event's origin holds for everything run while the reference runs
  // (a plug-in's chains, its application object's references, the commands it reaches, the
  // script timers it sets).
  void execute(const std::string& reference, event_t& event);
  // Runs a plug-in draw function; other kinds draw nothing, missing functions are not reported.
  void draw(const std::string& reference, kiv::draw_if* drawing);
  // The plug-in function a kind-1 reference names, or null. For the host's own references:
  // nothing here asks where the reference came from.
  kiv::event_func_t resolve(const std::string& reference);

private:
  bool allowed(int kind, const std::string& file, const std::string& name, origin_t origin);

  std::map<std::string, std::unique_ptr<module_t>> modules_;
  std::set<std::string> refused_;
  std::set<std::string> refused_references_;
  int depth_ = 0;
  origin_t running_ = origin_t::configuration;  // the strictest origin of the references running
};

// The same on the program's manager.
void execute(const std::string& reference, event_t& event);
void draw(const std::string& reference, kiv::draw_if* drawing);
kiv::event_func_t resolve(const std::string& reference);

// Runs the personality list's references in order with one shared event (the document, the main
// window, a copy of args) and returns the AND of the results; without run_all it stops at the
// first false. A host command counts as success. An exception stops the list: a box captioned
// "<list> Error" and false. An empty or missing list gives true.
bool run_function_list(const std::string& list_name, const std::map<std::string, std::string>& args,
                       bool run_all);

// A library name a reference may use: a file name without folder, not "." or "..".
bool is_bare_file_name(const std::string& name);

}  // namespace fun

namespace kiv {

// The object database's script runner: runs the reference with a fresh event on the context and
// instance, without window or viewer.
void execute_function_hook(odb3::context_t* context, const std::string& reference, odb3::instance_t* instance);

}  // namespace kiv
