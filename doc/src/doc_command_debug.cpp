// The inspection commands.
#include "doc/command_debug.h"

#include "app/settings.h"
#include "cmd/item.h"
#include "doc/clipboard.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/context.h"
#include "odb3/flat_dump.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/proc/process.h"
#include "plat/cursor.h"
#include "plat/kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace doc {

namespace {

// The wait cursor while a command works; the previous one comes back on the way out.
class wait_cursor_t {
public:
  // SetCursor returns the cursor it replaces, and the destructor uses that to undo the change on
  // every way out, early returns and exceptions included.
  wait_cursor_t() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~wait_cursor_t() { SetCursor(previous_); }
  // A copy would put the same cursor back a second time, at the end of its own life.
  wait_cursor_t(const wait_cursor_t&) = delete;
  wait_cursor_t& operator=(const wait_cursor_t&) = delete;

private:
  HCURSOR previous_;
};

// Gives null for an instance without a parent member, so comparing the result with a root just
// fails. The instance itself must not be null.
odb3::instance_t* parent_of(odb3::instance_t* instance) {
  return instance->has_member(object_base::parent) ? instance->get_instance(object_base::parent) : nullptr;
}

}  // namespace

// Creates an empty file for each suffix under one new base name and returns that base without a
// suffix, so callers add the suffix again. For the stem "clone" and ".dat" the file is named like
// "clone-a1B2c3.dat" and the result ends in "clone-a1B2c3". With no suffixes, one file with the
// bare base name is made.
std::string make_dump_files(const std::string& stem, const std::vector<std::string>& suffixes) {
  // The runtime folder is the user's alone, and the names are new each time: the viewers write
  // the analysis files themselves, and nothing planted or left over is ever written through.
  const std::string folder = plat::runtime_folder() + "/";
  const std::string first = suffixes.empty() ? std::string() : suffixes.front();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string pattern = folder + stem + "-XXXXXX" + first;
    // mkstemps fills in the six X's in place and creates the file; the length tells it how many
    // characters at the end belong to the suffix. The base can therefore be cut out only after
    // this call.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(first.size()));
    if (fd < 0) throw ox::exception_t("cannot create a dump file in %s : %s", folder.c_str(), std::strerror(errno));
    ::close(fd);
    const std::string base = pattern.substr(0, pattern.size() - first.size());
    std::vector<std::string> made{pattern};
    bool all = true;
    // The first suffix is already served by mkstemps, so this starts at the second, and it stops
    // at the first name that is taken.
    for (std::size_t i = 1; i < suffixes.size() && all; ++i) {
      const std::string path = base + suffixes[i];
      const int other = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (other < 0) {
        all = false;
        // A taken name only ends this attempt. Other failures are thrown at once, since a new name
        // would not cure them.
        if (errno != EEXIST)
          throw ox::exception_t("cannot create the dump file %s : %s", path.c_str(), std::strerror(errno));
      } else {
        ::close(other);
        made.push_back(path);
      }
    }
    if (all) return base;
    // The files must share one base, so a partly made set is removed before the next attempt draws
    // a new name.
    for (const std::string& path : made) ::unlink(path.c_str());
  }
  throw ox::exception_t("cannot find a free name for a dump file in %s", folder.c_str());
}

bool start_debug_program(const std::string& program, const std::vector<std::string>& arguments, bool wait) {
  // The program's own name is the first word, so that the arguments reach it whole.
  const std::string path = ox::module_folder() + program;
  std::string command_line = ox::proc::quote_argument(path);
  for (const std::string& a : arguments) command_line += ox::proc::quote_argument(a);
  // Zero means the program was started. A failure is reported on the console as well as in the
  // result, because the callers here ignore the result.
  if (ox::proc::run_in_console(path, command_line, wait) == 0) return true;
  ox::console << "could not start " << path << std::endl;
  return false;
}

