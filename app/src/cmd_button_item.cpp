// The command button and the factory class "cmd::button_t".
#include "cmd/button_item.h"

#include "cmd/manager.h"
#include "win/command_window.h"
#include "win/factory.h"
#include "win/hover.h"

#include "gdi/hdc.h"
#include "ox/files.h"
#include "plat/gdi.h"

#include <filesystem>

namespace cmd {

namespace {

// Shared by all buttons and only ever counted up, separately from the ids the manager hands out.
int button_counter = button_item_t::first_id;

// Ternary raster operations of the disabled icon.
constexpr DWORD rop_psna = 3146538;     // P & ~S
constexpr DWORD rop_psdpxax = 12060490; // ((D ^ P) & S) ^ P: D where S is set, else P
constexpr DWORD rop_dsna = 2229030;     // D & ~S

// How far the mouse may move on the hover pop-up before it passes the move on.
constexpr int hover_tolerance = 3;

// Draws a one-pixel edge just inside r: the first colour up the left side and along the top, the
// second down the right side and back along the bottom. Swapping the colours turns a raised edge
// into a sunken one.
void frame_edges(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
  HPEN light = CreatePen(PS_SOLID, 1, top_left), dark = CreatePen(PS_SOLID, 1, bottom_right);
  HGDIOBJ old = SelectObject(dc, light);
  // The current position carries over between LineTo calls, even across the change of pen, so one
  // move is enough.
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, dark);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.left, r.bottom - 1);
  // A pen must not be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteObject(dark);
}

}  // namespace

int button_item_t::next_id() { return button_counter++; }

// Builds an embossed grey version by drawing on the bitmap copies that GetIconInfo hands out,
// leaving the given icon unchanged. Returns null for a null icon, one without a colour bitmap, or
// a failed call. The caller owns the result.
HICON button_item_t::make_disabled_icon(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return nullptr;
  HICON disabled = nullptr;
  BITMAP bm{};
  if (info.hbmMask && info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm)) {
    const int w = bm.bmWidth, h = bm.bmHeight;
    HDC colour = CreateCompatibleDC(nullptr), mask = CreateCompatibleDC(nullptr);
    HGDIOBJ old_colour = SelectObject(colour, info.hbmColor);
    HGDIOBJ old_mask = SelectObject(mask, info.hbmMask);
    // A monochrome source reads as black where clear and white where set.
    SetTextColor(colour, RGB(0, 0, 0));
    SetBkColor(colour, RGB(255, 255, 255));
    HGDIOBJ old_brush = SelectObject(colour, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    // The mask is clear where the icon is opaque, so this fills the icon's outline with the
    // highlight colour and blackens the rest.
    BitBlt(colour, 0, 0, w, h, mask, 0, 0, rop_psna);
    SelectObject(colour, GetSysColorBrush(COLOR_BTNSHADOW));
    // Reading the mask from (1, 1) moves the shadow-coloured shape one pixel up and left, which
    // leaves the highlight showing as a rim at the lower right.
    BitBlt(colour, 0, 0, w - 1, h - 1, mask, 1, 1, rop_psdpxax);
    SelectObject(colour, old_brush);
    // Blackens what the shifted shape put outside the icon's own outline; black under a set mask
    // bit leaves the background unchanged when the icon is drawn.
    BitBlt(colour, 0, 0, w, h, mask, 0, 0, rop_dsna);
    // Both bitmaps have to be out of their device contexts before an icon is made from them.
    SelectObject(colour, old_colour);
    SelectObject(mask, old_mask);
    DeleteDC(colour);
    DeleteDC(mask);
    ICONINFO made{TRUE, 0, 0, info.hbmMask, info.hbmColor};
    disabled = CreateIconIndirect(&made);
  }
  // GetIconInfo gives these bitmaps to the caller and CreateIconIndirect copies them, so they are
  // freed whether or not an icon was made.
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return disabled;
}

