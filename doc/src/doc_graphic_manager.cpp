/*
 * Keeps the graphics of the page below a root instance in step with the database. Changes only
 * mark the manager stale; the next request for graphics, hits or the extent rebuilds everything,
 * and selected objects are found again by serial. A rebuild walks the objects, adds the wires
 * between them, then commits the watches and selects what was waiting. Changes of the watched
 * instances come in through the hub, which hands them to the graphics. The index must be sorted
 * whenever an instance is looked up.
 */
#include <algorithm>
#include <deque>

#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/graphic_object.h"
#include "doc/graphic_segment.h"
#include "doc_members.h"
#include "odb3/context.h"
#include "odb3/table.h"

namespace doc {

// Watches, for the manager's graphics, every instance one of them depends on, and passes each
// change on to them. Registrations are kept across rebuilds and only the difference is made, so a
// rebuild of an unchanged page registers nothing with the database.
class graphic_manager_t::watch_hub_t : public odb3::instance_observer_t {
public:
  explicit watch_hub_t(graphic_manager_t& manager) : odb3::instance_observer_t(manager.context_), manager_(manager) {}

  void update(odb3::instance_t* instance, const std::set<std::string>& members) override {
    deliver(instance, [&](graphic_t* g) { g->update(instance, members); });
  }
  void instance_removed(odb3::instance_t* instance) override {
    deliver(instance, [&](graphic_t* g) { g->instance_removed(instance); });
  }

  // Only records the wish. No watch begins before commit, so the list is unsorted while a rebuild
  // fills it.
  void listen(odb3::instance_t* instance, graphic_t* graphic) { listeners_.emplace_back(instance, graphic); }
  void forget_graphics() { listeners_.clear(); }
  // A graphic destroyed while the list is being filled is one whose construction failed: its
  // entries are the last ones.
  void forget(graphic_t* graphic) {
    while (!listeners_.empty() && listeners_.back().second == graphic) listeners_.pop_back();
  }

  // Watches exactly the instances listened to.
  void commit() {
    // The sort is stable so that graphics listening to the same instance keep the order in which
    // they registered.
    std::stable_sort(listeners_.begin(), listeners_.end(), by_instance);
    std::vector<odb3::instance_t*> ending, beginning;
    auto old = watched.begin();
    // Merges two ordered sequences, the instances wanted and those watched. With A, B, C watched
    // and B, B, D wanted, A and C end, D begins and B is left untouched.
    for (auto at = listeners_.begin(); at != listeners_.end();) {
      odb3::instance_t* wanted = at->first;
      while (old != watched.end() && std::less<odb3::instance_t*>()(*old, wanted)) ending.push_back(*old++);
      if (old != watched.end() && *old == wanted)
        ++old;
      else
        beginning.push_back(wanted);
      while (at != listeners_.end() && at->first == wanted) ++at;
    }
    ending.insert(ending.end(), old, watched.end());
    // The changes are made only after the merge, since beginning or ending a watch alters the set
    // that it iterates.
    for (odb3::instance_t* i : ending) end_watch(i);
    for (odb3::instance_t* i : beginning) begin_watch(i);
  }

private:
  static bool by_instance(const index_entry_t& a, const index_entry_t& b) {
    return std::less<odb3::instance_t*>()(a.first, b.first);
  }

  // Calls the graphics that watch the instance, in the order they began to, until a rebuild
  // replaces them.
  template <class F>
  void deliver(odb3::instance_t* instance, F&& call) {
    // The binary search relies on the order that commit established.
    auto range = std::equal_range(listeners_.begin(), listeners_.end(), index_entry_t{instance, nullptr}, by_instance);
    std::vector<graphic_t*> targets;
    for (auto at = range.first; at != range.second; ++at) targets.push_back(at->second);
    // A call may lead to a rebuild, which deletes the graphics in targets. clear_graphics raises
    // the generation, and the check before each call then stops the loop.
    const std::uint64_t generation = manager_.generation_;
    for (graphic_t* g : targets) {
      if (manager_.generation_ != generation) return;
      call(g);
    }
  }

