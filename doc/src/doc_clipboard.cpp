// The document clipboard: copy and paste through a binary store file, and the delete rules.
#include "doc/clipboard.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "app/settings.h"
#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/viewer.h"
#include "odb3/context.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "plat/kernel.h"
#include "pref/preferences.h"

namespace doc {

namespace {

// Copies the selected items of a page to a store file, pastes such a file at the caret, and
// decides what a delete removes. Clipboard copy and paste use the same file path and hold the same
// named mutex while they work on the file, so two instances of the program do not mix their
// access. Paste prepares the restored instances outside the document, then inserts them within one
// operation that is aborted if an insert fails. Deleting wiring tries kinds of selected items in a
// fixed order and stops at the first that yields something to remove.
bool is_bare_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The instance's "parent" when it has that member, else null.
odb3::instance_t* parent_of(odb3::instance_t* instance) {
  if (!instance->has_member(object_base::parent)) return nullptr;
  return instance->get_instance(object_base::parent);
}

// Holds the clipboard mutex for a scope; a wait that runs out is one console line and a throw.
class clipboard_lock_t {
public:
  explicit clipboard_lock_t(const char* what) {
    pref::mutex_t& mutex = clipboard_mutex();
    try {
      lock_.emplace(mutex, pref::lock_timeout());
    } catch (const std::exception& e) {
      ox::console << "clipboard " << what << " failed: " << e.what() << " (another instance holds it)" << std::endl;
      throw ox::exception_t("clipboard %s failed: %s", what, e.what());
    }
  }

private:
  // Optional so that the lock can be taken inside the try block and still be held until the end of
  // the caller's scope.
  std::optional<pref::mutex_t::scoped_lock_t> lock_;
};

}  // namespace

std::string clipboard_file_path() {
  const std::string name = app::personality.items().get(clipboard_file_item, clipboard_file_default);
  // The name is appended to the user's folder, so "a/b" or ".." would lead out of it and is
  // refused with an exception.
  if (!is_bare_file_name(name))
    throw ox::exception_t("the personality item '%s' must be a bare file name: '%s'", clipboard_file_item,
                          name.c_str());
  return ox::user_config_folder() + name;
}

pref::mutex_t& clipboard_mutex() {
  // Kept for the process; opened again only when the name or the user's runtime folder (where the
  // named objects live) changes, which happens in tests only.
  static std::unique_ptr<pref::mutex_t> mutex;
  static std::string key;
  const std::string name = app::personality.items().get(clipboard_mutex_item, clipboard_mutex_default);
  // The line break keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise give
  // the same key.
  const std::string now = plat::runtime_folder() + '\n' + name;
  if (!mutex || key != now) {
    // The old mutex is closed before the new one is opened, so a reference from an earlier call is
    // invalid once the key has changed.
    mutex.reset();
    mutex = std::make_unique<pref::mutex_t>(name);
    key = now;
  }
  return *mutex;
}

// ---- copy

bool selection_has_page_items(graphic_manager_t* viewer, int) {
  // True if at least one selected item is a direct child of the page, which is the test
  // copy_selection_to_file uses to pick its items.
  for (graphic_t* g : viewer->selection())
    if (parent_of(g->instance) == viewer->root()) return true;
  return false;
}

void copy_selection_to_file(const std::string& file, graphic_manager_t* viewer, int, odb3::instance_set_t* written) {
  // Cleared at once and filled after store() has returned, so a caller that finds it empty knows
  // nothing was written, even after an exception.
  if (written) written->clear();
  odb3::instance_set_t set;
  for (graphic_t* g : viewer->selection())
    if (parent_of(g->instance) == viewer->root()) set.insert(g->instance);
  // With nothing to copy the file is not opened, so earlier clipboard contents stay.
  if (set.empty()) return;
  // Extends the set with what the selected items bring along, so it has to come before the set is
  // handed to the store.
  viewer->context()->add_dependents(set);
  odb3::store_bin_t store(viewer->context(), file);
  store.set_root(viewer->root());
  store.add_instances(set);
  store.store();
  if (written) *written = std::move(set);
}

void copy_selection_to_clipboard(graphic_manager_t* viewer, int flag, odb3::instance_set_t* written) {
  if (written) written->clear();
  const std::string path = clipboard_file_path();
  ox::create_directories(ox::user_config_folder());
  // Held until the file has been written; a bad file name has already thrown before any waiting.
  clipboard_lock_t lock("copy");
  copy_selection_to_file(path, viewer, flag, written);
}

// ---- delete

namespace {

// An instance may be deleted when its flags contain "move" or "size"; one without the flags member
// may not.
bool is_movable(odb3::instance_t* instance) {
  if (!instance->has_member(object_base::flags)) return false;
  const std::string flags = instance->get_string(object_base::flags);
  return flags.find("move") != std::string::npos || flags.find("size") != std::string::npos;
}

// The lists overlap: a waypoint is also in endpoints and objects, and an endpoint is also in
// objects. A segment is in segments alone. delete_selection therefore looks at the narrower lists
// first.
struct sorted_selection_t {
  odb3::instance_list_t segments, objects, endpoints, waypoints;
};

// An item that cannot be sorted is skipped; the others still are.
sorted_selection_t sort_selection(graphic_manager_t* viewer) {
  sorted_selection_t out;
  for (graphic_t* g : viewer->selection()) {
    try {
      odb3::instance_t* i = g->instance;
      if (i->is_kind_of(segment_base::class_name)) {
        out.segments.push_back(i);
      } else if (i->is_kind_of(object_base::class_name)) {
        out.objects.push_back(i);
        if (i->is_kind_of(endpoint_base::class_name)) {
          out.endpoints.push_back(i);
          if (i->is_kind_of(waypoint_base::class_name)) out.waypoints.push_back(i);
        }
      }
    } catch (const std::exception&) {
    }
  }
  return out;
}

odb3::instance_list_t segments_at(odb3::context_t* context, odb3::instance_t* endpoint) {
  odb3::instance_list_t out;
  get_segments(context, out, endpoint);
  return out;
}

void remove_all(const odb3::instance_set_t& set) {
  for (odb3::instance_t* i : set) i->remove();
}

// Removes the wires at the waypoint and the waypoint, then joins the first remaining end to each
// of the others. Ends go in creation order.
void delete_waypoint(odb3::context_t* context, odb3::instance_t* waypoint) {
  // The ends are read before the wires go, since the wires hold them. With wires A-W, W-B and C-W
  // at waypoint W, the set is A, B, C and W; W is taken out, and if A is the oldest, the new wires
  // are A-B and A-C.
  odb3::instance_set_t ends;
  const odb3::instance_list_t segments = segments_at(context, waypoint);
  for (odb3::instance_t* s : segments) {
    if (odb3::instance_t* e = s->get_instance(segment_base::first)) ends.insert(e);
    if (odb3::instance_t* e = s->get_instance(segment_base::second)) ends.insert(e);
  }
  for (odb3::instance_t* s : segments) s->remove();
  ends.erase(waypoint);
  waypoint->remove();
  if (ends.empty()) return;
  odb3::instance_t* hub = *ends.begin();
  // With a single remaining end the loop does not run and no wire is made.
  for (auto it = std::next(ends.begin()); it != ends.end(); ++it)
    connect_symbolpoints(context, hub, *it, false, true, nullptr);
}

// The objects with every object below them, through "parent".
odb3::instance_set_t with_descendants(odb3::context_t* context, const odb3::instance_list_t& objects) {
  // Goes down level by level: each query finds the children of the last level. An object already
  // in the set is not queued again, so the loop ends even if parents form a circle.
  odb3::instance_set_t all(objects.begin(), objects.end());
  odb3::instance_list_t frontier(objects.begin(), objects.end());
  while (!frontier.empty()) {
    odb3::instance_list_t children;
    context->find_equal_to_any(object_base::class_name, object_base::parent, frontier, false, children);
    frontier.clear();
    for (odb3::instance_t* c : children)
      if (all.insert(c).second) frontier.push_back(c);
  }
  return all;
}

}  // namespace

// Skips instances that may not be moved or sized, and returns true if at least one was removed.
bool remove_movable(const odb3::instance_list_t& instances) {
  bool removed = false;
  for (odb3::instance_t* i : instances) {
    if (!is_movable(i)) continue;
    i->remove();
    removed = true;
  }
  return removed;
}

// Answers without changing anything. For wiring, a segment, symbolpoint or waypoint counts by its
// class alone, while an endpoint counts when at least one wire is attached.
bool selection_has_items(graphic_manager_t* viewer, int kind) {
  if (kind == delete_objects || kind == delete_objects_cut) {
    for (graphic_t* g : viewer->selection())
      if (g->instance->is_kind_of(object_base::class_name) && is_movable(g->instance)) return true;
    return false;
  }
  if (kind != delete_wiring) return false;
  for (graphic_t* g : viewer->selection()) {
    odb3::instance_t* i = g->instance;
    if (i->is_kind_of(segment_base::class_name) || i->is_kind_of(symbolpoint_base::class_name) ||
        i->is_kind_of(waypoint_base::class_name))
      return true;
    if (i->is_kind_of(endpoint_base::class_name) && !segments_at(viewer->context(), i).empty()) return true;
  }
  return false;
}

void delete_selection(graphic_manager_t* viewer, int kind) {
  odb3::context_t* context = viewer->context();
  // A copy in lists, so the removals below do not walk the viewer's live selection.
  const sorted_selection_t sel = sort_selection(viewer);
  if (kind == delete_objects || kind == delete_objects_cut) {
    remove_movable(sel.objects);
    return;
  }
  if (kind != delete_wiring) return;
  // Selected wires come first: if there are any, just these are removed and other selected items
  // are left as they are.
  if (!sel.segments.empty()) {
    for (odb3::instance_t* s : sel.segments) s->remove();
    return;
  }
  if (!sel.waypoints.empty()) {
    for (odb3::instance_t* w : sel.waypoints) delete_waypoint(context, w);
    return;
  }
  // A set, because a wire between two selected endpoints is found from both ends but must be
  // removed once.
  odb3::instance_set_t wires;
  for (odb3::instance_t* e : sel.endpoints)
    for (odb3::instance_t* s : segments_at(context, e)) wires.insert(s);
  if (!wires.empty()) {
    remove_all(wires);
    return;
  }
  if (sel.objects.empty()) return;
  // With no wire found so far, the wires attached to the selected objects or anything below them
  // go; the objects stay.
  const odb3::instance_set_t below = with_descendants(context, sel.objects);
  const odb3::instance_list_t list(below.begin(), below.end());
  for (const std::string* end : {&segment_base::first, &segment_base::second}) {
    odb3::instance_list_t found;
    context->find_equal_to_any(segment_base::class_name, *end, list, false, found);
    wires.insert(found.begin(), found.end());
  }
  remove_all(wires);
}

// ---- paste

namespace {

// Frees restored instances that never entered the document.
struct restored_guard_t {
  odb3::context_t* context;
  odb3::instance_set_t* restored;
  // Cleared once insertion starts, as from then on the catch block below decides what to free.
  bool armed = true;
  ~restored_guard_t() {
    if (!armed) return;
    for (odb3::instance_t* i : *restored)
      if (!i->inserted && i->insert_count == 0) context->free_instance(i);
  }
};

// True for a device_argument whose ruid is one of the two markers below; paste empties the value
// of such an instance.
bool assigned_by_compiler(odb3::instance_t* instance) {
  if (instance->get_class_name() != "device_argument" || !instance->has_member("ruid") ||
      !instance->has_member("value"))
    return false;
  const std::string ruid = instance->get_string("ruid");
  return ruid == "chip_assigned_by_compiler" || ruid == "role_assigned_by_compiler";
}

}  // namespace

void paste_from_file(const std::string& file, viewer_t* viewer) { paste_from_file(file, viewer, nullptr); }

void paste_from_file(const std::string& file, viewer_t* viewer, const std::function<void(odb3::instance_t*)>& adjust,
                     const char* label) {
  odb3::context_t* context = viewer->context();
  odb3::instance_t* page = viewer->root();
  // Without a caret the items are placed at the page's origin.
  const pointd_t caret = viewer->caret ? viewer->caret->get_position() : pointd_t{0, 0};

  // Every record read is placed, or none: a record that would not belong to the page, through the
  // references a save follows, would be dropped by the next save.
  odb3::restore_bin_t reader(context, file);
  reader.set_root(page);
  reader.load(odb3::restore_abc::accept_t::dependents_of_root);
  odb3::instance_set_t restored;
  if (reader.get_instances(restored) == 0) return;
  // Set up before the class check, so a refused file frees its instances when the exception
  // leaves.
  restored_guard_t guard{context, &restored};
  // Items of a class this document lacks would come in as empty records: refuse the file.
  for (odb3::instance_t* i : restored)
    if (i->get_class_name() == "__null_class__")
      throw ox::exception_t("the file holds items of a class this document does not know");

  // Starts as an inverted box, so the first item measured replaces all four sides.
  double left = 100000.0, top = 100000.0, right = -100000.0, bottom = -100000.0;
  odb3::instance_list_t top_level;
  for (odb3::instance_t* i : restored) {
    if (parent_of(i) == page) {
      top_level.push_back(i);
      left = std::min(left, i->get_double(object_base::rc_add_left));
      top = std::min(top, i->get_double(object_base::rc_add_top));
      right = std::max(right, i->get_double(object_base::rc_add_right));
      bottom = std::max(bottom, i->get_double(object_base::rc_add_bottom));
    }
    if (assigned_by_compiler(i)) i->set("value", odb3::value_t(std::string()));
    // Runs after the item was measured, so a position changed by adjust is not part of the box but
    // is still shifted below.
    if (adjust) adjust(i);
  }
  if (!top_level.empty()) {
    // Moves the box's top left corner to the caret and keeps the items' distances. With lefts 40
    // and 100, top 30 and the caret at (200, 50), dx is 160 and dy is 20, so the lefts become 200
    // and 260. Items that are not direct children of the page are not shifted.
    const double dx = caret.x - left, dy = caret.y - top;
    for (odb3::instance_t* i : top_level) {
      for (const std::string* m : {&object_base::rc_add_left, &object_base::rc_add_right})
        i->set(*m, odb3::value_t(i->get_double(*m) + dx));
      for (const std::string* m : {&object_base::rc_add_top, &object_base::rc_add_bottom})
        i->set(*m, odb3::value_t(i->get_double(*m) + dy));
    }
    // A paste without top-level items leaves the caret where it is.
    if (viewer->caret) viewer->caret->set_position(caret.x, caret.y + (bottom - top));
  }

  viewer->begin_operation(label);
  guard.armed = false;
  try {
    for (odb3::instance_t* i : restored) i->insert();
  } catch (...) {
    // Listed before the abort, because afterwards an instance that was rolled back could look like
    // one that never entered the document, and freeing it here would be wrong.
    odb3::instance_list_t never;
    for (odb3::instance_t* i : restored)
      if (!i->inserted && i->insert_count == 0) never.push_back(i);
    viewer->abort_operation();
    for (odb3::instance_t* i : never) context->free_instance(i);
    // Undoes the caret move made above, so a failed paste leaves the caret where it was.
    if (viewer->caret) viewer->caret->set_position(caret.x, caret.y);
    throw;
  }
  viewer->commit_operation();

  selection_notifier_t notify(viewer);
  // The graphics of the new instances have to exist before find_graphic can select them; an
  // instance without one is passed over.
  viewer->rebuild_if_needed();
  viewer->deselect_all();
  for (odb3::instance_t* i : restored)
    if (i->inserted)
      if (graphic_t* g = viewer->find_graphic(i)) g->select();
}

void paste_from_clipboard(viewer_t* viewer) {
  const std::string path = clipboard_file_path();
  // Covers the whole paste, so another instance cannot replace the file while it is being read.
  clipboard_lock_t lock("paste");
  paste_from_file(path, viewer);
}

}  // namespace doc