button_item_t::button_item_t(const std::string& text, const std::string& function, const args_t& args,
                             const std::string& icon_file)
    : item_t(text, function, args), window_t(true) {
  if (icon_file.empty()) return;
  // Size 0 without LR_DEFAULTSIZE keeps the icon's own size. A failed load gives null, for which
  // make_disabled_icon returns null too.
  icon_ = static_cast<HICON>(LoadImageA(nullptr, icon_file.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  disabled_icon_ = make_disabled_icon(icon_);
}

button_item_t::~button_item_t() {
  // The manager holds the button under its id until the window goes: it must not keep it after.
  manager_t& manager = get_manager();
  // The comparison spares another item that has since taken the id. The false keeps the manager
  // from deleting this object, whose destructor is already running.
  if (command_id_ > 0 && manager.get_item(command_id_) == this) manager.remove(command_id_, false);
  if (icon_) DestroyIcon(icon_);
  if (disabled_icon_) DestroyIcon(disabled_icon_);
}

// A change of state makes Windows send WM_ENABLE, and on_enable then repaints.
void button_item_t::enable(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }

void button_item_t::check(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  repaint();
}

const char* button_item_t::get_class_name() const { return "cmd::button_t"; }

void button_item_t::get_window_class(WNDCLASSEXA& wc) {
  window_t::get_window_class(wc);
  // Windows takes a system colour index plus one in place of a brush handle, so there is no brush
  // to free.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_ACTIVEBORDER + 1));
}

// Paints the checked pattern, then the icon, then the edge. The edge is sunken when checked, or
// when pressed with the mouse over it; raised when only pressed or only hot; otherwise absent.
LRESULT button_item_t::on_paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
  if (checked_) {
    static const WORD checkerboard[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    gdi::hdc_t holder(dc);
    gdi::pattern_brush_t brush(checkerboard);
    holder.select(brush);
    holder.set_bk_mode(TRANSPARENT);
    holder.set_bk_color(GetSysColor(COLOR_BTNHIGHLIGHT));
    holder.set_rop2(R2_MERGEPEN);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    holder.rectangle(client.left + 2, client.top + 2, client.right - 1, client.bottom - 1);
    SelectObject(dc, old_pen);
  }
  if (HICON shown = enabled ? icon_ : disabled_icon_) {
    ICONINFO info{};
    BITMAP bm{};
    // Asked only for the size. The bitmaps it creates belong to the caller, and without the
    // deletes each paint would leak them.
    if (GetIconInfo(shown, &info)) {
      if (info.hbmColor) GetObjectA(info.hbmColor, sizeof bm, &bm);
      if (info.hbmMask) DeleteObject(info.hbmMask);
      if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    // Centres the icon: a 16-pixel icon in a 24-pixel client area starts at (24 - 16) / 2 = 4.
    DrawIconEx(dc, (client.right - bm.bmWidth) / 2, (client.bottom - bm.bmHeight) / 2, shown, bm.bmWidth,
               bm.bmHeight, 0, nullptr, DI_NORMAL);
  }
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  if (checked_ || (enabled && pressed_ && hot_))
    frame_edges(dc, client, shadow, light);
  else if (enabled && (pressed_ || hot_))
    frame_edges(dc, client, light, shadow);
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT button_item_t::on_enable(bool) {
  repaint();
  return default_handler();
}

// Sets hot_ from a client point and tells whether it changed. While the button holds the capture,
// points outside arrive too, such as x = -5, and clear hot_.
bool button_item_t::update_hot(geo::api_point_t point) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const bool hot = point.x >= client.left && point.x <= client.right && point.y >= client.top &&
                   point.y <= client.bottom;
  const bool changed = hot != hot_;
  hot_ = hot;
  return changed;
}

LRESULT button_item_t::on_mouse_move(unsigned, geo::api_point_t point) {
  if (update_hot(point)) repaint();
  if (hot_) {
    // Windows ends hover tracking once it has reported a hover, so each move over the button asks
    // again.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, hwnd_, HOVER_DEFAULT};
    TrackMouseEvent(&track);
  }
  return 0;
}

LRESULT button_item_t::on_mouse_hover(unsigned, geo::api_point_t point) {
  if (!pressed_) {
    // With leave tracking cancelled, a pop-up appearing under the mouse does not cause a leave
    // message that would clear hot_.
    TRACKMOUSEEVENT cancel{sizeof(TRACKMOUSEEVENT), TME_CANCEL | TME_LEAVE, hwnd_, 0};
    TrackMouseEvent(&cancel);
    win::show_hover(hwnd_, POINT{point.x, point.y}, text, hover_tolerance);
  }
  return 0;
}

LRESULT button_item_t::on_mouse_leave() {
  hot_ = false;
  repaint();
  return 0;
}

LRESULT button_item_t::on_left_down(unsigned, geo::api_point_t point) {
  update_hot(point);
  // With the capture the button-up arrives here even when the mouse is released outside, so
  // pressed_ does not stay set.
  SetCapture(hwnd_);
  pressed_ = true;
  repaint();
  return 0;
}

LRESULT button_item_t::on_left_up(unsigned, geo::api_point_t point) {
  update_hot(point);
  ReleaseCapture();
  // Kept before pressed_ is cleared: the command runs only if the press began here and the release
  // is over the button, so dragging off cancels it.
  const bool was_pressed = pressed_;
  pressed_ = false;
  repaint();
  const int id = GetDlgCtrlID(hwnd_);
  // Runs last, when capture and pressed_ are settled; no member is touched after the command
  // returns.
  if (was_pressed && hot_ && id > 0) win::run_command(id, nullptr);
  return 0;
}

void button_item_t::on_idle() {
  if (!hwnd_ || !IsWindow(hwnd_)) return;
  const int id = GetDlgCtrlID(hwnd_);
  if (id < 1) return;
  // The handler is asked afresh at each idle call; a button whose id has no handler is disabled.
  if (win::command_handler_t* handler = win::find_command_handler(id, nullptr))
    handler->update_command(id, nullptr, 0);
  else
    EnableWindow(hwnd_, FALSE);
}

namespace {

win::window_t* create_button(win::window_spec_t* request) {
  auto text = [request](const char* name) {
    auto it = request->attributes.find(name);
    return it == request->attributes.end() ? std::string() : it->second;
  };
  // The same id goes to the window, the button and the manager. Clicks and idle updates read it
  // from the window while the destructor looks it up in the manager, so the three must agree.
  const int id = button_item_t::next_id();
  request->style = WS_CHILD;
  // For a child window the menu field carries the control id, which GetDlgCtrlID returns later.
  request->menu = reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id));
  // A layout names its icons as it names every file: relative to the program folder.
  std::string icon = text("icon");
  if (!icon.empty() && !std::filesystem::path(icon).is_absolute()) icon = ox::module_folder() + icon;
  auto* button = new button_item_t(text("text"), text("function"), request->attributes, icon);
  button->set_command_id(id);
  // Accelerator 0 enters the button without binding a key.
  get_manager().insert(id, button, 0);
  return button;
}

// Exists for its constructor's effect: it registers create_button under the class name during
// static initialisation.
const win::factory_registrar_t button_registrar("cmd::button_t", &create_button);

}  // namespace

}  // namespace cmd
