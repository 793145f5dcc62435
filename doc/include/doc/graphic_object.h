// Graphics of placed objects and groups, and the filters with which tools and commands choose the
// graphics they act on.
#pragma once

#include <string>
#include <vector>

#include "doc/graphic.h"

namespace doc {

// An object's outline comes from its polygons (points relative to its rectangle), else from the
// functions of its shape, else from its bounds.
class graphic_object_t : public graphic_t {
public:
  // Reads the outline and the shape; a failure leaves what was read so far, with a console line.
  graphic_object_t(graphic_manager_t* manager, odb3::instance_t* instance, const rectd_t& bounds,
                   std::int32_t z_level);

  // Placement members, "parent", "layers" or "flags" of the object, or a polygon: stale; "ghost":
  // repaint everything; anything else: repaint the bounds.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  graphic_object_t* as_object() override { return this; }
  // Even-odd rule over the outline; else the shape's hit-test function; else the bounds, edges in.
  bool hit_test(const pointd_t& point) override;
  // The bounds overlap the rectangle with positive area.
  bool intersects(const rectd_t& rect) override;
  void draw_hilite(ox::gdi::dc_t& dc) override;

  ox::gdi::point_list_t outline;
  bool has_shape = false;
  std::string hit_test_function;
  bool hit_test_from_document = true;  // not the shape class's own default
  std::string highlight_function;

protected:
  void object_rule(odb3::instance_t* instance, const std::set<std::string>& members);
};

// A group's rectangle follows its children, and its children cannot be moved on their own.
class graphic_group_t : public graphic_object_t {
public:
  // Also watches the group's children.
  graphic_group_t(graphic_manager_t* manager, odb3::instance_t* instance, const rectd_t& bounds,
                  std::int32_t z_level);

  // A child's right or bottom edge or flags changed: the group's right and bottom edges follow its
  // children and "move" leaves every child's flags. Values are written only where they change,
  // and only inside an open undoable operation, so one undo restores children and group together
  // and undo or redo never writes.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;

private:
  void fit_children();
};

class graphic_filter_abc {
public:
  virtual ~graphic_filter_abc() = default;
  virtual bool accept(graphic_t* graphic) = 0;
};

class graphic_filter_true_t : public graphic_filter_abc {
public:
  bool accept(graphic_t*) override { return true; }
};

class graphic_filter_false_t : public graphic_filter_abc {
public:
  bool accept(graphic_t*) override { return false; }
  // The instance that deselect_all and the tools share.
  static graphic_filter_false_t& shared();
};

// Accepts what the inner filter accepts unless an ancestor is selected and accepted too: a
// selected group and its selected children are acted on once, through the group.
class graphic_filter_roots_only : public graphic_filter_abc {
public:
  explicit graphic_filter_roots_only(graphic_filter_abc& inner) : inner_(inner) {}
  bool accept(graphic_t* graphic) override;

private:
  graphic_filter_abc& inner_;
};

// Accepts the children of one graphic that the inner filter accepts.
class graphic_filter_children_of : public graphic_filter_abc {
public:
  graphic_filter_children_of(graphic_t* parent, graphic_filter_abc& inner) : parent_(parent), inner_(inner) {}
  bool accept(graphic_t* graphic) override { return graphic->parent == parent_ && inner_.accept(graphic); }

private:
  graphic_t* parent_;
  graphic_filter_abc& inner_;
};

}  // namespace doc
