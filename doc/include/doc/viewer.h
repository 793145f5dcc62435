// The page viewer: the window that shows one page of the document at a zoom, shifted by two scroll
// bars, paints its graphics and hands every mouse and key input, in page coordinates, to its
// current tool. Page = zoom x window + scroll position; window = (page - scroll position) / zoom.
// GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doc/geometry.h"
#include "doc/graphic.h"
#include "doc/layers.h"
#include "doc/selection_provider.h"
#include "win/command_window.h"
#include "win/content.h"

namespace doc {

class tool_t;
class viewer_t;
namespace detail {
class page_info_watch_t;
struct rendered_page_t;
}

// ---- colours --------------------------------------------------------------------------------

struct rgb_hsv_t {
  explicit rgb_hsv_t(COLORREF color);
  double red, green, blue;
  double hue, saturation, value;
};
void colorref_to_rgb(COLORREF color, double& red, double& green, double& blue);
bool is_dark_color(COLORREF color);
// Moves the HSV value towards 1 by a positive fraction, or scales it by 1 + a negative one.
COLORREF adjust_color_value(COLORREF color, double change);

// ---- settings -------------------------------------------------------------------------------

// The preference spacings, each at least 1 (a smaller or missing value counts as 1).
int snap_spacing();
int grid_spacing();
bool scroll_bars_where_necessary();
// target: 0 window, 1 touch panel, 2 mobile display; others false.
bool skip_drawing_selection_rectangle(int target);
bool marquee_selection_enabled();

double clamp_zoom(double zoom);
void round_point(const pointd_t& point, int& x, int& y);
rectd_t snap_to_grid(const rectd_t& rect);

// ---- the page background ----------------------------------------------------------------------

// The background members of a page, each read only when the page has it.
struct page_background_t {
  explicit page_background_t(odb3::instance_t* page);
  // Writes the members the page has in the undoable operation "Set Window Properties"; a failure
  // aborts it and is swallowed.
  void store();

