#include <algorithm>
#include <deque>
#include <unordered_set>

#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/graphic_object.h"
#include "doc/graphic_segment.h"
#include "doc_members.h"
#include "odb3/context.h"
#include "odb3/table.h"

namespace doc {

graphic_manager_t::graphic_manager_t(odb3::context_t* context, odb3::instance_t* root)
    : odb3::instance_observer_t(context), context_(context), root_(root) {
  insert_notify_proxy_t::attach(this);
  if (root_) begin_watch(root_);
}

graphic_manager_t::~graphic_manager_t() {
  insert_notify_proxy_t::detach(this);
  clear_graphics();
  pending_.clear();
}

void graphic_manager_t::update(odb3::instance_t*, const std::set<std::string>& members) {
  if (members.count(object_base::flags) || members.count(object_base::layers) || members.count(object_base::parent))
    mark_stale();
}

void graphic_manager_t::instance_removed(odb3::instance_t* instance) {
  const bool was_root = instance == root_;
  if (was_root) root_ = nullptr;
  if (was_root || graphics_.count(instance)) mark_stale();
}

void graphic_manager_t::instance_inserted(odb3::instance_t*) { mark_stale(); }

void graphic_manager_t::invalidate_rect(const rectd_t&) {}
void graphic_manager_t::invalidate_all() {}
void graphic_manager_t::selection_changed() {}
void graphic_manager_t::graphics_rebuilt() {}
bool graphic_manager_t::is_layer_visible(const std::string&) { return true; }

void graphic_manager_t::mark_stale() {
  stale_ = true;
  invalidate_all();
}

void graphic_manager_t::invalidate_graphic(graphic_t* graphic) {
  if (graphic) invalidate_rect(graphic->bounds);
}

void graphic_manager_t::rebuild_if_needed() {
  if (!stale_) return;
  stale_ = false;
  rebuild();
}

graphic_t* graphic_manager_t::find_graphic(odb3::instance_t* instance) const {
  if (!instance) return nullptr;
  auto found = graphics_.find(instance);
  return found == graphics_.end() ? nullptr : found->second;
}

void graphic_manager_t::select_instance(odb3::instance_t* instance) {
  if (!instance) return;
  if (graphic_t* g = find_graphic(instance))
    g->select();
  else
    pending_.push_back({instance, instance->serial});
}

void graphic_manager_t::deselect_all_except(graphic_filter_abc& filter) {
  graphic_list_t leaving;
  for (graphic_t* g : selection_)
    if (!filter.accept(g)) leaving.push_back(g);
  for (graphic_t* g : leaving) g->deselect();
}

void graphic_manager_t::deselect_all() { deselect_all_except(graphic_filter_false_t::shared()); }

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
  selection_.clear();
  hit_list_.clear();
  graphics_.clear();
  root_graphic_.reset();
  for (graphic_t* g : draw_list_) delete g;
  draw_list_.clear();
}

void graphic_manager_t::rebuild() {
  if (insert_notify_proxy_t* proxy = insert_notify_proxy_t::find(context_)) proxy->clear_guard();
  end_watch_all();
  if (root_) begin_watch(root_);

  std::set<std::uint32_t> was_selected;
  for (graphic_t* g : selection_) was_selected.insert(g->serial);
  clear_graphics();
  const rectd_t old_extent = extent_;
  extent_.clear();

  odb3::instance_set_t segments;
  if (root_) walk(was_selected, segments);
  add_segments(segments);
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

}  // namespace