void debug_show_odb3(odb3::context_t* context, odb3::instance_set_t set, odb3::instance_t* root,
                     const std::string& stem) {
  // All three files exist before any program runs, so the viewer's arguments name files that are
  // already there.
  const std::string base = make_dump_files(stem, {"_flat.xml", "_tree.xml", "_analysis.xml"});
  // The set was passed by value, so adding the dependents and taking out the root leave the
  // caller's set as it was. The root is handed over through set_root instead.
  context->add_dependents(set);
  set.erase(root);
  {
    // The block ends the store's life before the analysis program is given the file.
    odb3::store_xml_t store(context, base + "_flat.xml");
    store.set_root(root);
    store.add_instances(set);
    store.store();
  }
  // This call waits, because the viewer started next is to show the results of the analysis; the
  // viewer itself is left running.
  start_debug_program(graph_tool_program, {"analyse_odb3", base + "_flat.xml"}, true);
  start_debug_program(xml_viewer_program, {base + "_flat.xml", base + "_tree.xml", base + "_analysis.xml"}, false);
}

void debug_command_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

void DEBUG_show_prefsmgr::show(ox::pref::manager_t& store, const std::string& name) {
  const std::string path = make_dump_files("varnu_" + name, {".xml"}) + ".xml";
  store.save_as(path);
  start_debug_program(xml_viewer_program, {path}, false);
}

bool DEBUG_show_environment::execute(cmd::item_t&, viewer_t*) {
  wait_cursor_t wait;
  show(app::environment, "environment");
  return false;
}

bool DEBUG_show_preferences::execute(cmd::item_t&, viewer_t*) {
  wait_cursor_t wait;
  show(app::preferences, "preferences");
  return false;
}

bool DEBUG_show_personality::execute(cmd::item_t&, viewer_t*) {
  wait_cursor_t wait;
  show(app::personality, "personality");
  return false;
}

bool command_DEBUG_odb3_show_all::execute(cmd::item_t&, viewer_t* viewer) {
  wait_cursor_t wait;
  odb3::context_t* context = viewer ? viewer->context() : nullptr;
  if (!context) return false;
  // The set starts with the root alone, and add_dependents in debug_show_odb3 widens it from
  // there.
  debug_show_odb3(context, {context->root}, context->root, "ODB3_all");
  return false;
}

bool command_DEBUG_odb3_show_selected::execute(cmd::item_t&, viewer_t* viewer) {
  wait_cursor_t wait;
  if (!viewer || !viewer->context() || !viewer->root()) return false;
  odb3::instance_set_t set;
  // Only direct children of the viewer's root are taken; items nested in a group, for example, are
  // left out.
  for (graphic_t* g : viewer->selection())
    if (parent_of(g->instance) == viewer->root()) set.insert(g->instance);
  if (set.empty()) return false;
  debug_show_odb3(viewer->context(), set, viewer->root(), "ODB3_selected");
  return false;
}

bool DEBUG_show_dgml::execute(cmd::item_t&, viewer_t*) {
  wait_cursor_t wait;
  const auto& items = app::environment.items();
  start_debug_program(graph_tool_program,
                      {"show_dgml", items.get("project_name", ""), items.get("archive_path", ""),
                       items.get("path_project", "")},
                      true);
  return false;
}

bool DEBUG_auto_doc::execute(cmd::item_t&, viewer_t*) {
  wait_cursor_t wait;
  fun::event_t event;
  fun::execute("@DLL:device.dll:auto_doc", event);
  return false;
}

bool DEBUG_clone_selected_items::execute(cmd::item_t&, viewer_t* viewer) {
  wait_cursor_t wait;
  if (!viewer) return false;
  HWND window = viewer->hwnd();
  {
    // Deletes the temporary file when the block ends, whether by the early return, an exception or
    // the normal way. If make_dump_files throws, the object was never built and nothing is
    // deleted.
    struct remove_t {
      std::string path;
      ~remove_t() { ::unlink(path.c_str()); }
    } file{make_dump_files("clone", {".dat"}) + ".dat"};
    // Only what this copy wrote is pasted: a copy that wrote nothing, or failed, pastes nothing.
    odb3::instance_set_t written;
    copy_selection_to_file(file.path, viewer, 0, &written);
    if (written.empty()) {
      ox::console << "DEBUG_clone_selected_items: nothing was copied, nothing pasted" << std::endl;
      return false;
    }
    // Both pastes read the same file, which gives two copies of the selection.
    paste_from_file(file.path, viewer);
    paste_from_file(file.path, viewer);
  }
  fun::event_t clones;
  clones.environment["fileName"] = "file name not specified";
  clones.environment["nClones"] = "3";
  clones.window = window;
  fun::execute("@KIV:add_clones", clones);
  return false;
}

}  // namespace doc
