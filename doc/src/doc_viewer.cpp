// The page viewer's core: construction, the viewer set, settings, colours, coordinates, scrolling,
// page DCs, operations, selection, titles and repaint requests.
#include "doc/viewer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "app/settings.h"
#include "doc/defs.h"
#include "doc/graphic_object.h"
#include "doc/pages.h"
#include "doc/tool.h"
#include "doc_viewer_internal.h"
#include "lwin/colour.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "plat/gdi.h"

namespace doc {

// ---- colours --------------------------------------------------------------------------------

void colorref_to_rgb(COLORREF color, double& red, double& green, double& blue) {
  // A COLORREF keeps red in its lowest byte, then green, then blue. Each byte is scaled to 0 to 1,
  // so 255 gives 1.0.
  red = (color & 0xFF) / 255.0;
  green = ((color >> 8) & 0xFF) / 255.0;
  blue = ((color >> 16) & 0xFF) / 255.0;
}

rgb_hsv_t::rgb_hsv_t(COLORREF color) {
  colorref_to_rgb(color, red, green, blue);
  const lwin::hsv_t hsv = lwin::rgb_to_hsv(red, green, blue);
  hue = hsv.hue;
  saturation = hsv.saturation;
  value = hsv.value;
}

bool is_dark_color(COLORREF color) {
  // Weighs the channels by how bright they look: pure green gives 0.59 and is not dark, while pure
  // red at 0.30 and pure blue at 0.11 are.
  const double sum = 0.30 * (color & 0xFF) + 0.59 * ((color >> 8) & 0xFF) + 0.11 * ((color >> 16) & 0xFF);
  return sum / 255 < 0.5;
}

COLORREF adjust_color_value(COLORREF color, double change) { return lwin::color_t(color).adjust_value(change); }

// ---- settings -------------------------------------------------------------------------------

namespace {

bool personality_bool(const char* name, bool fallback) { return app::personality.items().get_bool(name, fallback); }

// A snapshot of the personality values, taken when the object is built. Code reading through it
// does not see later changes to those settings.
struct cached_settings_t {
  bool scroll_bars = personality_bool("provide_scroll_bars_where_necessary", true);
  // Indexed by the target number of skip_drawing_selection_rectangle. Unless set otherwise, the
  // rectangle is drawn for target 0 and skipped for 1 and 2.
  bool skip[3] = {personality_bool("skip_drawing_selection_rectangle", false),
                  personality_bool("tessin_skip_drawing_selection_rectangle", true),
                  personality_bool("mobile_display_skip_drawing_selection_rectangle", true)};
  bool marquee = personality_bool("enable_marquee_selection", true);
  bool straight_wires = app::personality.section("graphics").get_bool("straight_wires", true);
  int wire_width = app::personality.section("graphics").get_int("wire_width", 1);
};

}  // namespace

namespace detail {

const cached_settings_t& settings() {
  // Built on the first call, not at program start, so the settings are not read during static
  // initialization.
  static const cached_settings_t cached;
  return cached;
}
bool straight_wires() { return settings().straight_wires; }
int wire_width() { return settings().wire_width; }

}  // namespace detail

// Read anew on each call, unlike the cached settings, so a changed preference takes effect at
// once. The minimum of 1 keeps snap_value from dividing by zero.
int snap_spacing() { return std::max(1, app::preferences.section("graphics").get_int("snap", 3)); }
int grid_spacing() { return std::max(1, app::preferences.section("graphics").get_int("grid", 12)); }
bool scroll_bars_where_necessary() { return detail::settings().scroll_bars; }
bool skip_drawing_selection_rectangle(int target) {
  // A target outside 0 to 2 is answered with false and does not reach the array.
  return target >= 0 && target <= 2 && detail::settings().skip[target];
}
bool marquee_selection_enabled() { return detail::settings().marquee; }

double clamp_zoom(double zoom) {
  // The test is negated because every comparison with NaN is false.
  if (!(zoom >= 0.125)) return 0.125;  // NaN too
  return zoom > 8 ? 8 : zoom;
}

void round_point(const pointd_t& point, int& x, int& y) {
  x = saturate_int(point.x + 0.5);
  y = saturate_int(point.y + 0.5);
}

namespace {

// Rounds to the nearest multiple of s, halves upwards. With s 3, 4 gives 3, 4.5 gives 6 and -4
// gives -3; floor keeps the steps even across zero, where a cast to int would not.
double snap_value(double v, int s) { return s * std::floor(v / s + 0.5); }

}  // namespace

rectd_t snap_to_grid(const rectd_t& r) {
  const int s = snap_spacing();
  // Each edge is snapped by itself, so the size can change: with spacing 3, a rectangle from 4 to
  // 5 becomes 3 to 6.
  return {snap_value(r.left, s), snap_value(r.top, s), snap_value(r.right, s), snap_value(r.bottom, s)};
}

// ---- page background --------------------------------------------------------------------------

page_background_t::page_background_t(odb3::instance_t* page) : instance(page) {
  // Without a page, or for a member the page lacks, the fields keep their initial values.
  if (!page) return;
  if (page->has_member("color_rgb")) color = static_cast<COLORREF>(page->get_int("color_rgb"));
  if (page->has_member("image")) image = page->get_string("image");
  if (page->has_member("on_paint")) draw_function = page->get_string("on_paint");
  if (page->has_member("draw_style")) draw_style = page->get_int("draw_style");
}

// Writes the fields back as one operation, so they are undone together. Members the page does not
// have are left out. If a write or the commit throws, the operation is aborted, and no exception
// reaches the caller.
void page_background_t::store() {
  if (!instance) return;
  odb3::context_t* context = instance->get_context();
  // The outer try covers begin_operation, where there is nothing to abort yet, and a failure of
  // the abort itself.
  try {
    context->begin_operation("Set Window Properties");
    try {
      if (instance->has_member("color_rgb")) instance->set("color_rgb", odb3::value_t(static_cast<std::int32_t>(color)));
      if (instance->has_member("image")) instance->set("image", odb3::value_t(image));
      if (instance->has_member("on_paint")) instance->set("on_paint", odb3::value_t(draw_function));
      if (instance->has_member("draw_style")) instance->set("draw_style", odb3::value_t(draw_style));
      context->commit_operation();
    } catch (...) {
      context->abort_operation();
    }
  } catch (...) {
  }
}

// ---- device seams -----------------------------------------------------------------------------

namespace {

// Null until a handler is registered; each use in the viewer tests it first.
device_handlers_if* handlers = nullptr;
// A touch panel's screen in page units, inclusive: 320 by 240 pixels.
constexpr rectd_t touch_panel_screen{0, 0, 319, 239};

// Viewers by creation number.
std::map<std::uint64_t, viewer_t*>& viewer_set() {
  // Created on first use, so it does not depend on the order in which static objects are built.
  // The ascending key makes loops run in creation order.
  static std::map<std::uint64_t, viewer_t*> set;
  return set;
}
// Raised before use, so the first viewer gets 1, and a number is not given out again when a viewer
// goes.
std::uint64_t next_sequence = 0;
viewer_t* active = nullptr;

}  // namespace

void set_device_handlers(device_handlers_if* h) { handlers = h; }
device_handlers_if* device_handlers() { return handlers; }

std::vector<viewer_t*> all_viewers() {
  std::vector<viewer_t*> out;
  // The result is a copy, so viewers opened or closed later do not change it. A pointer in it is
  // valid only as long as its viewer lives.
  for (const auto& [sequence, viewer] : viewer_set()) out.push_back(viewer);
  return out;
}

viewer_t* active_viewer() { return active; }
void detail::set_active_viewer(viewer_t* viewer) { active = viewer; }

viewer_t* find_viewer_of_page(odb3::instance_t* page) {
  // If several viewers show the page, the one created first is returned.
  for (const auto& [sequence, viewer] : viewer_set())
    if (viewer->root() == page) return viewer;
  return nullptr;
}

// Replaces each run of control characters by one space, so a tab, carriage return and line feed
// between two words become a single space.
std::string printable_title(const std::string& title) {
  std::string out;
  bool in_run = false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto c = static_cast<unsigned char>(title[i]);
    // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = c == 0xC2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(title[i + 1]) <= 0x9F;
    // Other bytes from 0x80 up pass through unchanged, which keeps multi-byte UTF-8 characters
    // whole.
    if (c >= 0x20 && c != 0x7F && !c1) {
      out += title[i];
      in_run = false;
      continue;
    }
    // Skips the second byte of the pair, which would otherwise be copied alone as broken UTF-8.
    if (c1) ++i;
    if (!in_run) out += ' ';
    in_run = true;
  }
  return out;
}

