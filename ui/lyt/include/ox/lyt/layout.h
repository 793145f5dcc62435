// Layout engines: a tree of containers and cells that measures itself bottom-up and divides a
// rectangle top-down, giving extra room to the cells that stretch. Sizes are doubles in the
// caller's units; the tree knows nothing of windows. A visitor then reads every item's rectangle.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ox::lyt {

struct extent_t {
  double width = 0, height = 0;
};

struct rect_t {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const rect_t&) const = default;
};

class visitor_t {
public:
  virtual ~visitor_t() = default;
  // Every node passes its own rectangle twice: dialogs read the first, windows the second.
  virtual void visit(void* item, const rect_t& rect, const rect_t& second) = 0;
};

class node_t {
public:
  explicit node_t(void* item) : item_(item) {}
  virtual ~node_t() = default;
  node_t(const node_t&) = delete;
  node_t& operator=(const node_t&) = delete;

  // Takes ownership of the child.
  virtual void insert(std::unique_ptr<node_t> child) = 0;
  // Computes and stores the preferred size.
  virtual extent_t measure() = 0;
  // Computes and stores the stretch flags; flags once raised stay raised.
  virtual void get_stretch(bool& horizontal, bool& vertical);
  virtual void arrange(double x, double y, double width, double height) = 0;
  virtual void accept(visitor_t& visitor) = 0;

  void* item() const { return item_; }
  double preferred_width() const { return preferred_.width; }
  double preferred_height() const { return preferred_.height; }
  const rect_t& rect() const { return rect_; }
  bool stretch_horizontal() const { return stretch_h_; }
  bool stretch_vertical() const { return stretch_v_; }

protected:
  void* item_;
  extent_t preferred_;
  rect_t rect_;
  bool stretch_h_ = false;
  bool stretch_v_ = false;
};

class leaf_t : public node_t {
public:
  leaf_t(void* item, double width, double height);
  void insert(std::unique_ptr<node_t> child) override;
  extent_t measure() override;
  void arrange(double x, double y, double width, double height) override;
  void accept(visitor_t& visitor) override;
};

class modifier_t : public node_t {
public:
  using node_t::node_t;
  void insert(std::unique_ptr<node_t> child) override;
  void get_stretch(bool& horizontal, bool& vertical) override;
  void accept(visitor_t& visitor) override;
  node_t* child() const { return child_.get(); }

protected:
  std::unique_ptr<node_t> child_;
};

class inset_t : public modifier_t {
public:
  inset_t(void* item, double left, double top, double right, double bottom);
  extent_t measure() override;
  void arrange(double x, double y, double width, double height) override;

private:
  double left_, top_, right_, bottom_;
};

// Alignment bits 0-1: 0 fill, 1 left, 2 centre, 3 right; bits 2-3: 0 fill, 4 top, 8 middle,
// 12 bottom. A fill axis stretches.
class aligner_t : public modifier_t {
public:
  aligner_t(void* item, int flags);
  extent_t measure() override;
  void get_stretch(bool& horizontal, bool& vertical) override;
  void arrange(double x, double y, double width, double height) override;

private:
  int flags_;
};

class container_t : public node_t {
public:
  container_t(void* item, double spacing) : node_t(item), spacing_(spacing) {}
  void insert(std::unique_ptr<node_t> child) override;
  void get_stretch(bool& horizontal, bool& vertical) override;
  void accept(visitor_t& visitor) override;
  const std::vector<std::unique_ptr<node_t>>& children() const { return children_; }

protected:
  std::vector<std::unique_ptr<node_t>> children_;
  double spacing_;
};

// Rows and columns share one algorithm along their own axis.
class linear_container_t : public container_t {
public:
  linear_container_t(void* item, double spacing, bool vertical)
      : container_t(item, spacing), vertical_(vertical) {}
  extent_t measure() override;
  void arrange(double x, double y, double width, double height) override;

private:
  bool vertical_;
};

class engine_row_t : public linear_container_t {
public:
  engine_row_t(void* item, double spacing) : linear_container_t(item, spacing, false) {}
};

class engine_column_t : public linear_container_t {
public:
  engine_column_t(void* item, double spacing) : linear_container_t(item, spacing, true) {}
};

class engine_stack_t : public container_t {
public:
  explicit engine_stack_t(void* item) : container_t(item, 0) {}
  extent_t measure() override;
  void arrange(double x, double y, double width, double height) override;
};

// A column of rows it makes itself, each holding `cells_per_row` cells (one when 0).
class engine_wrap_row_t : public engine_column_t {
public:
  engine_wrap_row_t(void* item, double row_spacing, unsigned cells_per_row);
  void insert(std::unique_ptr<node_t> child) override;

private:
  unsigned cells_per_row_;
  unsigned counter_;
  node_t* current_row_ = nullptr;
  double row_spacing_;
};

// Places its children outside the rectangle it is given and takes no room itself.
// Bits 0-1: 1 left of it, 3 right of it, else at its x; bits 2-3: 4 above, 12 below, else at y.
class engine_floater_t : public container_t {
public:
  engine_floater_t(void* item, double distance, int flags);
  extent_t measure() override;
  void arrange(double x, double y, double width, double height) override;

private:
  double distance_;
  int flags_;
};

class builder_t {
public:
  builder_t() = default;
  ~builder_t() = default;
  builder_t(const builder_t&) = delete;
  builder_t& operator=(const builder_t&) = delete;

  void insert(void* item, double width, double height, double left, double top, double right,
              double bottom, int align);
  // `type`: "column", "row", "stack" or "wrapping_row".
  void push(const std::string& type, void* item, double left, double top, double right,
            double bottom, double spacing, int align, unsigned cells_per_row);
  void push_column(void* item, double left, double top, double right, double bottom,
                   double spacing, int align);
  void push_row(void* item, double left, double top, double right, double bottom, double spacing,
                int align);
  void push_floater(double distance, int flags);
  void pop();
  rect_t layout(double min_width, double min_height);
  void accept(visitor_t& visitor);

  node_t* root() const { return root_.get(); }

private:
  void attach(std::unique_ptr<node_t> node, node_t* container);

  std::unique_ptr<node_t> root_;
  std::vector<node_t*> stack_;
};

class column_scope_t {
public:
  column_scope_t(builder_t& builder, void* item, double left, double top, double right,
                 double bottom, double spacing, int align);
  ~column_scope_t();
  column_scope_t(const column_scope_t&) = delete;
  column_scope_t& operator=(const column_scope_t&) = delete;

private:
  builder_t& builder_;
};

class row_scope_t {
public:
  row_scope_t(builder_t& builder, void* item, double left, double top, double right,
              double bottom, double spacing, int align);
  ~row_scope_t();
  row_scope_t(const row_scope_t&) = delete;
  row_scope_t& operator=(const row_scope_t&) = delete;

private:
  builder_t& builder_;
};

}  // namespace ox::lyt
