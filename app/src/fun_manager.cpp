// Running function references: plug-in functions, host commands and host events, and the
// personality's function lists.
#include "fun/manager.h"

#include "app/settings.h"
#include "cmd/command.h"
#include "cmd/item.h"
#include "cmd/manager.h"
#include "doc/tool.h"
#include "event_ns/registry.h"

#include "odb3/context.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/text.h"
#include "plat/dialog.h"

#include <exception>
#include <list>

namespace fun {

namespace {

// What a document's reference may run besides plug-in functions: commands and events that change
// what a viewer shows and nothing else; none writes a file, starts a program or edits the document.
const std::set<std::string> document_commands{"repaint", "refresh", "zoom_all", "zoom_relative", "zoom_absolute"};
// query_current_tool is the single host event a document's reference may run; allowed() refuses it
// any other name.
const std::set<std::string> document_events{"query_current_tool"};

// True only when the registry holds a non-null entry for the name and that entry's by_reference()
// is false. An unknown name is not refused here; the checks that follow in allowed() still apply
// to it.
template <class T>
bool refuses_references(const cmd::registry_t<T>& registry, const std::string& name) {
  const auto found = registry.find(name);
  return found != registry.end() && found->second && !found->second->by_reference();
}

// The larger numeric value wins, so the result depends on the order of the origin_t enumerators:
// reordering them would change which references are refused.
origin_t stricter(origin_t a, origin_t b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

}  // namespace

manager_t& manager_t::get() {
  static auto* manager = new manager_t;  // never destroyed: plug-in code stays loaded to the end
  return *manager;
}

manager_t::manager_t() = default;

// Resetting a module frees its library through module_t's destructor, so function pointers taken
// from it are dead afterwards. The manager made by get() is never deleted and does not come here.
manager_t::~manager_t() {
  for (auto& [file, module] : modules_) module.reset();
}

// The prefix must match exactly and the field count must fit: "@DLL:tools.dll:start" gives
// kind_plugin with file "tools.dll" and name "start", and "@KIV:zoom_all" gives kind_host_command
// with only the name set. For kind_none both output strings stay as the caller passed them.
int manager_t::parse_reference(const std::string& reference, std::string& file, std::string& name) {
  const ox::tokens_t fields(reference, ":", true);
  if (fields.count() == 3 && fields[0] == "@DLL") {
    file = fields[1];
    name = fields[2];
    return kind_plugin;
  }
  if (fields.count() == 2 && fields[0] == "@KIV") {
    name = fields[1];
    return kind_host_command;
  }
  if (fields.count() == 2 && fields[0] == "@EVT") {
    name = fields[1];
    return kind_host_event;
  }
  return kind_none;
}

// Two dots in a row are refused anywhere in the name, so "tools.dll" passes while "../tools.dll"
// and "a..b.dll" do not. The explicit length 3 keeps the NUL in the searched set; without it the
// string would end before that character.
bool is_bare_file_name(const std::string& name) {
  return !name.empty() && name != "." && name.find("..") == std::string::npos &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

module_t* manager_t::module_get(const std::string& file_name) {
  // References come from design documents too: a library is never looked for outside the
  // configured folders.
  if (!is_bare_file_name(file_name)) {
    // insert() reports true only for a name not seen before, so a reference that runs repeatedly
    // prints this text once.
    if (refused_.insert(file_name).second)
      ox::console << "plugin library refused, not a bare file name: " << file_name << std::endl;
    return nullptr;
  }
  // The map owns one module per file name. A library that failed to load still leaves a module_t
  // here, with no getters, so its folders are not searched again and its lookups give null.
  std::unique_ptr<module_t>& module = modules_[file_name];
  if (!module) module = std::make_unique<module_t>(file_name);
  return module.get();
}

// Refusals by the command itself come first and bind every origin, the configuration too. Only
// then does a configuration reference pass; for a stricter origin the function's flags or the two
// name sets above decide.
bool manager_t::allowed(int kind, const std::string& file, const std::string& name, origin_t origin) {
  if (kind == kind_host_command &&
      (refuses_references(app::get_command_registry(), name) || refuses_references(doc::get_command_map(), name)))
    return false;
  if (origin == origin_t::configuration) return true;
  switch (kind) {
    case kind_plugin: {
      module_t* module = module_get(file);
      // A library that exports no flags function reports 0 for every name, so none of its
      // functions run from a document.
      return module && (module->event_func_flags(name) & kiv::func_runs_from_document) != 0;
    }
    case kind_host_command:
      return document_commands.count(name) != 0;
    case kind_host_event:
      return document_events.count(name) != 0;
    // A text that is no known reference passes, as execute() has nothing to run for it.
    default:
      return true;
  }
}

// Answers for a whole reference without running it, though it may load the library to do so. A
// plug-in function that cannot be found counts as not allowed, even for the configuration. The
// origin is judged as given; the origin of a running reference is not mixed in.
bool manager_t::allowed(const std::string& reference, origin_t origin) {
  std::string file, name;
  const int kind = parse_reference(reference, file, name);
  if (kind == kind_plugin && !resolve(reference)) return false;
  return allowed(kind, file, name, origin);
}

// The steps are ordered: nesting limit, lookup, permission, then the call. An empty reference, a
// missing plug-in function and an unknown kind return with event.result as it was, while a refusal
// sets it to false.
void manager_t::execute(const std::string& reference, event_t& event) {
  if (reference.empty()) return;
  // depth_ counts the references now running, so one that leads back to itself ends in this
  // exception rather than in a stack overflow.
  if (depth_ >= max_depth)
    throw ox::exception_t("function references nested deeper than %d: %s", max_depth, reference.c_str());
  std::string file, name;
  const int kind = parse_reference(reference, file, name);
  // A missing plug-in function is reported as missing, whoever asks for it.
  kiv::event_func_t function = nullptr;
  if (kind == kind_plugin) {
    module_t* module = module_get(file);
    function = module ? module->event_func_get(name, true) : nullptr;
    if (!function) return;
  }
  // A reference started from within another takes over the stricter origin. If a document's
  // reference is running and its function starts one marked as configuration, the inner one is
  // still judged as the document's.
  const origin_t origin = stricter(event.origin, running_);
  if (!allowed(kind, file, name, origin)) {
    // Each refused reference text is printed once. An origin other than document gets this far
    // only through the command's own by_reference() check, hence the second wording.
    if (refused_references_.insert(reference).second)
      ox::console << (origin == origin_t::document ? "function reference refused from a document: "
                                                   : "function reference refused, the command runs from menus only: ")
                  << reference << std::endl;
    // Callers that combine results, such as run_function_list, see the refusal as a failure.
    event.result = false;
    return;
  }
  // Restores depth and origin in its destructor, so a function that throws does not leave the
  // manager at a raised depth or under a stricter origin.
  struct running_t {
    manager_t& manager;
    origin_t before;
    running_t(manager_t& m, origin_t o) : manager(m), before(m.running_) {
      ++manager.depth_;
      manager.running_ = o;
    }
    ~running_t() {
      --manager.depth_;
      manager.running_ = before;
    }
    // A copy would run the destructor twice and lower depth_ once too often.
    running_t(const running_t&) = delete;
    running_t& operator=(const running_t&) = delete;
  } running(*this, origin);
  switch (kind) {
    case kind_plugin:
      function(&event);
      break;
    case kind_host_command: {
      // The item lives on the stack with an empty label and exists only until send_command
      // returns.
      cmd::item_t item(std::string(), name, event.environment);
      cmd::get_manager().send_command(&item, event.window);
      break;
    }
    case kind_host_event:
      if (!event_ns::get_registry().execute(name, event)) event.result = false;
      break;
    default:
      break;
  }
}

// Only plug-in references draw; other kinds are passed over. The lookup is told not to report, so
// a missing draw function stays silent, and the module caches the miss.
void manager_t::draw(const std::string& reference, kiv::draw_if* drawing) {
  if (reference.empty()) return;
  std::string file, name;
  if (parse_reference(reference, file, name) != kind_plugin) return;
  if (module_t* module = module_get(file))
    if (kiv::draw_func_t function = module->draw_func_get(name, false)) function(drawing);
}

// Gives null for an empty text, a host command or event, and a missing function, which is also
// reported on the console. The first call for a file loads its library.
kiv::event_func_t manager_t::resolve(const std::string& reference) {
  std::string file, name;
  if (reference.empty() || parse_reference(reference, file, name) != kind_plugin) return nullptr;
  module_t* module = module_get(file);
  return module ? module->event_func_get(name, true) : nullptr;
}

void execute(const std::string& reference, event_t& event) { manager_t::get().execute(reference, event); }

void draw(const std::string& reference, kiv::draw_if* drawing) { manager_t::get().draw(reference, drawing); }

kiv::event_func_t resolve(const std::string& reference) { return manager_t::get().resolve(reference); }

// Runs the references in order with one shared event, so what one of them leaves in it is seen by
// the next. With results false, true the list stops after the first when run_all is false; with
// run_all true both run and the answer is still false. An empty list gives true.
bool run_function_list(const std::string& list_name, const std::map<std::string, std::string>& args, bool run_all) {
  event_t event;
  event.context = odb3::get_context();
  event.window = app::main_frame_window;
  event.environment = args;
  // A copy: a reference may change the personality's lists while the list runs.
  const std::list<std::string> references = app::personality.list(list_name);
  bool combined = true;
  // Declared outside the try block so that both handlers can name the reference that threw. An
  // exception ends the list even when run_all is set.
  std::string current;
  try {
    for (const std::string& reference : references) {
      current = reference;
      std::string file, name;
      const int kind = manager_t::parse_reference(reference, file, name);
      execute(reference, event);
      // A host command sets no result: it has done its work when it returns.
      if (kind != kind_host_command) combined = combined && event.result;
      if (!combined && !run_all) return false;
    }
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, (current + " : " + e.what()).c_str(), (list_name + " Error").c_str(), MB_ICONERROR);
    return false;
  } catch (...) {
    MessageBoxA(nullptr, (current + " : UNKNOWN").c_str(), (list_name + " Error").c_str(), MB_ICONERROR);
    return false;
  }
  return combined;
}

}  // namespace fun

namespace kiv {

void execute_function_hook(odb3::context_t* context, const std::string& reference, odb3::instance_t* instance) {
  fun::event_t event;
  event.context = context;
  event.instance = instance;
  fun::execute(reference, event);
}

}  // namespace kiv