// ---- construction -----------------------------------------------------------------------------

namespace {

// A proxy stands for another page, held in its page member; any other instance, or null, is
// returned as it is. For a proxy, root() and page_info_ therefore differ.
odb3::instance_t* shown_page(odb3::instance_t* page_info) {
  if (page_info && page_info->is_kind_of(page_proxy_base::class_name) && page_info->has_member("page"))
    return page_info->get_instance("page");
  return page_info;
}

}  // namespace

// Finds the device the page belongs to, registers the viewer, then builds one tool per toolbox
// entry. The graphic manager works on the page behind a proxy, while title, parent and index are
// read from page_info itself.
viewer_t::viewer_t(odb3::context_t* context, odb3::instance_t* page_info)
    : win::command_window_t<win::window_t>(true),
      graphic_manager_t(context, shown_page(page_info)),
      page_info_(page_info),
      sequence_(++next_sequence) {
  if (page_info && page_info->has_member("parent")) {
    odb3::instance_t* parent = page_info->get_instance("parent");
    // The class name must be exactly "device"; a page with another kind of parent has no device.
    if (parent && parent->get_class_name() == "device") device_ = parent;
  }
  if (device_) {
    const std::string dtid = device_->has_member("dtid") ? device_->get_string("dtid") : std::string();
    if (dtid == "oxcman tessin") device_kind_ = 1;
    if (dtid == "oxcman mobile_display") device_kind_ = 2;
    tessin_page_ = device_kind_ == 1;
    mobile_page_ = device_kind_ == 2;
    // Only pages of the two known device kinds have their index read.
    if ((tessin_page_ || mobile_page_) && page_info->has_member("index"))
      device_page_index_ = page_info->get_int("index");
  }
  viewer_set()[sequence_] = this;
  try {
    for (const auto& [name, type] : toolbox()) tools_[name].reset(tool_factory::create(type, this, true));
  } catch (...) {
    // A constructor that throws does not run the destructor, so the entry must be taken out here
    // or the set would keep a pointer to a dead viewer.
    tools_.clear();
    viewer_set().erase(sequence_);
    throw;
  }
  // Must follow the loop, as the tools have to exist before one can be made current.
  set_tool(doc::current_tool_name());
  // A proxy is not the root the graphic manager was built on, so it gets a watch of its own.
  if (page_info_ && page_info_ != root()) page_watch_ = std::make_unique<detail::page_info_watch_t>(this);
}

