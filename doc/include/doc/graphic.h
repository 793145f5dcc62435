// Graphics mirror a page of the document for drawing and hit testing: one graphic per visible
// object and per wire attached to a visible end point, with page-space bounds, a z level and a
// selected flag. A graphic manager (the base of a page viewer) owns them, keeps them in draw
// order, answers hit tests and keeps the selection. Database changes only mark the manager stale
// and ask for a repaint; the next paint or hit test rebuilds every graphic from the database, so
// pointers to graphics are valid only until then.
//
// A graphic watches its instance (and what its shape depends on) through its manager, which keeps
// one registration per instance across rebuilds and passes each change on to the graphics that
// watch it, through the observer slots update and instance_removed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "doc/geometry.h"
#include "odb3/instance.h"

namespace odb3 {
class context_t;
class table_t;
}  // namespace odb3

namespace doc {

class graphic_manager_t;
class graphic_object_t;
class graphic_segment_t;
class graphic_filter_abc;

class graphic_t : public odb3::instance_observer_t {
public:
  // Watches the instance until destroyed.
  graphic_t(graphic_manager_t* manager, odb3::instance_t* instance, const rectd_t& bounds, std::int32_t z_level);
  ~graphic_t() override;

  // Changes of the instance reach this graphic's update and instance_removed until it is destroyed.
  void watch(odb3::instance_t* other);

  void update(odb3::instance_t* instance, const std::set<std::string>& members) override = 0;
  // Marks the manager stale.
  void instance_removed(odb3::instance_t* instance) override;

  virtual graphic_object_t* as_object() { return nullptr; }
  virtual graphic_segment_t* as_segment() { return nullptr; }
  virtual bool hit_test(const pointd_t& point);
  virtual bool intersects(const rectd_t& rect);
  // Outlines the bounds (to_int_rect) with the current pen.
  virtual void draw_hilite(ox::gdi::dc_t& dc);
  // Join or leave the manager's selection, then repaint the bounds.
  virtual void select();
  virtual void deselect();

  // Repaints the bounds.
  void invalidate();
  // Marks the manager stale and repaints everything.
  void mark_stale();

  graphic_manager_t* manager;
  odb3::instance_t* instance;
  rectd_t bounds;
  std::int32_t z_level;
  bool selected = false;
  // The graphic of the instance's parent (the root graphic for top-level objects); null for wires
  // and the root.
  graphic_t* parent = nullptr;
  // The instance's creation number, kept so that the graphic can be ordered and matched after its
  // instance is gone.
  const std::uint32_t serial;

  // Where hit_test can answer true, so that hit tests skip graphics without calling them: the
  // bounds unless a derived class says otherwise; unbounded graphics are always asked.
  rectd_t hit_box;
  bool hit_unbounded = false;
};

using graphic_list_t = std::vector<graphic_t*>;

// Selected graphics, in the creation order of their instances.
struct graphic_order_t {
  bool operator()(const graphic_t* a, const graphic_t* b) const { return a->serial < b->serial; }
};
using graphic_set_t = std::set<graphic_t*, graphic_order_t>;

class graphic_manager_t : public odb3::instance_observer_t {
public:
  // The tables a rebuild reads, looked up once per rebuild; null when the schema has none.
  struct tables_t {
    odb3::table_t* objects = nullptr;
    odb3::table_t* polygons = nullptr;
    odb3::table_t* shapes = nullptr;
    odb3::table_t* segments = nullptr;
  };

  // Stale until the first rebuild; watches the root.
  graphic_manager_t(odb3::context_t* context, odb3::instance_t* root);
  ~graphic_manager_t() override;

  // The root's "flags", "layers" or "parent" changed: stale.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  // The root or an instance with a graphic was removed: stale (a removed root is forgotten).
  void instance_removed(odb3::instance_t* instance) override;
  // Reached through the insert proxy, once per burst of insertions: stale.
  void instance_inserted(odb3::instance_t* instance) override;

