/*
 * Turns a nested series of push, insert and pop calls into a tree of nodes, then computes a
 * rectangle for each cell. The builder wraps every cell and every pushed container in an aligner
 * around an inset, and keeps a stack of raw pointers to the open containers, while the tree itself
 * owns the nodes. A layout runs three passes in a fixed order: measure stores preferred sizes,
 * get_stretch stores flags, and arrange reads both to hand out rectangles. Visiting gives useful
 * rectangles only after that.
 */
#include "ox/lyt/layout.h"

#include "ox/exception.h"

#include <algorithm>

namespace ox::lyt {

// Hands back the stored flags. A leaf uses this as it is and so reports false on both axes;
// stretching starts at the aligner around it.
void node_t::get_stretch(bool& horizontal, bool& vertical) {
  horizontal = stretch_h_;
  vertical = stretch_v_;
}

// ---- leaf

leaf_t::leaf_t(void* item, double width, double height) : node_t(item) {
  preferred_ = {width, height};
}

void leaf_t::insert(std::unique_ptr<node_t>) {
  throw exception_t("cannot insert into a leaf node");
}

extent_t leaf_t::measure() { return preferred_; }

void leaf_t::arrange(double x, double y, double width, double height) {
  rect_ = {x, y, width, height};
}

void leaf_t::accept(visitor_t& visitor) { visitor.visit(item_, rect_, rect_); }

// ---- modifiers

void modifier_t::insert(std::unique_ptr<node_t> child) { child_ = std::move(child); }

void modifier_t::get_stretch(bool& horizontal, bool& vertical) {
  // A flag the child raises is merged into this node's own, so a parent sees through the modifier.
  if (child_) {
    bool h = false, v = false;
    child_->get_stretch(h, v);
    stretch_h_ = stretch_h_ || h;
    stretch_v_ = stretch_v_ || v;
  }
  node_t::get_stretch(horizontal, vertical);
}

void modifier_t::accept(visitor_t& visitor) {
  if (item_) visitor.visit(item_, rect_, rect_);
  if (child_) child_->accept(visitor);
}

inset_t::inset_t(void* item, double left, double top, double right, double bottom)
    : modifier_t(item), left_(left), top_(top), right_(right), bottom_(bottom) {}

extent_t inset_t::measure() {
  // Without a child the preferred size stays at zero, margins included.
  if (child_) {
    const extent_t c = child_->measure();
    preferred_ = {left_ + right_ + c.width, top_ + bottom_ + c.height};
  }
  return preferred_;
}

void inset_t::arrange(double x, double y, double width, double height) {
  rect_ = {x, y, width, height};
  // Takes off the same margins that measure added: a child 40 wide with 5 on each side asks for
  // 50, and given 50 it gets 40 back.
  if (child_)
    child_->arrange(x + left_, y + top_, width - left_ - right_, height - top_ - bottom_);
}

aligner_t::aligner_t(void* item, int flags) : modifier_t(item), flags_(flags) {}

extent_t aligner_t::measure() {
  if (child_) preferred_ = child_->measure();
  return preferred_;
}

void aligner_t::get_stretch(bool& horizontal, bool& vertical) {
  if (child_) {
    bool h = false, v = false;
    child_->get_stretch(h, v);  // so the whole subtree has its flags
  }
  // The alignment alone decides, whatever the child answered: a fill axis stretches even around a
  // fixed leaf, and an aligned axis hides a stretching child from the parent.
  stretch_h_ = (flags_ & 3) == 0;
  stretch_v_ = (flags_ & 12) == 0;
  node_t::get_stretch(horizontal, vertical);
}

namespace {

// One axis of an aligner: 0 fill, 1 near, 2 centre, 3 far.
void align_axis(int mode, double pos, double room, double want, double& out_pos, double& out_len) {
  // With pos 10, room 100 and want 40, centre starts at 40 and far at 70, both 40 long; fill
  // starts at 10 and is 100 long.
  switch (mode) {
    case 0: out_pos = pos; out_len = room; break;
    case 1: out_pos = pos; out_len = want; break;
    case 2: out_pos = pos + (room - want) / 2; out_len = want; break;
    default: out_pos = pos + room - want; out_len = want; break;
  }
}

}  // namespace

void aligner_t::arrange(double x, double y, double width, double height) {
  rect_ = {x, y, width, height};
  if (!child_) return;
  double cx, cy, cw, ch;
  align_axis(flags_ & 3, x, width, child_->preferred_width(), cx, cw);
  // The shift brings bits 2-3 onto the same 0 to 3 scale as the horizontal bits, so 8 becomes 2,
  // centre.
  align_axis((flags_ >> 2) & 3, y, height, child_->preferred_height(), cy, ch);
  child_->arrange(cx, cy, cw, ch);
}

// ---- containers

void container_t::insert(std::unique_ptr<node_t> child) { children_.push_back(std::move(child)); }

void container_t::get_stretch(bool& horizontal, bool& vertical) {
  // One stretching child is enough to make the container stretch on that axis. Each child must be
  // asked, since this call is also what stores the flags its own arrange will need.
  for (auto& child : children_) {
    bool h = false, v = false;
    child->get_stretch(h, v);
    stretch_h_ = stretch_h_ || h;
    stretch_v_ = stretch_v_ || v;
  }
  node_t::get_stretch(horizontal, vertical);
}

void container_t::accept(visitor_t& visitor) {
  // Unlike a modifier, a container is visited even when its item is null, as it is for those the
  // builder makes, so a visitor has to expect null items.
  visitor.visit(item_, rect_, rect_);
  for (auto& child : children_) child->accept(visitor);
}

extent_t linear_container_t::measure() {
  double along = 0, across = 0;
  for (auto& child : children_) {
    const extent_t c = child->measure();
    along += vertical_ ? c.height : c.width;
    across = std::max(across, vertical_ ? c.width : c.height);
  }
  // The size is unsigned, so subtracting 1 from an empty list would wrap round to a huge number.
  if (!children_.empty()) along += spacing_ * static_cast<double>(children_.size() - 1);
  preferred_ = vertical_ ? extent_t{across, along} : extent_t{along, across};
  return preferred_;
}

void linear_container_t::arrange(double x, double y, double width, double height) {
  rect_ = {x, y, width, height};
  const double room = vertical_ ? height : width;
  // Relies on measure and get_stretch having run. Take a row with spacing 10 and children 50 and
  // 30 wide: it prefers 90, so a width of 120 leaves 30 to spare. If only the second stretches, it
  // becomes 60 wide at 60. If neither does, the gap widens by 30 and the second sits at 90, still
  // ending at 120.
  const double spare = room - (vertical_ ? preferred_.height : preferred_.width);
  std::size_t stretching = 0;
  for (auto& child : children_)
    if (vertical_ ? child->stretch_vertical() : child->stretch_horizontal()) ++stretching;
  const std::size_t n = children_.size();
  const double extra = stretching > 0 ? spare / static_cast<double>(stretching) : 0;
  // Needs two children, as there is no gap to widen with one; a lone child that doesn't stretch
  // keeps its size at the start.
  const double gap = stretching == 0 && n >= 2 ? spare / static_cast<double>(n - 1) : 0;

  double pos = vertical_ ? y : x;
  for (auto& child : children_) {
    const bool grows = vertical_ ? child->stretch_vertical() : child->stretch_horizontal();
    const double len =
        (vertical_ ? child->preferred_height() : child->preferred_width()) + (grows ? extra : 0);
    if (vertical_)
      child->arrange(x, pos, width, len);
    else
      child->arrange(pos, y, len, height);
    pos += spacing_ + len + gap;
  }
}

// Children lie on top of one another, so each axis takes its largest: 50 by 20 and 30 by 40 give
// 50 by 40.
extent_t engine_stack_t::measure() {
  extent_t size;
  for (auto& child : children_) {
    const extent_t c = child->measure();
    size.width = std::max(size.width, c.width);
    size.height = std::max(size.height, c.height);
  }
  preferred_ = size;
  return preferred_;
}

void engine_stack_t::arrange(double x, double y, double width, double height) {
  rect_ = {x, y, width, height};
  for (auto& child : children_) child->arrange(x, y, width, height);
}

engine_wrap_row_t::engine_wrap_row_t(void* item, double row_spacing, unsigned cells_per_row)
    : engine_column_t(item, 0),
      cells_per_row_(cells_per_row),
      counter_(cells_per_row),
      row_spacing_(row_spacing) {}

void engine_wrap_row_t::insert(std::unique_ptr<node_t> child) {
  // With two cells per row, the first cell opens a row and sets the counter to 0, the second
  // raises it to 1 and joins, and the third reaches 2 and opens the next row. A count of 0 or 1
  // gives every cell its own row.
  if (++counter_ >= cells_per_row_ || !current_row_) {
    // The given spacing separates the cells within a row; the rows themselves are stacked with a
    // spacing of 0.
    auto row = std::make_unique<engine_row_t>(nullptr, row_spacing_);
    current_row_ = row.get();
    children_.push_back(std::move(row));
    counter_ = 0;
  }
  current_row_->insert(std::move(child));
}

engine_floater_t::engine_floater_t(void* item, double distance, int flags)
    : container_t(item, 0), distance_(distance), flags_(flags) {}

extent_t engine_floater_t::measure() {
  preferred_ = {};
  return preferred_;
}

void engine_floater_t::arrange(double x, double y, double width, double height) {
  for (auto& child : children_) {
    // Measured here because measure above doesn't descend, and the children's own arrange reads
    // the preferred sizes this stores. With x 100, width 50 and distance 5, a child 20 wide goes
    // to 75 on the left or 155 on the right.
    const extent_t c = child->measure();
    double cx = x, cy = y;
    switch (flags_ & 3) {
      case 1: cx = x - distance_ - c.width; break;
      case 3: cx = x + width + distance_; break;
      default: break;
    }
    switch (flags_ & 12) {
      case 4: cy = y - distance_ - c.height; break;
      case 12: cy = y + height + distance_; break;
      default: break;
    }
    child->arrange(cx, cy, c.width, c.height);
  }
}

// ---- builder

void builder_t::attach(std::unique_ptr<node_t> node, node_t* container) {
  if (!stack_.empty())
    stack_.back()->insert(std::move(node));
  else if (!root_)
    root_ = std::move(node);
  else
    // A second outermost container would replace the tree the builder still points into.
    throw exception_t("layout engine already has a root");
  // The stack gets the inner container, not the aligner around it, so later inserts add children
  // instead of replacing the aligner's only child.
  stack_.push_back(container);
}

void builder_t::insert(void* item, double width, double height, double left, double top,
                       double right, double bottom, int align) {
  if (stack_.empty()) throw exception_t("layout engine stack empty on insert");
  auto inset = std::make_unique<inset_t>(nullptr, left, top, right, bottom);
  // The item sits on the leaf, so its rectangle leaves out the margins.
  inset->insert(std::make_unique<leaf_t>(item, width, height));
  auto aligner = std::make_unique<aligner_t>(nullptr, align);
  aligner->insert(std::move(inset));
  stack_.back()->insert(std::move(aligner));
}

void builder_t::push(const std::string& type, void* item, double left, double top, double right,
                     double bottom, double spacing, int align, unsigned cells_per_row) {
  std::unique_ptr<node_t> container;
  if (type == "column")
    container = std::make_unique<engine_column_t>(nullptr, spacing);
  else if (type == "row")
    container = std::make_unique<engine_row_t>(nullptr, spacing);
  else if (type == "stack")
    container = std::make_unique<engine_stack_t>(nullptr);
  else if (type == "wrapping_row")
    container = std::make_unique<engine_wrap_row_t>(nullptr, spacing, cells_per_row);
  else
    throw exception_t("unrecognized container type: " + type);
  // Taken before the move; the pointer stays valid because moving a unique_ptr leaves the node
  // where it is.
  node_t* current = container.get();
  auto inset = std::make_unique<inset_t>(nullptr, left, top, right, bottom);
  inset->insert(std::move(container));
  // Here the item sits on the outermost node, so its rectangle is all the room given to the
  // container, margins included.
  auto aligner = std::make_unique<aligner_t>(item, align);
  aligner->insert(std::move(inset));
  attach(std::move(aligner), current);
}

void builder_t::push_column(void* item, double left, double top, double right, double bottom,
                            double spacing, int align) {
  push("column", item, left, top, right, bottom, spacing, align, 0);
}

void builder_t::push_row(void* item, double left, double top, double right, double bottom,
                         double spacing, int align) {
  push("row", item, left, top, right, bottom, spacing, align, 0);
}

void builder_t::push_floater(double distance, int flags) {
  auto floater = std::make_unique<engine_floater_t>(nullptr, distance, flags);
  node_t* current = floater.get();
  attach(std::move(floater), current);
}

void builder_t::pop() {
  if (stack_.empty()) throw exception_t("layout engine stack underflow");
  // Only closes the container; the node stays in the tree.
  stack_.pop_back();
}

rect_t builder_t::layout(double min_width, double min_height) {
  if (!root_) return {};
  const extent_t size = root_->measure();
  bool h = false, v = false;
  root_->get_stretch(h, v);
  // The minimum can enlarge the result but not shrink it: a preferred 90 by 20 with a minimum of
  // 120 by 10 gives 120 by 20.
  const double width = std::max(size.width, min_width);
  const double height = std::max(size.height, min_height);
  root_->arrange(0, 0, width, height);
  return {0, 0, width, height};
}

void builder_t::accept(visitor_t& visitor) {
  if (root_) root_->accept(visitor);
}

// ---- scopes

column_scope_t::column_scope_t(builder_t& builder, void* item, double left, double top,
                               double right, double bottom, double spacing, int align)
    : builder_(builder) {
  // If this throws, the destructor doesn't run, so no pop happens without its push.
  builder_.push_column(item, left, top, right, bottom, spacing, align);
}

// A scope's pop only fails when the caller popped its container already; a destructor
// must not throw for that.
column_scope_t::~column_scope_t() {
  try {
    builder_.pop();
  } catch (const exception_t&) {
  }
}

row_scope_t::row_scope_t(builder_t& builder, void* item, double left, double top, double right,
                         double bottom, double spacing, int align)
    : builder_(builder) {
  builder_.push_row(item, left, top, right, bottom, spacing, align);
}

// Swallows a failed pop for the same reason as the column scope.
row_scope_t::~row_scope_t() {
  try {
    builder_.pop();
  } catch (const exception_t&) {
  }
}

}  // namespace ox::lyt