viewer_t::~viewer_t() {
  // The device handlers are told first, while the viewer is still whole.
  if (handlers && device_) {
    if (device_kind_ == 1) handlers->tessin_detach(device_, this);
    if (device_kind_ == 2) handlers->mobile_detach(device_, this);
  }
  if (active == this) active = nullptr;
  if (pressed_viewer_slot && *pressed_viewer_slot == this) *pressed_viewer_slot = nullptr;
  // The shared pointers and the set are cleared before the members go, so that lookups no longer
  // find this viewer during the teardown.
  viewer_set().erase(sequence_);
  page_watch_.reset();
  // These refer to tools that tools_ owns and are cleared before it frees them.
  current_tool_ = captured_tool_ = nullptr;
  caret = nullptr;
  tools_.clear();
}

void viewer_t::get_window_class(WNDCLASSEXA& wc) {
  win::command_window_t<win::window_t>::get_window_class(wc);
  // With no class cursor, Windows does not put one back on each mouse move over the cursor a tool
  // has set.
  wc.hCursor = nullptr;
  // With no class brush, the default erase does not fill the window before painting.
  wc.hbrBackground = nullptr;
  // Without this style Windows sends no double-click messages to the window.
  wc.style |= CS_DBLCLKS;
}

LRESULT viewer_t::on_create(tagCREATESTRUCTA* create) {
  const LRESULT r = win::command_window_t<win::window_t>::on_create(create);
  set_title_from_page();
  ShowScrollBar(hwnd_, SB_BOTH, FALSE);
  return r;
}