  graphic_manager_t& manager_;
  std::vector<index_entry_t> listeners_;
};

void graphic_t::watch(odb3::instance_t* other) { manager->hub_->listen(other, this); }

graphic_t::~graphic_t() { manager->hub_->forget(this); }

graphic_manager_t::graphic_manager_t(odb3::context_t* context, odb3::instance_t* root)
    : odb3::instance_observer_t(context), context_(context), root_(root), hub_(std::make_unique<watch_hub_t>(*this)) {
  insert_notify_proxy_t::attach(this);
  if (root_) begin_watch(root_);
  refresh_tables();
}

// Any of these pointers may be null, so users test them first. They are fetched again at each
// rebuild, which picks up a table that was absent before.
void graphic_manager_t::refresh_tables() {
  tables_.objects = context_->get_table(object_base::class_name, false);
  tables_.polygons = context_->get_table(polygon::class_name, false);
  tables_.shapes = context_->get_table(shape_base::class_name, false);
  tables_.segments = context_->get_table(segment_base::class_name, false);
}

graphic_manager_t::~graphic_manager_t() {
  // Detaching comes first so that no insertion is reported to a manager being torn down. The
  // graphics must go while the hub still exists, because their destructors call it.
  insert_notify_proxy_t::detach(this);
  clear_graphics();
  pending_.clear();
}

// Handles what the manager itself watches, which after a rebuild starts with the root. Other
// members of the root do not make the page stale here.
void graphic_manager_t::update(odb3::instance_t*, const std::set<std::string>& members) {
  if (members.count(object_base::flags) || members.count(object_base::layers) || members.count(object_base::parent))
    mark_stale();
}

// The root pointer is dropped at once, so the next rebuild does not touch the removed instance and
// yields an empty page.
void graphic_manager_t::instance_removed(odb3::instance_t* instance) {
  const bool was_root = instance == root_;
  if (was_root) root_ = nullptr;
  if (was_root || find_graphic(instance)) mark_stale();
}

void graphic_manager_t::instance_inserted(odb3::instance_t*) { mark_stale(); }

void graphic_manager_t::set_root(odb3::instance_t* root) {
  if (root == root_) return;
  // The watch on the old root may have ended already, hence the test.
  if (root_ && watched.count(root_)) end_watch(root_);
  root_ = root;
  if (root_) begin_watch(root_);
  // A rebuild selects again whatever is in the selection, so it is emptied here along with the
  // waiting requests; otherwise they would carry over to the new page.
  deselect_all();
  pending_.clear();
  mark_stale();
}

void graphic_manager_t::invalidate_rect(const rectd_t&) {}
void graphic_manager_t::invalidate_all() {}
void graphic_manager_t::selection_changed() {}
void graphic_manager_t::graphics_rebuilt() {}
bool graphic_manager_t::is_layer_visible(const std::string&) { return true; }

// Costs little and can be called for every change, because the work waits for rebuild_if_needed.
void graphic_manager_t::mark_stale() {
  stale_ = true;
  invalidate_all();
}

void graphic_manager_t::invalidate_graphic(graphic_t* graphic) {
  if (graphic) invalidate_rect(graphic->bounds);
}

void graphic_manager_t::rebuild_if_needed() {
  if (!stale_) return;
  // Cleared before the rebuild, so that a change reported while it runs leaves the manager stale
  // for the next request.
  stale_ = false;
  rebuild();
}

// The iterator is good only until the next rebuild, which empties the list.
graphic_list_t::const_iterator graphic_manager_t::begin_graphics() {
  rebuild_if_needed();
  return draw_list_.begin();
}

// Searches the index by address and never rebuilds, so an instance added since the last rebuild
// gives null.
graphic_t* graphic_manager_t::find_graphic(odb3::instance_t* instance) const {
  if (!instance) return nullptr;
  auto found = std::lower_bound(index_.begin(), index_.end(), instance, [](const index_entry_t& e, odb3::instance_t* i) {
    return std::less<odb3::instance_t*>()(e.first, i);
  });
  return found != index_.end() && found->first == instance ? found->second : nullptr;
}

void graphic_manager_t::select_instance(odb3::instance_t* instance) {
  if (!instance) return;
  if (graphic_t* g = find_graphic(instance))
    g->select();
  else
    pending_.push_back({instance, instance->serial});
}

void graphic_manager_t::deselect_all_except(graphic_filter_abc& filter) {
  // Collected first, because deselect erases from the selection being iterated.
  graphic_list_t leaving;
  for (graphic_t* g : selection_)
    if (!filter.accept(g)) leaving.push_back(g);
  for (graphic_t* g : leaving) g->deselect();
}

void graphic_manager_t::deselect_all() { deselect_all_except(graphic_filter_false_t::shared()); }

// Appends hits in drawing order, so the topmost graphic comes last. The box test spares most calls
// of the exact test, and unbounded graphics skip it.
void graphic_manager_t::hit_test_point(graphic_list_t& out, const pointd_t& point) {
  rebuild_if_needed();
  for (const hit_entry_t& e : hit_list_)
    if ((e.unbounded || e.box.contains(point)) && e.graphic->hit_test(point)) out.push_back(e.graphic);
}

void graphic_manager_t::hit_test_rect(graphic_list_t& out, const rectd_t& rect) {
  rebuild_if_needed();
  for (graphic_t* g : draw_list_)
    if (g->intersects(rect)) out.push_back(g);
}

rectd_t graphic_manager_t::get_extent() {
  rebuild_if_needed();
  return extent_;
}

void graphic_manager_t::clear_graphics() {
  // Raised before anything is deleted, to stop a delivery in progress.
  ++generation_;
  // With the list emptied here, forget finds nothing to do when each graphic's destructor calls
  // it.
  hub_->forget_graphics();
  selection_.clear();
  hit_list_.clear();
  index_.clear();
  root_graphic_.reset();
  // The draw list owns its graphics through plain pointers, so they are deleted by hand; the
  // root's graphic is not in it.
  for (graphic_t* g : draw_list_) delete g;
  draw_list_.clear();
}

void graphic_manager_t::sort_index() {
  // std::less orders unrelated pointers reliably, which a plain < does not promise. find_graphic
  // must compare in the same way.
  std::sort(index_.begin(), index_.end(), [](const index_entry_t& a, const index_entry_t& b) {
    return std::less<odb3::instance_t*>()(a.first, b.first);
  });
}

void graphic_manager_t::rebuild() {
  // From here on an insertion is reported again, even one that happens during this rebuild.
  if (insert_notify_proxy_t* proxy = insert_notify_proxy_t::find(context_)) proxy->clear_guard();
  end_watch_all();
  if (root_) begin_watch(root_);
  refresh_tables();

  // Serials are saved because clear_graphics deletes the graphics and empties the selection.
  std::set<std::uint32_t> was_selected;
  for (graphic_t* g : selection_) was_selected.insert(g->serial);
  const std::size_t previous = index_.size();
  clear_graphics();
  index_.reserve(previous);
  const rectd_t old_extent = extent_;
  extent_.clear();

  odb3::instance_set_t segments;
  try {
    if (root_) walk(was_selected, segments);
    // Sorted here because add_segments looks objects up, and again below because it appends the
    // wires at the end.
    sort_index();
    add_segments(segments);
  } catch (...) {
    // Index and hub are put in order before the exception goes on, so lookups and deliveries work
    // with the graphics made so far.
    sort_index();
    hub_->commit();
    throw;
  }
  sort_index();
  finish_rebuild(old_extent);
}

namespace {

rectd_t read_root_bounds(odb3::instance_t* root) {
  rectd_t b;
  try {
    b.set(root->get_double(object_base::rc_add_left), root->get_double(object_base::rc_add_top),
          root->get_double(object_base::rc_add_right), root->get_double(object_base::rc_add_bottom));
  } catch (...) {
    b.clear();  // a root class without placement
  }
  return b;
}

struct placed_t {
  std::int32_t z;
  std::size_t made;  // index in creation order
};

// The parent is null only for the root's own visit, since children are queued after their parent's
// graphic is made.
struct visit_t {
  odb3::instance_t* instance;
  graphic_t* parent;  // the graphic of the instance that found it
};

}  // namespace

// Breadth-first from the root. An instance has one parent, so only the root can be met twice (as
// the child of an instance below it, when "parent" references form a cycle); it is not visited
// again. A failure skips the instance and what lies below it.
void graphic_manager_t::walk(const std::set<std::uint32_t>& was_selected, odb3::instance_set_t& segments) {
  detail::object_member_cache_t members;
  std::deque<visit_t> work{{root_, nullptr}};
  std::vector<placed_t> placed;
  std::vector<std::unique_ptr<graphic_t>> made;  // owned until the draw list takes them
  odb3::instance_list_t found;

  while (!work.empty()) {
    const visit_t visit = work.front();
    work.pop_front();
    odb3::instance_t* instance = visit.instance;
    graphic_t* graphic = nullptr;
    try {
      if (instance == root_) {
        // The root's graphic enters the index but not the draw list; it serves as origin and
        // parent for the level below.
        root_graphic_ = std::make_unique<graphic_object_t>(this, root_, read_root_bounds(root_), 0);
        graphic = root_graphic_.get();
        index_.emplace_back(root_, graphic);
      } else {
        const detail::object_members_t& m = members.of(instance);
        if (!m.object) continue;
        // Leaving here also drops everything below the instance, as its children are never queued.
        if (!is_layer_visible(m.get_string(m.layers, instance))) continue;
        graphic_t* parent = visit.parent;
        const double origin_x = parent ? parent->bounds.left : 0;
        const double origin_y = parent ? parent->bounds.top : 0;
        // Positions are relative to the parent's top left corner: with the parent at left 100, a
        // child from 20 to 50 lies from 120 to 150.
        const rectd_t bounds{origin_x + m.get_int(m.left, instance), origin_y + m.get_int(m.top, instance),
                             origin_x + m.get_int(m.right, instance), origin_y + m.get_int(m.bottom, instance)};
        // Depth adds up along the parents: an object with z_order 2 in a parent at level 5 gets 7.
        const std::int32_t z = saturate_add(parent ? parent->z_level : 0, m.get_int(m.z_order, instance));
        extent_.right = std::max(extent_.right, bounds.right);
        extent_.bottom = std::max(extent_.bottom, bounds.bottom);

        std::unique_ptr<graphic_t> g;
        if (m.group)
          g = std::make_unique<graphic_group_t>(this, instance, bounds, z);
        else
          g = std::make_unique<graphic_object_t>(this, instance, bounds, z);
        g->parent = parent;
        graphic = made.emplace_back(std::move(g)).get();
        placed.push_back({z, made.size() - 1});
        index_.emplace_back(instance, graphic);
        if (was_selected.count(instance->serial)) graphic->select();
        // Gathers wires with at least one end on a graphic. A wire found from both ends enters the
        // set once.
        if (m.endpoint && tables_.segments) {
          found.clear();
          tables_.segments->find_equal_to(segment_base::first, found, odb3::value_t(instance));
          tables_.segments->find_equal_to(segment_base::second, found, odb3::value_t(instance));
          segments.insert(found.begin(), found.end());
        }
      }
      if (!tables_.objects) continue;
      found.clear();
      tables_.objects->find_equal_to(object_base::parent, found, odb3::value_t(instance));
      for (odb3::instance_t* child : found) {
        if (child == root_) continue;
        const detail::object_members_t& cm = members.of(child);
        // An instance whose flags contain "child" gets no graphic from this walk, and neither does
        // anything below it.
        if (cm.object && cm.get_string(cm.flags, child).find("child") != std::string::npos) continue;
        work.push_back({child, graphic});
      }
    } catch (...) {
      // The instance and its subtree are left out; the walk goes on.
    }
  }

  // The stable sort keeps the order of creation within a level: levels 0, 2, 0 are drawn first,
  // third, second.
  std::stable_sort(placed.begin(), placed.end(), [](const placed_t& a, const placed_t& b) { return a.z < b.z; });
  // Room is made before any pointer is released, so that adding one needs no allocation that could
  // fail and lose it.
  draw_list_.reserve(placed.size() + segments.size());
  for (const placed_t& p : placed) draw_list_.push_back(made[p.made].release());
}

// Wires come after every object, so they are drawn and hit-tested above them; they are not
// reselected across a rebuild.
void graphic_manager_t::add_segments(const odb3::instance_set_t& segments) {
  std::vector<index_entry_t> added;  // entered once every wire is made: they look up the objects
  for (odb3::instance_t* segment : segments) {
    if (find_graphic(segment)) continue;  // the root itself
    auto g = std::make_unique<graphic_segment_t>(this, segment);
    extent_.right = std::max(extent_.right, g->bounds.right);
    extent_.bottom = std::max(extent_.bottom, g->bounds.bottom);
    added.emplace_back(segment, g.get());
    draw_list_.push_back(g.release());
  }
  // Appended unsorted; the caller sorts the index afterwards.
  index_.insert(index_.end(), added.begin(), added.end());
}

void graphic_manager_t::finish_rebuild(const rectd_t& old_extent) {
  hub_->commit();
  hit_list_.reserve(draw_list_.size());
  // Boxes are copied after all graphics are built, so a hit_box changed later has no effect on the
  // first test until the next rebuild.
  for (graphic_t* g : draw_list_) hit_list_.push_back({g->hit_box, g, g->hit_unbounded});
  if (!(extent_ == old_extent)) graphics_rebuilt();

  std::vector<pending_t> pending;
  // Swapped out first, because select notifies the manager and a new request may then be added to
  // pending_.
  pending.swap(pending_);
  for (const pending_t& p : pending) {
    graphic_t* g = find_graphic(p.instance);
    // A different serial means another instance now has this address. Requests without a match are
    // dropped.
    if (g && g->serial == p.serial) g->select();
  }
}

}  // namespace doc