  COLORREF color = 0xFFFFFF;
  std::string image;
  std::string draw_function;
  std::int32_t draw_style = 0;  // 0 none, 1 stretched image, 2 tiled image, 3 draw function
  odb3::instance_t* instance;
};

// ---- seams to the device transfer -------------------------------------------------------------

// What a viewer asks of the touch-panel and mobile-display handlers; installed by the module that
// owns them, absent until then. A dying viewer detaches itself, whatever its flags say, and the
// handler lets go of it only when it is the one attached.
class device_handlers_if {
public:
  virtual ~device_handlers_if() = default;
  virtual void tessin_attach(odb3::instance_t* device, viewer_t* viewer) = 0;
  virtual void tessin_detach(odb3::instance_t* device, viewer_t* viewer) = 0;
  virtual void tessin_invalidate(odb3::instance_t* device, viewer_t* viewer, const rectd_t* rect) = 0;
  virtual void mobile_attach(odb3::instance_t* device, viewer_t* viewer) = 0;
  virtual void mobile_detach(odb3::instance_t* device, viewer_t* viewer) = 0;
  virtual rectd_t mobile_screen_rect(odb3::instance_t* device) = 0;
  virtual void mobile_invalidate(odb3::instance_t* device, viewer_t* viewer, const rectd_t* rect) = 0;
};
// Not owned; null removes them.
void set_device_handlers(device_handlers_if* handlers);
device_handlers_if* device_handlers();

// ---- caret ------------------------------------------------------------------------------------

class caret_abc {
public:
  virtual ~caret_abc() = default;
  virtual void set_position(double x, double y) = 0;
  virtual pointd_t get_position() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
};

// ---- the viewer -------------------------------------------------------------------------------

class viewer_t : public win::command_window_t<win::window_t>,
                 public win::content_t,
                 public graphic_manager_t,
                 public selection_provider_t,
                 public layer_manager_t {
public:
  // On the page info: a page, or a page proxy whose "page" is shown.
  viewer_t(odb3::context_t* context, odb3::instance_t* page_info);
  ~viewer_t() override;

  // win::window_t
  LRESULT dispatch(win::message_t& message) override;
  const char* get_class_name() const override { return "kivgui::doc::viewer_t"; }
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_paint() override;
  LRESULT on_print_client(HDC dc) override;
  LRESULT on_print(HDC dc) override;
  LRESULT on_set_focus() override;
  LRESULT on_kill_focus() override;
  LRESULT on_mouse_move(unsigned keys, geo::api_point_t point) override;
  LRESULT on_mouse_hover(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_up(unsigned keys, geo::api_point_t point) override;
  LRESULT on_left_double(unsigned keys, geo::api_point_t point) override;
  LRESULT on_right_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_right_up(unsigned keys, geo::api_point_t point) override;
  LRESULT on_right_double(unsigned keys, geo::api_point_t point) override;
  LRESULT on_middle_down(unsigned keys, geo::api_point_t point) override;
  LRESULT on_middle_up(unsigned keys, geo::api_point_t point) override;
  LRESULT on_middle_double(unsigned keys, geo::api_point_t point) override;
  LRESULT on_mouse_activate(HWND top_level, long hit_and_message) override;
  LRESULT on_mouse_wheel(unsigned keys_and_delta, geo::api_point_t point) override;
  LRESULT on_char(unsigned character, long key_data) override;
  LRESULT on_keydown(unsigned key, long key_data) override;
  LRESULT on_keyup(unsigned key, long key_data) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_hscroll(unsigned code_and_position, HWND bar) override;
  LRESULT on_vscroll(unsigned code_and_position, HWND bar) override;
  LRESULT on_can_execute(wmr::execute_spec_t* request) override;
  LRESULT on_execute(wmr::execute_spec_t* request) override;
  LRESULT on_set_text(char const* text) override;
  virtual void update_scroll_bars();
  virtual void draw_grid(ox::gdi::dc_t& dc, const rectd_t& page_rect);
  virtual void draw_graphics(ox::gdi::dc_t& dc, const rectd_t& page_rect, int target);

  // win::command_handler_t: the document commands.
  bool has_command(int id) override;
  void update_command(int id, HMENU menu, int position) override;
  void execute_command(int id) override;

  // win::content_t
  void get_content_rect(RECT& rect) override;
  // What the page covers: its graphics' extent and, on a panel's page, the panel's whole screen,
  // which the page is the picture of. Sizes the viewer's window and its scroll bars.
  rectd_t page_extent();

  // graphic_manager_t
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  void instance_removed(odb3::instance_t* instance) override;
  void invalidate_rect(const rectd_t& rect) override;
  void invalidate_all() override;
  void selection_changed() override { selection_changed_ = true; }
  void graphics_rebuilt() override { update_scroll_bars(); }
  bool is_layer_visible(const std::string& layers) override { return is_any_layer_visible(layers); }

  // selection_provider_t
  std::vector<odb3::instance_t*> get_selection(bool sorted) override;
  void select_instance(odb3::instance_t* instance) override { graphic_manager_t::select_instance(instance); }
  void deselect_all() override { graphic_manager_t::deselect_all(); }
  std::vector<odb3::instance_t*> hit_test_point(double x, double y) override;
  using graphic_manager_t::hit_test_point;

  // layer_manager_t
  void layers_changed() override;

  // Zoom and scrolling.
  double get_zoom() const { return zoom_; }
  void set_zoom(double zoom);
  pointd_t get_scroll_position() const;
  void set_scroll_position(double x, double y);
  void set_view(double x, double y, double zoom);
  pointd_t window_to_page(const pointd_t& point) const;
  pointd_t page_to_window(const pointd_t& point) const;
  rectd_t window_to_page_rect(const rectd_t& rect) const;
  rectd_t page_to_window_rect(const rectd_t& rect) const;
  // Makes the page rectangle visible, zooming out (never in) when it does not fit.
  void show_rect(const rectd_t& rect);

  // A window DC whose logical units are page units, for XOR feedback.
  HDC get_page_dc();
  HDC prepare_page_dc(HDC dc);
  HDC set_dc_page_mapping(HDC dc, double x, double y);
  void release_dc(HDC dc);

  // Operations on the viewer's database; the untracked pair leaves no undo step.
  void begin_operation(const std::string& name);
  void begin_untracked_operation(const std::string& name);
  void dispatch_updates();
  void commit_operation();
  void commit_untracked_operation();
  void abort_operation();

  pointd_t snap_point(const pointd_t& point) const;
  pointd_t grid_point(const pointd_t& point) const;

  // The whole page drawing into dc: r the invalid area in window pixels, R the area the context
  // covers; target 0 window, 1 touch panel, 2 mobile display.
  void draw_page_background(ox::gdi::dc_t& dc, const RECT& r, const rectd_t& R, bool transform, int target);
  // Forgets the page kept from the last whole-window paint; every repaint request does.
  void drop_rendered_page();
  // How many paints drew the page rather than copying the kept one.
  std::uint64_t page_draw_count() const { return page_draws_; }

  // Input.
  LRESULT route_mouse(int slot, unsigned keys, int x, int y);
  bool route_key(int slot, unsigned key, long key_data);
  bool is_taken_over();
  bool is_link_active() const;
  void cancel_tool();
  bool hover(odb3::instance_t* instance, double x, double y, int tolerance);

  // Tools.
  void set_tool(const std::string& name);
  tool_t* current_tool() const { return current_tool_; }
  tool_t* captured_tool() const { return captured_tool_; }
  const std::string& current_tool_name() const { return tool_name_; }
  tool_t* find_tool(const std::string& name) const;

  odb3::instance_t* page_info() const { return page_info_; }
  odb3::instance_t* device() const { return device_; }
  bool tessin_page() const { return tessin_page_; }
  bool mobile_page() const { return mobile_page_; }
  std::int32_t device_page_index() const { return device_page_index_; }
  bool stretched_background() const { return stretched_background_; }
  bool vertical_bar_shown() const { return vbar_shown_; }
  bool horizontal_bar_shown() const { return hbar_shown_; }

  caret_abc* caret = nullptr;
  // Shared by the viewers of one container, and owned with it by each of them: a container may be
  // destroyed before its viewers. Null outside a container.
  std::shared_ptr<viewer_t*> pressed_viewer_slot;
  // Set while the mobile-display handler feeds a device touch in as a mouse message.
  std::int32_t device_input = 0;
  odb3::instance_t* link_indicator = nullptr;
  // The handlers clear and set these flags on attach; while set, focus and repaints go to them.
  bool tessin_page_flag_set(bool on) { return tessin_page_ = on; }
  bool mobile_page_flag_set(bool on) { return mobile_page_ = on; }
  bool selection_changed_flag() const { return selection_changed_; }
  // The windows of the floating containers opened over this viewer, in their stacking order;
  // viewers that open none have none.
  virtual std::vector<HWND> child_container_windows() { return {}; }
  void set_selection_changed_flag(bool on) { selection_changed_ = on; }

private:
  LRESULT scroll(int bar, unsigned code);
  void paint_connected_notice();
  void paint_page(HDC dc, const RECT& r);
  bool copy_rendered_page(HDC dc, const RECT& r);
  RECT rendered_area(const RECT& client, bool scrolling);
  void render_page(const RECT& area, const RECT& r);
  int paint_margin() const;
  void set_title_from_page();
  bool device_connected();
  void draw_wire(ox::gdi::dc_t& dc, graphic_t* graphic, int target, bool straight, int default_width);
  void draw_object(ox::gdi::dc_t& dc, graphic_t* graphic, int pass, int target);

  // Set while the viewer shows its page's title as its window text: that display is no edit of
  // the title.
  bool showing_title_ = false;
  bool tessin_page_ = false;
  bool mobile_page_ = false;
  // The kind of the page's device, kept whatever the flags become: 1 touch panel, 2 mobile display.
  int device_kind_ = 0;
  bool selection_changed_ = false;
  double zoom_ = 1.0;
  bool scroll_update_running_ = false;
  bool stretched_background_ = false;
  bool vbar_shown_ = false;
  bool hbar_shown_ = false;
  std::int32_t device_page_index_ = -1;
  odb3::instance_t* page_info_;
  odb3::instance_t* device_ = nullptr;
  std::map<std::string, std::unique_ptr<tool_t>> tools_;
  std::string tool_name_;
  tool_t* current_tool_ = nullptr;
  tool_t* captured_tool_ = nullptr;
  std::uint64_t sequence_;
  std::unique_ptr<detail::page_info_watch_t> page_watch_;
  std::unique_ptr<detail::rendered_page_t> rendered_;
  std::uint64_t page_draws_ = 0;
};

// Every live viewer, in the order of creation.
std::vector<viewer_t*> all_viewers();
// The viewer that last got the focus, or null.
viewer_t* active_viewer();
// The first viewer (by creation) that shows the page.
viewer_t* find_viewer_of_page(odb3::instance_t* page);
// The last viewer met walking up the viewer's parent windows; the viewer itself when none of its
// ancestors is a viewer.
viewer_t* get_outermost_viewer(viewer_t* viewer);
// Sends WM_NCACTIVATE to the window's siblings: true to the window itself, false to the others.
void set_sibling_nc_active(HWND window);
// For a viewer nested in another: activates and raises its nearest ancestor with a window menu
// (the floating container), then restacks the viewer's own child containers without activation.
void bring_viewer_to_front(viewer_t* viewer);
// The title as a window shows it: every character but the control characters (C0, DEL and C1),
// in any language; each run of control characters becomes one blank.
std::string printable_title(const std::string& title);

// Tells the selection watchers, when the scope ends, if the viewer's selection changed.
class selection_notifier_t {
public:
  explicit selection_notifier_t(viewer_t* viewer) : viewer_(viewer) {}
  ~selection_notifier_t();
  selection_notifier_t(const selection_notifier_t&) = delete;
  selection_notifier_t& operator=(const selection_notifier_t&) = delete;

private:
  viewer_t* viewer_;
};

// SetCursor, or the null cursor when the environment's "hide_cursors" is "true".
void set_cursor(HCURSOR cursor);

// The viewer forms of the page functions.
bool page_in_lower_pane(viewer_t* viewer);
void set_page_in_lower_pane(viewer_t* viewer, bool value);
void move_page_before(viewer_t* viewer, viewer_t* target);

// Arrow heads and wire paths, shared with the device renderers.
ox::gdi::point_list_t make_arrow_head(const pointd_t& tip, const pointd_t& a, const pointd_t& b, double size, bool curved);
void draw_wire_path(ox::gdi::dc_t& dc, const ox::gdi::point_list_t& points, bool straight);
void draw_arrow_heads(ox::gdi::dc_t& dc, const ox::gdi::point_list_t& first, const ox::gdi::point_list_t& second);

}  // namespace doc