void viewer_t::set_title_from_page() {
  if (!page_info_ || !page_info_->has_member("title")) return;
  const bool was_showing = showing_title_;
  // Setting the text comes back through on_set_text. Without the flag, a title shown in its
  // printable form would differ from the stored one and be written back as an edit.
  showing_title_ = true;
  try {
    set_text(printable_title(page_info_->get_string("title")));
  } catch (...) {
    // The former value is restored, not simply false, so a nested call does not end the outer
    // call's protection.
    showing_title_ = was_showing;
    throw;
  }
  showing_title_ = was_showing;
}

// A text set from outside (the tab's editor) is a new title; the viewer's own display of the
// title is not, nor is it while an undo or redo shows a title it brought back.
LRESULT viewer_t::on_set_text(char const* text) {
  if (!showing_title_ && page_info_ && page_info_->has_member("title") && text &&
      page_info_->get_string("title") != text) {
    odb3::context_t* db = context();
    db->begin_operation("change page title");
    try {
      page_info_->set("title", odb3::value_t(std::string(text)));
      db->commit_operation();
    } catch (...) {
      db->abort_operation();
      throw;
    }
  }
  // Lets the window take the text. If the database change fails, the exception leaves before this
  // and the window keeps its old text.
  return default_handler();
}

rectd_t viewer_t::page_extent() {
  rectd_t extent = get_extent();
  std::optional<rectd_t> screen;  // inclusive bounds, as the handlers give them
  if (device_kind_ == 1) screen = touch_panel_screen;
  if (device_kind_ == 2 && handlers && device_) screen = handlers->mobile_screen_rect(device_);
  // Without a handler for the device there are no bounds (NaN): the graphics alone.
  if (screen && screen->right >= 0 && screen->bottom >= 0) {
    // The bounds are inclusive, so a right edge of 319 means a width of 320. The extent is only
    // widened, and graphics beyond the screen still count.
    extent.right = std::max(extent.right, screen->right + 1);
    extent.bottom = std::max(extent.bottom, screen->bottom + 1);
  }
  return extent;
}

void viewer_t::get_content_rect(RECT& rect) {
  const rectd_t extent = page_extent();
  rect = {saturate_int(extent.left), saturate_int(extent.top), saturate_int(extent.right), saturate_int(extent.bottom)};
  // If either side is zero, both are replaced, so an empty page still gets a usable window of 160
  // by 96.
  if (rect.right - rect.left == 0 || rect.bottom - rect.top == 0) {
    rect.right = rect.left + 160;
    rect.bottom = rect.top + 96;
  }
  // Grows the content rectangle to the outer window size by the window's present styles; FALSE
  // means there is no menu.
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
}

// ---- database changes -------------------------------------------------------------------------

void viewer_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  if (instance && instance == link_indicator) {
    detail::drop_page_cache(this);
    InvalidateRect(hwnd_, nullptr, TRUE);
    // Paints at once instead of waiting for the message queue to run dry.
    UpdateWindow(hwnd_);
  }
  if (instance && instance == page_info_) {
    if (members.count("title")) {
      set_title_from_page();
    } else if (members.count("color_rgb") || members.count("image") || members.count("on_paint") ||
               members.count("draw_style")) {
      detail::drop_page_cache(this);
      InvalidateRect(hwnd_, nullptr, TRUE);
    }
  }
  // The graphic manager gets every change, including those handled above.
  graphic_manager_t::update(instance, members);
}

void viewer_t::instance_removed(odb3::instance_t* instance) {
  if (instance && instance == root()) {
    // The base must be told first, because destroying the window may end this object; nothing may
    // touch the viewer after DestroyWindow.
    graphic_manager_t::instance_removed(instance);
    if (hwnd_) DestroyWindow(hwnd_);
    return;
  }
  graphic_manager_t::instance_removed(instance);
}