// Breadth-first from the root; an instance is visited once even where "parent" references form a
// cycle. A failure skips the instance and what lies below it.
void graphic_manager_t::walk(const std::set<std::uint32_t>& was_selected, odb3::instance_set_t& segments) {
  detail::object_member_cache_t members;
  odb3::table_t* objects = context_->get_table(object_base::class_name, false);
  std::deque<odb3::instance_t*> work{root_};
  std::unordered_set<odb3::instance_t*> queued{root_};
  std::vector<placed_t> placed;
  std::vector<std::unique_ptr<graphic_t>> made;  // owned until the draw list takes them
  odb3::instance_list_t found;

  while (!work.empty()) {
    odb3::instance_t* instance = work.front();
    work.pop_front();
    try {
      if (instance == root_) {
        root_graphic_ = std::make_unique<graphic_object_t>(this, root_, read_root_bounds(root_), 0);
        graphics_[root_] = root_graphic_.get();
      } else {
        const detail::object_members_t& m = members.of(instance);
        if (!m.object) continue;
        if (!is_layer_visible(m.get_string(m.layers, instance))) continue;
        graphic_t* parent = find_graphic(m.get_instance(m.parent, instance));
        const double origin_x = parent ? parent->bounds.left : 0;
        const double origin_y = parent ? parent->bounds.top : 0;
        const rectd_t bounds{origin_x + m.get_int(m.left, instance), origin_y + m.get_int(m.top, instance),
                             origin_x + m.get_int(m.right, instance), origin_y + m.get_int(m.bottom, instance)};
        const std::int32_t z = saturate_add(parent ? parent->z_level : 0, m.get_int(m.z_order, instance));
        extent_.right = std::max(extent_.right, bounds.right);
        extent_.bottom = std::max(extent_.bottom, bounds.bottom);

        std::unique_ptr<graphic_t> g;
        if (m.group)
          g = std::make_unique<graphic_group_t>(this, instance, bounds, z);
        else
          g = std::make_unique<graphic_object_t>(this, instance, bounds, z);
        g->parent = parent;
        graphic_t* made_graphic = made.emplace_back(std::move(g)).get();
        placed.push_back({z, made.size() - 1});
        graphics_[instance] = made_graphic;
        if (was_selected.count(instance->serial)) made_graphic->select();
        if (m.endpoint) {
          found.clear();
          get_segments(context_, found, instance);
          segments.insert(found.begin(), found.end());
        }
      }
      if (!objects) continue;
      found.clear();
      objects->find_equal_to(object_base::parent, found, odb3::value_t(instance));
      for (odb3::instance_t* child : found) {
        const detail::object_members_t& cm = members.of(child);
        if (cm.object && cm.get_string(cm.flags, child).find("child") != std::string::npos) continue;
        if (queued.insert(child).second) work.push_back(child);
      }
    } catch (...) {
      // The instance and its subtree are left out; the walk goes on.
    }
  }

  std::stable_sort(placed.begin(), placed.end(), [](const placed_t& a, const placed_t& b) { return a.z < b.z; });
  draw_list_.reserve(placed.size() + segments.size());
  for (const placed_t& p : placed) draw_list_.push_back(made[p.made].release());
}

// Wires come after every object, so they are drawn and hit-tested above them; they are not
// reselected across a rebuild.
void graphic_manager_t::add_segments(const odb3::instance_set_t& segments) {
  for (odb3::instance_t* segment : segments) {
    if (graphics_.count(segment)) continue;
    auto g = std::make_unique<graphic_segment_t>(this, segment);
    extent_.right = std::max(extent_.right, g->bounds.right);
    extent_.bottom = std::max(extent_.bottom, g->bounds.bottom);
    graphics_[segment] = g.get();
    draw_list_.push_back(g.release());
  }
}

void graphic_manager_t::finish_rebuild(const rectd_t& old_extent) {
  hit_list_.reserve(draw_list_.size());
  for (graphic_t* g : draw_list_) hit_list_.push_back({g->hit_box, g, g->hit_unbounded});
  if (!(extent_ == old_extent)) graphics_rebuilt();

  std::vector<pending_t> pending;
  pending.swap(pending_);
  for (const pending_t& p : pending) {
    graphic_t* g = find_graphic(p.instance);
    if (g && g->serial == p.serial) g->select();
  }
}

}  // namespace doc