  // Hooks for the viewer; the base versions do nothing, and every layer is visible.
  virtual void invalidate_rect(const rectd_t& rect);
  virtual void invalidate_all();
  virtual void selection_changed();
  // The extent changed in a rebuild.
  virtual void graphics_rebuilt();
  virtual bool is_layer_visible(const std::string& layers);

  void rebuild_if_needed();
  void rebuild();
  // Rebuilds if needed; the first graphic of the draw list (back to front).
  graphic_list_t::const_iterator begin_graphics();
  // Shows another root (or none): the old root is no longer watched, the selection is dropped and
  // the graphics are stale.
  void set_root(odb3::instance_t* root);
  bool is_stale() const { return stale_; }
  // Marks the graphics stale and repaints everything.
  void mark_stale();
  void invalidate_graphic(graphic_t* graphic);

  // Does not rebuild; null for an instance without graphic.
  graphic_t* find_graphic(odb3::instance_t* instance) const;
  // Selects the instance's graphic, or remembers the instance to select after the next rebuild.
  void select_instance(odb3::instance_t* instance);
  void deselect_all_except(graphic_filter_abc& filter);
  void deselect_all();

  // Rebuild if needed, then append the graphics hit, back to front (wires after all objects).
  void hit_test_point(graphic_list_t& out, const pointd_t& point);
  void hit_test_rect(graphic_list_t& out, const rectd_t& rect);
  // Rebuild if needed; left and top are 0.
  rectd_t get_extent();

  odb3::context_t* context() const { return context_; }
  const tables_t& tables() const { return tables_; }
  odb3::instance_t* root() const { return root_; }
  graphic_t* root_graphic() const { return root_graphic_.get(); }
  // Back to front; valid until the next rebuild.
  const graphic_list_t& draw_list() const { return draw_list_; }
  const graphic_set_t& selection() const { return selection_; }

private:
  friend class graphic_t;
  class watch_hub_t;

  struct pending_t {
    odb3::instance_t* instance;
    std::uint32_t serial;
  };
  struct hit_entry_t {
    rectd_t box;
    graphic_t* graphic;
    bool unbounded;
  };

  using index_entry_t = std::pair<odb3::instance_t*, graphic_t*>;

  void clear_graphics();
  void walk(const std::set<std::uint32_t>& was_selected, odb3::instance_set_t& segments);
  void add_segments(const odb3::instance_set_t& segments);
  void finish_rebuild(const rectd_t& old_extent);
  void sort_index();
  void refresh_tables();

  odb3::context_t* context_;
  odb3::instance_t* root_;
  std::unique_ptr<watch_hub_t> hub_;
  tables_t tables_;
  // The graphic of each instance, sorted by instance address for lookups.
  std::vector<index_entry_t> index_;
  // Counts rebuilds, so that a change being passed on stops at a rebuild.
  std::uint64_t generation_ = 0;
  std::vector<pending_t> pending_;
  std::unique_ptr<graphic_t> root_graphic_;
  graphic_list_t draw_list_;  // owned
  std::vector<hit_entry_t> hit_list_;
  graphic_set_t selection_;
  rectd_t extent_;
  bool stale_ = true;
};

// Passes the first insertion of a burst to every graphic manager of its context: cleared at the
// start of every rebuild and whenever a manager registers, so a paste or a file load marks each
// manager stale once instead of once per instance. One per context, made by its first manager and
// kept while the context has managers.
class insert_notify_proxy_t : public odb3::instance_observer_t {
public:
  static insert_notify_proxy_t& attach(graphic_manager_t* manager);
  static void detach(graphic_manager_t* manager);
  // The proxy of the context, or null while it has no manager.
  static insert_notify_proxy_t* find(odb3::context_t* context);

  void instance_inserted(odb3::instance_t* instance) override;
  void clear_guard() { guard = false; }

  // By the managers' creation numbers, the order in which they are told.
  std::map<std::uint64_t, graphic_manager_t*> managers;
  bool guard = false;

private:
  explicit insert_notify_proxy_t(odb3::context_t* context);
  odb3::context_t* context_;
  bool delivering_ = false;
};

}  // namespace doc