void viewer_t::layers_changed() {
  // Marked before the repaint is asked for, so the next paint starts from the new layer state.
  mark_stale();
  invalidate_all();
}

// Takes a rectangle in page units. The device is told about it even if this viewer has no window,
// but only if the rectangle touches the device's screen.
void viewer_t::invalidate_rect(const rectd_t& rect) {
  detail::drop_page_cache(this);
  if (handlers && device_) {
    if (tessin_page_ && rect.overlaps(touch_panel_screen)) handlers->tessin_invalidate(device_, this, &rect);
    if (mobile_page_ && rect.overlaps(handlers->mobile_screen_rect(device_)))
      handlers->mobile_invalidate(device_, this, &rect);
  }
  if (!hwnd_) return;
  const rectd_t w = page_to_window_rect(rect);
  // Limits the edges to what a RECT can hold, as a large page area at a close zoom can exceed the
  // range of int.
  const RECT r{saturate_int(w.left), saturate_int(w.top), saturate_int(w.right), saturate_int(w.bottom)};
  InvalidateRect(hwnd_, &r, TRUE);
}

void viewer_t::invalidate_all() {
  detail::drop_page_cache(this);
  if (handlers && device_) {
    // A null rectangle stands for the whole page.
    if (tessin_page_) handlers->tessin_invalidate(device_, this, nullptr);
    else if (mobile_page_) handlers->mobile_invalidate(device_, this, nullptr);
  }
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---- selection ----------------------------------------------------------------------------------

std::vector<odb3::instance_t*> viewer_t::get_selection(bool sorted) {
  std::vector<odb3::instance_t*> out;
  if (!sorted) {
    for (graphic_t* g : selection()) out.push_back(g->instance);
    return out;
  }
  // Top to bottom, then left to right; equal positions keep selection order.
  std::vector<std::pair<std::pair<double, double>, odb3::instance_t*>> keyed;
  for (graphic_t* g : selection()) keyed.push_back({{g->bounds.top, g->bounds.left}, g->instance});
  // Compares the positions alone. The pair's own order would go on to the instance pointers and
  // break the stable order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

std::vector<odb3::instance_t*> viewer_t::hit_test_point(double x, double y) {
  graphic_list_t hits;
  // Names the base version, which takes a list and a point; the instances come back in the order
  // of its hits.
  graphic_manager_t::hit_test_point(hits, {x, y});
  std::vector<odb3::instance_t*> out;
  for (graphic_t* g : hits) out.push_back(g->instance);
  return out;
}

// ---- operations -----------------------------------------------------------------------------

void viewer_t::begin_operation(const std::string& name) { context()->begin_operation(name); }
void viewer_t::begin_untracked_operation(const std::string& name) { context()->begin_operation_without_undo(name); }
void viewer_t::dispatch_updates() { context()->dispatch_updates(); }
void viewer_t::commit_operation() { context()->commit_operation(); }
void viewer_t::commit_untracked_operation() { context()->commit_operation_without_undo(); }
void viewer_t::abort_operation() { context()->abort_operation(); }

pointd_t viewer_t::snap_point(const pointd_t& p) const {
  const int s = snap_spacing();
  // Uses the finer snap spacing, while grid_point uses the grid. With the defaults 3 and 12, a
  // coordinate of 7 snaps to 6 here and to 12 there.
  return {snap_value(p.x, s), snap_value(p.y, s)};
}

pointd_t viewer_t::grid_point(const pointd_t& p) const {
  const int s = grid_spacing();
  return {snap_value(p.x, s), snap_value(p.y, s)};
}

// ---- page functions, viewer forms -------------------------------------------------------------

bool page_in_lower_pane(viewer_t* viewer) { return viewer && page_in_lower_pane(viewer->page_info()); }
void set_page_in_lower_pane(viewer_t* viewer, bool value) {
  if (viewer) set_page_in_lower_pane(viewer->page_info(), value);
}
void move_page_before(viewer_t* viewer, viewer_t* target) {
  // A null viewer does nothing, while a null target is passed on as a null page.
  if (viewer) move_page_before(viewer->page_info(), target ? target->page_info() : nullptr);
}

}  // namespace doc
