// The toolbar: a row (or, when wrapping, rows) of buttons with images from image lists, the
// standard images or added bitmaps, and optional texts; push, check and check-group buttons
// report WM_COMMAND to the parent, and button texts or the parent answer tooltips.
#include "commctrl_internal.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace plat::commctrl {

namespace {

// Width of a separator whose image field gives none.
constexpr int default_separator = 8;
constexpr int text_gap = 4;

// One button. The rectangle is filled in by layout() and is out of date after any change to
// widths, texts or visibility until layout() runs again; painting, hit testing and tooltips all
// read it.
struct button_t {
  // For a separator this is its width, not an image index.
  int image = -1;
  int id = 0;
  BYTE state = 0;
  BYTE style = 0;
  DWORD_PTR data = 0;
  std::string text;
  int cx = 0;  // width set with TBIF_SIZE (0: computed)
  RECT rect{};

  bool separator() const { return (style & BTNS_SEP) != 0; }
  bool enabled() const { return (state & TBSTATE_ENABLED) != 0; }
  bool hidden() const { return (state & TBSTATE_HIDDEN) != 0; }
};

// hot_item and pressed are positions in buttons, so they are reset whenever buttons are inserted
// or deleted. Of the image lists only own belongs to the toolbar; the other three are the caller's
// and are not destroyed here.
struct toolbar_t {
  std::vector<button_t> buttons;
  std::vector<std::string> strings;  // TB_ADDSTRINGA
  HIMAGELIST own = nullptr;          // images added with TB_ADDBITMAP
  HIMAGELIST normal = nullptr, hot = nullptr, disabled = nullptr;
  SIZE bitmap{16, 16};
  // A lower bound for the computed size, not an exact size.
  SIZE button{0, 0};  // TB_SETBUTTONSIZE; 0 follows the bitmap size
  DWORD ex_style = 0;
  HWND tooltip = nullptr;
  // True only for the tooltip created in WM_CREATE; one given with TB_SETTOOLTIPS is not destroyed
  // here.
  bool own_tooltip = false;
  std::vector<int> tool_ids;  // the tools this toolbar added to its tooltip
  HWND notify_to = nullptr;   // TB_SETPARENT
  int hot_item = -1;
  int pressed = -1;  // the button held down by the mouse
  // Whether the mouse is still over the pressed button. Dragging off raises the button, dragging
  // back lowers it again.
  bool pressed_inside = false;
  // Set while a WM_MOUSELEAVE is on request, so that each mouse move need not ask anew.
  bool tracking_leave = false;

  // A list from TB_SETIMAGELIST hides the images added with TB_ADDBITMAP; it does not merge with
  // them.
  HIMAGELIST images() const { return normal ? normal : own; }
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)); }

// The receiver of notifications and commands: the window from TB_SETPARENT if one is set, else the
// real parent.
HWND target(HWND hwnd, const toolbar_t& tb) { return tb.notify_to ? tb.notify_to : GetParent(hwnd); }

// Fills in the header and returns the receiver's answer, or 0 if there is no receiver. The header
// must be the first member of a larger structure, as the receiver casts its address back.
LRESULT notify_target(HWND hwnd, const toolbar_t& tb, NMHDR& h, UINT code) {
  h.hwndFrom = hwnd;
  h.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  h.code = code;
  HWND to = target(hwnd, tb);
  return to ? SendMessageA(to, WM_NOTIFY, h.idFrom, reinterpret_cast<LPARAM>(&h)) : 0;
}

// Finds the first button with this command id, so of several sharing an id only the first can be
// reached this way. Separators are searched too.
int index_of(const toolbar_t& tb, WPARAM id) {
  for (std::size_t i = 0; i < tb.buttons.size(); ++i)
    if (tb.buttons[i].id == static_cast<int>(id)) return static_cast<int>(i);
  return -1;
}
button_t* by_id(toolbar_t& tb, WPARAM id) {
  int i = index_of(tb, id);
  return i < 0 ? nullptr : &tb.buttons[static_cast<std::size_t>(i)];
}

// With TBSTYLE_EX_MIXEDBUTTONS only buttons marked BTNS_SHOWTEXT show their text; the text of the
// others then serves as their tip.
bool text_shown(const toolbar_t& tb, const button_t& b) {
  return !b.text.empty() && (!(tb.ex_style & TBSTYLE_EX_MIXEDBUTTONS) || (b.style & BTNS_SHOWTEXT));
}

bool any_text_shown(const toolbar_t& tb) {
  return std::any_of(tb.buttons.begin(), tb.buttons.end(), [&](const button_t& b) { return text_shown(tb, b); });
}

SIZE text_size(HWND hwnd, const std::string& text) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE s{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return s;
}

// One height for all buttons, so rows stay even: a 16-pixel image gives 22. Text below the image
// adds a line as soon as a single button shows text; in list style the text stands beside the
// image and adds nothing.
int button_height(HWND hwnd, const toolbar_t& tb) {
  int h = tb.bitmap.cy + 6;
  // "Ag" has both a tall letter and a descender, and stands for the height of any text.
  if (!(style_of(hwnd) & TBSTYLE_LIST) && any_text_shown(tb)) h += text_size(hwnd, "Ag").cy + 2;
  return std::max<int>(h, tb.button.cy);
}

int button_width(HWND hwnd, const toolbar_t& tb, const button_t& b) {
  // A separator carries its width in the image field; 0 or less means the default of 8.
  if (b.separator()) return b.image > 0 ? b.image : default_separator;
  if (b.cx > 0) return b.cx;
  int w = tb.bitmap.cx + 7;
  if (text_shown(tb, b)) {
    int tw = text_size(hwnd, b.text).cx;
    // With a 16-pixel image the base is 23. A text 30 wide gives 23 + 30 + 4 = 57 in list style,
    // where it stands beside the image, and max(23, 38) = 38 where it stands below.
    w = style_of(hwnd) & TBSTYLE_LIST ? w + tw + text_gap : std::max(w, tw + 8);
  }
  // BTNS_AUTOSIZE lets a button be narrower than the common width from TB_SETBUTTONSIZE.
  return b.style & BTNS_AUTOSIZE ? w : std::max<int>(w, tb.button.cx);
}

// Replaces the toolbar's tools with one per visible button, its id the button's command id. Runs
// at the end of each layout, when the rectangles are fresh.
void sync_tools(HWND hwnd, toolbar_t& tb) {
  if (!tb.tooltip || !IsWindow(tb.tooltip)) return;
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd;
  // Deletes by the remembered ids and not by the current buttons, which may have lost or renamed
  // some since. Tools that others put into a shared tooltip under other ids stay.
  for (int id : tb.tool_ids) {
    ti.uId = static_cast<UINT_PTR>(id);
    SendMessageA(tb.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
  tb.tool_ids.clear();
  for (const button_t& b : tb.buttons) {
    if (b.separator() || b.hidden()) continue;
    ti.uId = static_cast<UINT_PTR>(b.id);
    ti.rect = b.rect;
    ti.lpszText = LPSTR_TEXTCALLBACKA;
    // Remember only the tools that were really added, since only these are to be deleted later.
    if (SendMessageA(tb.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti))) tb.tool_ids.push_back(b.id);
  }
}

// Gives each button its rectangle from left to right, then brings the tooltip and the screen up to
// date. Anything that changes a button's size, place or visibility must end here.
void layout(HWND hwnd, toolbar_t& tb) {
  RECT c;
  GetClientRect(hwnd, &c);
  const bool wrap = style_of(hwnd) & TBSTYLE_WRAPABLE;
  // Leaves room for the two divider lines that paint() draws at y 0 and 1.
  const int top = style_of(hwnd) & CCS_NODIVIDER ? 0 : 2;
  const int h = button_height(hwnd, tb);
  int x = 0, y = top;
  for (button_t& b : tb.buttons) {
    if (b.hidden()) {
      // An empty rectangle takes no room and adds nothing in extent().
      b.rect = RECT{};
      continue;
    }
    const int w = button_width(hwnd, tb, b);
    // In a client area 60 wide with buttons of 23, the third would end at 69 and so starts a new
    // row at y 2 + 22 = 24. With x > 0 a button wider than the window still gets a place instead
    // of an empty row before it, and a separator does not start a row by itself.
    if (wrap && x > 0 && x + w > c.right && !b.separator()) {
      x = 0;
      y += h;
    }
    b.rect = RECT{x, y, x + w, y + h};
    x += w;
    // TBSTATE_WRAP ends the row after this button, whether or not the toolbar has the wrapping
    // style.
    if (b.state & TBSTATE_WRAP) {
      x = 0;
      y += h;
    }
  }
  sync_tools(hwnd, tb);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Disabled buttons are found as well, so that they can have tips and right clicks; on_mouse()
// checks for enabled before it presses one. Separators and hidden buttons count as empty space.
int hit(const toolbar_t& tb, POINT pt) {
  for (std::size_t i = 0; i < tb.buttons.size(); ++i) {
    const button_t& b = tb.buttons[i];
    if (!b.separator() && !b.hidden() && pt.x >= b.rect.left && pt.x < b.rect.right && pt.y >= b.rect.top &&
        pt.y < b.rect.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// Checks or unchecks a button; checking one of a group unchecks the others of its run.
void set_checked(toolbar_t& tb, std::size_t index, bool on) {
  button_t& b = tb.buttons[index];
  if (!on) {
    b.state &= static_cast<BYTE>(~TBSTATE_CHECKED);
    return;
  }
  b.state |= TBSTATE_CHECKED;
  // BTNS_CHECKGROUP is made of two bits, so both must be present; a plain check button leaves its
  // neighbours alone.
  if ((b.style & BTNS_CHECKGROUP) != BTNS_CHECKGROUP) return;
  auto in_group = [&](std::size_t i) { return (tb.buttons[i].style & BTNS_GROUP) && !tb.buttons[i].separator(); };
  // A group is an unbroken run of BTNS_GROUP buttons: a separator or a button without that bit
  // ends it. The test decrements i before the body uses it, so the walk ends at 0 without the
  // unsigned index wrapping round.
  for (std::size_t i = index; i-- > 0 && in_group(i);) tb.buttons[i].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
  for (std::size_t i = index + 1; i < tb.buttons.size() && in_group(i); ++i)
    tb.buttons[i].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
}

// Creates the list on first use, at the bitmap size valid then. From then on that size is fixed
// for its images, so code that changes the size first drops the list.
void ensure_own_list(toolbar_t& tb) {
  if (!tb.own) tb.own = ImageList_Create(tb.bitmap.cx, tb.bitmap.cy, ILC_COLOR32 | ILC_MASK, 16, 16);
}

// Appends images to the toolbar's own list and returns the index of the first new one, or -1 on
// failure. Buttons use this index in their image field.
LRESULT add_bitmap(HWND hwnd, toolbar_t& tb, const TBADDBITMAP* add) {
  if (!add) return -1;
  int first = -1;
  if (add->hInst == HINST_COMMCTRL) {
    if (add->nID != IDB_STD_SMALL_COLOR && add->nID != IDB_STD_LARGE_COLOR) return -1;
    const int size = add->nID == IDB_STD_LARGE_COLOR ? 24 : 16;
    // Only an empty list may take on the standard size, 16 or 24. Once it holds images, the
    // standard ones are made at the size already in use.
    if (!tb.own || ImageList_GetImageCount(tb.own) == 0) {
      if (tb.own) ImageList_Destroy(tb.own);
      tb.own = nullptr;
      tb.bitmap = SIZE{size, size};
    }
    ensure_own_list(tb);
    HBITMAP strip = standard_images(tb.bitmap.cy, RGB(255, 0, 255));
    // Magenta is both the background asked of standard_images() and the mask colour, so it turns
    // transparent. The list copies the pixels, so the strip can be deleted next.
    first = ImageList_AddMasked(tb.own, strip, RGB(255, 0, 255));
    DeleteObject(strip);
  } else if (!add->hInst) {
    ensure_own_list(tb);
    // With no module given, nID is a bitmap handle. The list copies it, and the bitmap stays the
    // caller's.
    first = ImageList_Add(tb.own, reinterpret_cast<HBITMAP>(add->nID), nullptr);
  }
  if (first >= 0) layout(hwnd, tb);
  return first;
}

// A string field has three readings: negative means no text, a value up to 0xFFFF is an index into
// the texts from TB_ADDSTRINGA, and anything larger is a pointer to a text. An unknown index gives
// an empty text.
std::string string_of(const toolbar_t& tb, INT_PTR s) {
  if (s < 0) return {};
  if (static_cast<std::uintptr_t>(s) > 0xFFFF) return reinterpret_cast<LPCSTR>(s);
  return static_cast<std::size_t>(s) < tb.strings.size() ? tb.strings[static_cast<std::size_t>(s)] : std::string{};
}

bool insert(HWND hwnd, toolbar_t& tb, std::size_t at, const TBBUTTON* in, std::size_t count) {
  if (!in) return false;
  // A position past the end appends.
  at = std::min(at, tb.buttons.size());
  for (std::size_t i = 0; i < count; ++i) {
    button_t b;
    b.image = in[i].iBitmap;
    b.id = in[i].idCommand;
    b.state = in[i].fsState;
    b.style = in[i].fsStyle;
    b.data = in[i].dwData;
    b.text = string_of(tb, in[i].iString);
    // Adding i keeps the new buttons in the order of the caller's array: two buttons inserted at 3
    // land at 3 and 4.
    tb.buttons.insert(tb.buttons.begin() + static_cast<std::ptrdiff_t>(at + i), std::move(b));
  }
  // Positions have shifted, so the old indices could now name other buttons.
  tb.hot_item = tb.pressed = -1;
  layout(hwnd, tb);
  return true;
}

// New texts go after those already there, so indices handed out earlier stay valid. A null list
// adds nothing.
void add_strings(toolbar_t& tb, LPCSTR list) {
  // a list of texts, each ended by '\0', the whole ended by an empty text
  for (LPCSTR p = list; p && *p; p += std::char_traits<char>::length(p) + 1) tb.strings.emplace_back(p);
}

// A dim, embossed form of an image: its dark pixels in the shadow colour over a highlight.
void draw_disabled(HDC dc, HIMAGELIST list, int index, int x, int y, SIZE size) {
  HDC screen = GetDC(nullptr);
  // Made compatible with the screen and not with the new memory DC, whose initial bitmap is
  // monochrome and would lead to a monochrome scratch.
  HBITMAP scratch = CreateCompatibleBitmap(screen, size.cx, size.cy);
  ReleaseDC(nullptr, screen);
  HDC sdc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(sdc, scratch);
  RECT all{0, 0, size.cx, size.cy};
  // The face colour marks the places the image leaves transparent; the test below compares against
  // it.
  FillRect(sdc, &all, GetSysColorBrush(COLOR_BTNFACE));
  ImageList_Draw(list, index, sdc, 0, 0, ILD_TRANSPARENT);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  std::vector<bool> ink(static_cast<std::size_t>(size.cx * size.cy));
  for (int j = 0; j < size.cy; ++j)
    for (int i = 0; i < size.cx; ++i) {
      COLORREF p = GetPixel(sdc, i, j);
      // Weighted brightness from 0 to 255. Pure red gives 76 and counts as ink, pure yellow gives
      // 226 and is left out.
      int lum = (GetRValue(p) * 30 + GetGValue(p) * 59 + GetBValue(p) * 11) / 100;
      ink[static_cast<std::size_t>(j * size.cx + i)] = p != face && lum < 192;
    }
  // The scratch bitmap must be out of the DC before it can be deleted.
  SelectObject(sdc, old);
  DeleteDC(sdc);
  DeleteObject(scratch);
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  // The whole highlight goes first, one pixel right and down, and the shadow over it in a second
  // pass. In a single pass the highlight of one pixel would cover the shadow of a later neighbour,
  // or the reverse, depending on the order.
  for (int j = 0; j < size.cy; ++j)
    for (int i = 0; i < size.cx; ++i)
      if (ink[static_cast<std::size_t>(j * size.cx + i)]) SetPixel(dc, x + i + 1, y + j + 1, light);
  for (int j = 0; j < size.cy; ++j)
    for (int i = 0; i < size.cx; ++i)
      if (ink[static_cast<std::size_t>(j * size.cx + i)]) SetPixel(dc, x + i, y + j, shadow);
}

// Draws one button from its laid-out rectangle: edge, image, then text. The state is read only, so
// a change of look needs just an invalidation.
void paint_button(HWND hwnd, HDC dc, const toolbar_t& tb, std::size_t index) {
  const button_t& b = tb.buttons[index];
  const DWORD style = style_of(hwnd);
  const bool flat = style & TBSTYLE_FLAT;
  RECT r = b.rect;
  if (b.separator()) {
    // Separators are visible only in a flat toolbar, as a two-colour groove in the middle;
    // otherwise they are a plain gap.
    if (flat) {
      const int mid = (r.left + r.right) / 2;
      fill(dc, RECT{mid - 1, r.top + 2, mid, r.bottom - 2}, COLOR_BTNSHADOW);
      fill(dc, RECT{mid, r.top + 2, mid + 1, r.bottom - 2}, COLOR_BTNHIGHLIGHT);
    }
    return;
  }
  const bool enabled = b.enabled();
  // Down either by the caller through TBSTATE_PRESSED or by the mouse, and by the mouse only while
  // it is over the button.
  const bool down = (b.state & TBSTATE_PRESSED) || (static_cast<int>(index) == tb.pressed && tb.pressed_inside);
  const bool checked = b.state & TBSTATE_CHECKED;
  const bool hot = enabled && static_cast<int>(index) == tb.hot_item;
  if (checked && !down) fill(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DLIGHT);
  // A flat toolbar shows a raised edge only under the mouse; a pressed or checked button is sunken
  // in both styles.
  if (down || checked) draw_edge(dc, r, true);
  else if (!flat || hot) draw_edge(dc, r, false);

  // Image and text move one pixel right and down with the sunken edge, so the whole face seems
  // pressed.
  const int shift = down || checked ? 1 : 0;
  const bool list_style = style & TBSTYLE_LIST;
  // An image index outside the list draws nothing, but the text keeps the place it would have
  // beside or below an image.
  const bool has_image = b.image >= 0 && tb.images() && b.image < ImageList_GetImageCount(tb.images());
  // In list style the image sits at the left and is centred by height; otherwise it is centred by
  // width, 3 pixels from the top. A button 38 wide puts a 16-pixel image 11 pixels in.
  int ix = list_style ? r.left + 3 : r.left + (r.right - r.left - tb.bitmap.cx) / 2;
  int iy = list_style ? r.top + (r.bottom - r.top - tb.bitmap.cy) / 2 : r.top + 3;
  ix += shift;
  iy += shift;
  if (has_image) {
    // The hot and disabled lists may hold fewer images than the normal one, so each is checked by
    // its own count before use. A missing disabled image falls back to the embossed form, a
    // missing hot one to the normal image.
    if (!enabled && tb.disabled && b.image < ImageList_GetImageCount(tb.disabled))
      ImageList_Draw(tb.disabled, b.image, dc, ix, iy, ILD_TRANSPARENT);
    else if (!enabled)
      draw_disabled(dc, tb.images(), b.image, ix, iy, tb.bitmap);
    else if (hot && tb.hot && b.image < ImageList_GetImageCount(tb.hot))
      ImageList_Draw(tb.hot, b.image, dc, ix, iy, ILD_TRANSPARENT);
    else
      ImageList_Draw(tb.images(), b.image, dc, ix, iy, ILD_TRANSPARENT);
  }
  if (!text_shown(tb, b)) return;
  RECT tr = list_style ? RECT{ix + tb.bitmap.cx + text_gap, r.top + shift, r.right - 2 + shift, r.bottom + shift}
                       : RECT{r.left + 2 + shift, iy + tb.bitmap.cy, r.right - 2 + shift, r.bottom - 1 + shift};
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  UINT format = (list_style ? DT_LEFT : DT_CENTER) | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS |
                (b.style & BTNS_NOPREFIX ? DT_NOPREFIX : 0);
  DrawTextA(dc, b.text.c_str(), static_cast<int>(b.text.size()), &tr, format);
  SelectObject(dc, old);
}

void paint(HWND hwnd, const toolbar_t& tb) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_BTNFACE);
  // These two lines fill the 2 pixels that layout() keeps free at the top under the same style
  // test.
  if (!(style_of(hwnd) & CCS_NODIVIDER)) {
    fill(dc, RECT{c.left, 0, c.right, 1}, COLOR_BTNSHADOW);
    fill(dc, RECT{c.left, 1, c.right, 2}, COLOR_BTNHIGHLIGHT);
  }
  for (std::size_t i = 0; i < tb.buttons.size(); ++i)
    if (!tb.buttons[i].hidden()) paint_button(hwnd, dc, tb, i);
  EndPaint(hwnd, &ps);
}

void relay_to_tip(HWND hwnd, const toolbar_t& tb, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!tb.tooltip || !IsWindow(tb.tooltip)) return;
  // The relayed message keeps this window's client coordinates in lparam, while the point in the
  // MSG is in screen coordinates.
  MSG m{hwnd, message, wparam, lparam, 0, {}};
  GetCursorPos(&m.pt);
  SendMessageA(tb.tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// Carries out a click: first the check state, then NM_CLICK, then WM_COMMAND, so the receiver
// already finds the new state when it asks.
void click(HWND hwnd, toolbar_t& tb, std::size_t index) {
  button_t& b = tb.buttons[index];
  // A plain check button toggles. A group button is always switched on, so clicking the checked
  // one leaves it checked and the group keeps its choice.
  if (b.style & BTNS_CHECK) set_checked(tb, index, (b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP || !(b.state & TBSTATE_CHECKED));
  // Copied out because the NM_CLICK handler may insert or delete buttons, after which b may no
  // longer be valid.
  const int id = b.id;
  NMMOUSE nm{};
  nm.dwItemSpec = static_cast<DWORD_PTR>(id);
  nm.dwItemData = b.data;
  notify_target(hwnd, tb, nm.hdr, NM_CLICK);
  HWND to = target(hwnd, tb);
  if (to) SendMessageA(to, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), reinterpret_cast<LPARAM>(hwnd));
}

// Follows a press from button down to release. The position is worked out for every message, but
// WM_MOUSELEAVE carries none and so does not use it.
LRESULT on_mouse(HWND hwnd, toolbar_t& tb, UINT message, WPARAM wparam, LPARAM lparam) {
  relay_to_tip(hwnd, tb, message, wparam, lparam);
  const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  const int at = hit(tb, pt);
  switch (message) {
    case WM_MOUSEMOVE: {
      if (!tb.tracking_leave) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
        // If the request fails the flag stays false, and the next mouse move tries again.
        tb.tracking_leave = TrackMouseEvent(&tme) != FALSE;
      }
      const bool inside = tb.pressed >= 0 && at == tb.pressed;
      // Repaint only when something visible changes, not on each move.
      if (at != tb.hot_item || inside != tb.pressed_inside) {
        tb.hot_item = at;
        tb.pressed_inside = inside;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      // A leave request is used up once it is answered, so the next move must make a new one.
      tb.tracking_leave = false;
      if (tb.hot_item >= 0 && tb.pressed < 0) {
        tb.hot_item = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (at >= 0 && tb.buttons[static_cast<std::size_t>(at)].enabled()) {
        tb.pressed = at;
        tb.pressed_inside = true;
        // With the capture, the release reaches the toolbar even when the mouse has left it.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP: {
      // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once,
      // and its handler must find no press left to cancel.
      const int was = std::exchange(tb.pressed, -1);
      if (was < 0) return 0;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, TRUE);
      // Counts as a click only when released over the button first pressed. Enabled is tested
      // again because the button may have been disabled while it was held.
      if (at == was && tb.buttons[static_cast<std::size_t>(at)].enabled()) click(hwnd, tb, static_cast<std::size_t>(at));
      return 0;
    }
    case WM_RBUTTONUP: {
      NMMOUSE nm{};
      nm.pt = pt;
      nm.dwItemSpec = at >= 0 ? static_cast<DWORD_PTR>(tb.buttons[static_cast<std::size_t>(at)].id)
                              : static_cast<DWORD_PTR>(-1);
      if (at >= 0) nm.dwItemData = tb.buttons[static_cast<std::size_t>(at)].data;
      notify_target(hwnd, tb, nm.hdr, NM_RCLICK);
      return 0;
    }
    default: return 0;
  }
}

// Serves both TB_SETBUTTONINFOA and TB_GETBUTTONINFOA. Success is TRUE when setting and the
// button's index when getting, so 0 is a valid answer there; failure is FALSE or -1 in turn.
LRESULT button_info(toolbar_t& tb, WPARAM which, TBBUTTONINFOA* info, bool set) {
  if (!info) return set ? FALSE : -1;
  // which is a position with TBIF_BYINDEX, otherwise a command id.
  int index = info->dwMask & TBIF_BYINDEX ? static_cast<int>(which) : index_of(tb, which);
  if (index < 0 || index >= static_cast<int>(tb.buttons.size())) return set ? FALSE : -1;
  button_t& b = tb.buttons[static_cast<std::size_t>(index)];
  const DWORD mask = info->dwMask;
  if (set) {
    if (mask & TBIF_IMAGE) b.image = info->iImage;
    if (mask & TBIF_TEXT) b.text = info->pszText ? info->pszText : "";
    if (mask & TBIF_STATE) b.state = info->fsState;
    if (mask & TBIF_STYLE) b.style = info->fsStyle;
    if (mask & TBIF_LPARAM) b.data = info->lParam;
    if (mask & TBIF_COMMAND) b.id = info->idCommand;
    if (mask & TBIF_SIZE) b.cx = info->cx;
    return TRUE;
  }
  if (mask & TBIF_IMAGE) info->iImage = b.image;
  if (mask & TBIF_STATE) info->fsState = b.state;
  if (mask & TBIF_STYLE) info->fsStyle = b.style;
  if (mask & TBIF_LPARAM) info->lParam = b.data;
  if (mask & TBIF_COMMAND) info->idCommand = b.id;
  // Reports the width as laid out, which may be computed, not the fixed width in cx.
  if (mask & TBIF_SIZE) info->cx = static_cast<WORD>(b.rect.right - b.rect.left);
  if ((mask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
    // cchText includes the terminator: a buffer of 8 holds at most 7 characters.
    std::size_t n = std::min(b.text.size(), static_cast<std::size_t>(info->cchText - 1));
    b.text.copy(info->pszText, n);
    info->pszText[n] = '\0';
  }
  return index;
}

// The state bit a TB_ message sets or tests.
BYTE state_bit(UINT message) {
  switch (message) {
    case TB_ENABLEBUTTON: case TB_ISBUTTONENABLED: return TBSTATE_ENABLED;
    case TB_CHECKBUTTON: case TB_ISBUTTONCHECKED: return TBSTATE_CHECKED;
    case TB_PRESSBUTTON: case TB_ISBUTTONPRESSED: return TBSTATE_PRESSED;
    case TB_HIDEBUTTON: case TB_ISBUTTONHIDDEN: return TBSTATE_HIDDEN;
    // Of the messages passed in, only TB_INDETERMINATE gets here.
    default: return TBSTATE_INDETERMINATE;
  }
}

// The size the buttons need: the right- and bottom-most edges.
SIZE extent(const toolbar_t& tb) {
  SIZE s{0, 0};
  for (const button_t& b : tb.buttons) {
    s.cx = std::max<LONG>(s.cx, b.rect.right);
    s.cy = std::max<LONG>(s.cy, b.rect.bottom);
  }
  return s;
}

// Fits the window's height to its rows and, unless told otherwise, its width to the parent. The
// first layout() supplies the rectangles that extent() reads.
void autosize(HWND hwnd, toolbar_t& tb) {
  layout(hwnd, tb);
  const DWORD style = style_of(hwnd);
  if (style & CCS_NORESIZE) return;
  HWND parent = GetParent(hwnd);
  RECT pc{};
  if (parent) GetClientRect(parent, &pc);
  // One row of 22-pixel buttons ends at y 24 below the divider, which gives 26; with CCS_NODIVIDER
  // it is 22. The second term gives a toolbar without buttons the height of one row.
  const int height = std::max<int>(extent(tb).cy, button_height(hwnd, tb)) + (style & CCS_NODIVIDER ? 0 : 2);
  if (style & CCS_NOPARENTALIGN) {
    RECT r;
    GetWindowRect(hwnd, &r);
    // CCS_NOPARENTALIGN keeps place and width and changes only the height.
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    MoveWindow(hwnd, 0, 0, pc.right, height, TRUE);
  }
  // The client area may have a new width now, which moves the points where rows wrap.
  layout(hwnd, tb);
}

}  // namespace

LRESULT toolbar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // What the toolbar owns is released while its state can still be read, before manage_state()
  // handles the message.
  if (message == WM_NCDESTROY) {
    if (auto* tb = state_of<toolbar_t>(hwnd)) {
      if (tb->own) ImageList_Destroy(tb->own);
      if (tb->own_tooltip && IsWindow(tb->tooltip)) DestroyWindow(tb->tooltip);
    }
  }
  auto* tb = manage_state<toolbar_t>(hwnd, message);
  if (!tb) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CREATE:
      if (style_of(hwnd) & TBSTYLE_TOOLTIPS) {
        tb->tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, "", WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd,
                                      nullptr, nullptr, nullptr);
        tb->own_tooltip = tb->tooltip != nullptr;
      }
      if (!(style_of(hwnd) & (CCS_NORESIZE | CCS_NOPARENTALIGN))) autosize(hwnd, *tb);
      return 0;
    case WM_SIZE: layout(hwnd, *tb); return 0;
    case TB_BUTTONSTRUCTSIZE: return 0;  // any size: the caller's structure is ours
    case TB_SETEXTENDEDSTYLE: {
      // The extended style decides which texts are shown, and with them the widths and the height.
      DWORD old = std::exchange(tb->ex_style, static_cast<DWORD>(lparam));
      layout(hwnd, *tb);
      return static_cast<LRESULT>(old);
    }
    case TB_GETEXTENDEDSTYLE: return static_cast<LRESULT>(tb->ex_style);
    case TB_SETSTYLE: SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(lparam)); layout(hwnd, *tb); return 0;
    case TB_GETSTYLE: return static_cast<LRESULT>(style_of(hwnd));
    case TB_ADDBITMAP: return add_bitmap(hwnd, *tb, reinterpret_cast<const TBADDBITMAP*>(lparam));
    case TB_SETBITMAPSIZE: {
      const SIZE size{LOWORD(lparam), HIWORD(lparam)};
      if (size.cx <= 0 || size.cy <= 0) return FALSE;
      if (tb->own && ImageList_GetImageCount(tb->own) > 0) return FALSE;  // images are cut already
      if (tb->own) ImageList_Destroy(tb->own);
      tb->own = nullptr;
      tb->bitmap = size;
      layout(hwnd, *tb);
      return TRUE;
    }
    case TB_SETBUTTONSIZE:
      tb->button = SIZE{LOWORD(lparam), HIWORD(lparam)};
      layout(hwnd, *tb);
      return TRUE;
    case TB_GETBUTTONSIZE: {
      HWND self = hwnd;
      // The common size without regard to a single button's text width: with 16-pixel images and
      // no shown text 23 by 22, unless TB_SETBUTTONSIZE asked for more.
      return MAKELONG(static_cast<WORD>(std::max<int>(tb->bitmap.cx + 7, tb->button.cx)),
                      static_cast<WORD>(button_height(self, *tb)));
    }
    case TB_SETIMAGELIST:
    case TB_SETHOTIMAGELIST:
    case TB_SETDISABLEDIMAGELIST: {
      HIMAGELIST& slot = message == TB_SETIMAGELIST ? tb->normal : message == TB_SETHOTIMAGELIST ? tb->hot : tb->disabled;
      HIMAGELIST old = std::exchange(slot, reinterpret_cast<HIMAGELIST>(lparam));
      int cx = 0, cy = 0;
      // Only the normal list sets the image size; hot and disabled images are drawn in the space
      // it defines.
      if (message == TB_SETIMAGELIST && ImageList_GetIconSize(tb->normal, &cx, &cy)) tb->bitmap = SIZE{cx, cy};
      layout(hwnd, *tb);
      // The replaced list goes back to the caller, who still owns it.
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(tb->images());
    case TB_GETHOTIMAGELIST: return reinterpret_cast<LRESULT>(tb->hot);
    case TB_GETDISABLEDIMAGELIST: return reinterpret_cast<LRESULT>(tb->disabled);
    case TB_ADDSTRINGA: {
      if (wparam) return -1;  // strings from module resources: we have none
      const LRESULT first = static_cast<LRESULT>(tb->strings.size());
      add_strings(*tb, reinterpret_cast<LPCSTR>(lparam));
      // The index of the first text added, which buttons can use in their string field.
      return first;
    }
    case TB_INSERTBUTTONA: {
      const int at = static_cast<int>(wparam);
      // A negative position appends, as does one past the end, through the limit in insert().
      return insert(hwnd, *tb, at < 0 ? tb->buttons.size() : static_cast<std::size_t>(at),
                    reinterpret_cast<const TBBUTTON*>(lparam), 1);
    }
    case TB_ADDBUTTONSA:
      return insert(hwnd, *tb, tb->buttons.size(), reinterpret_cast<const TBBUTTON*>(lparam), wparam);
    case TB_DELETEBUTTON:
      if (wparam >= tb->buttons.size()) return FALSE;
      tb->buttons.erase(tb->buttons.begin() + static_cast<std::ptrdiff_t>(wparam));
      tb->hot_item = tb->pressed = -1;
      layout(hwnd, *tb);
      return TRUE;
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(tb->buttons.size());
    case TB_COMMANDTOINDEX: return index_of(*tb, wparam);
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lparam);
      if (!out || wparam >= tb->buttons.size()) return FALSE;
      // The text goes out as a pointer into the button's own string, valid only until that text or
      // the button list changes; -1 stands for no text, as string_of() reads it.
      const button_t& b = tb->buttons[wparam];
      *out = TBBUTTON{b.image, b.id, b.state, b.style, {}, b.data, b.text.empty() ? -1 : reinterpret_cast<INT_PTR>(b.text.c_str())};
      return TRUE;
    }
    case TB_GETBUTTONTEXTA: {
      button_t* b = by_id(*tb, wparam);
      if (!b) return -1;
      // Without a buffer only the length is returned, so a caller can ask first and then provide
      // length + 1 bytes.
      if (auto* out = reinterpret_cast<LPSTR>(lparam)) {
        b->text.copy(out, b->text.size());
        out[b->text.size()] = '\0';
      }
      return static_cast<LRESULT>(b->text.size());
    }
    case TB_GETRECT:
    case TB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      // TB_GETRECT names the button by command id, TB_GETITEMRECT by position.
      int i = message == TB_GETRECT ? index_of(*tb, wparam) : static_cast<int>(wparam);
      if (!r || i < 0 || i >= static_cast<int>(tb->buttons.size())) return FALSE;
      *r = tb->buttons[static_cast<std::size_t>(i)].rect;
      return TRUE;
    }
    case TB_GETMAXSIZE: {
      auto* s = reinterpret_cast<SIZE*>(lparam);
      if (!s) return FALSE;
      *s = extent(*tb);
      return TRUE;
    }
    case TB_HITTEST: {
      auto* p = reinterpret_cast<const POINT*>(lparam);
      return p ? hit(*tb, *p) : -1;
    }
    case TB_GETHOTITEM: return tb->hot_item;
    case TB_AUTOSIZE: autosize(hwnd, *tb); return 0;
    case TB_ENABLEBUTTON:
    case TB_CHECKBUTTON:
    case TB_PRESSBUTTON:
    case TB_HIDEBUTTON:
    case TB_INDETERMINATE: {
      const int i = index_of(*tb, wparam);
      if (i < 0) return FALSE;
      const BYTE bit = state_bit(message);
      const bool on = LOWORD(lparam) != 0;
      // Checking goes through set_checked() so that the rest of a group is unchecked; the other
      // bits concern one button alone.
      if (bit == TBSTATE_CHECKED) set_checked(*tb, static_cast<std::size_t>(i), on);
      else if (on) tb->buttons[static_cast<std::size_t>(i)].state |= bit;
      else tb->buttons[static_cast<std::size_t>(i)].state &= static_cast<BYTE>(~bit);
      // Hiding or showing moves the buttons after it; the other states change only the look.
      if (bit == TBSTATE_HIDDEN) layout(hwnd, *tb);
      else InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED:
    case TB_ISBUTTONHIDDEN: {
      const button_t* b = by_id(*tb, wparam);
      return b ? (b->state & state_bit(message)) != 0 : FALSE;
    }
    case TB_SETSTATE: {
      button_t* b = by_id(*tb, wparam);
      if (!b) return FALSE;
      // The exclusive or leaves the bits that differ: going from enabled to enabled and hidden
      // leaves TBSTATE_HIDDEN, which calls for a new layout. Only these two bits affect positions.
      const bool relayout = ((b->state ^ LOWORD(lparam)) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) != 0;
      b->state = static_cast<BYTE>(LOWORD(lparam));
      if (relayout) layout(hwnd, *tb);
      else InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TB_GETSTATE: {
      const button_t* b = by_id(*tb, wparam);
      return b ? b->state : -1;
    }
    case TB_SETBUTTONINFOA: {
      LRESULT ok = button_info(*tb, wparam, reinterpret_cast<TBBUTTONINFOA*>(lparam), true);
      if (ok) layout(hwnd, *tb);
      return ok;
    }
    case TB_GETBUTTONINFOA: return button_info(*tb, wparam, reinterpret_cast<TBBUTTONINFOA*>(lparam), false);
    case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(tb->tooltip);
    case TB_SETTOOLTIPS:
      if (tb->own_tooltip && IsWindow(tb->tooltip)) DestroyWindow(tb->tooltip);
      tb->tooltip = reinterpret_cast<HWND>(wparam);
      tb->own_tooltip = false;
      // The remembered ids belong to the old tooltip. Cleared, they keep sync_tools() from
      // deleting tools in the new one that it did not add.
      tb->tool_ids.clear();
      sync_tools(hwnd, *tb);
      return 0;
    // Returns the window set before, null if notifications went to the real parent. Passing null
    // goes back to that parent.
    case TB_SETPARENT: return reinterpret_cast<LRESULT>(std::exchange(tb->notify_to, reinterpret_cast<HWND>(wparam)));
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<NMHDR*>(lparam);
      if (!h || h->hwndFrom != tb->tooltip || h->code != TTN_GETDISPINFOA) return 0;
      // a button's own text is its tip unless it is shown on the button; else the parent answers
      auto* di = reinterpret_cast<NMTTDISPINFOA*>(lparam);
      // The id is the command id that sync_tools() gave the tool. The tip points into the button's
      // string, so it holds only as long as that text does.
      if (const button_t* b = by_id(*tb, h->idFrom); b && !b->text.empty() && !text_shown(*tb, *b)) {
        di->lpszText = const_cast<LPSTR>(b->text.c_str());
        return 0;
      }
      HWND to = target(hwnd, *tb);
      // The same structure is passed on, so the text the receiver fills in reaches the tooltip
      // directly.
      return to ? SendMessageA(to, WM_NOTIFY, h->idFrom, lparam) : 0;
    }
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return on_mouse(hwnd, *tb, message, wparam, lparam);
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the press is dropped without a click. After a normal
      // release pressed is already -1 and nothing happens here.
      if (reinterpret_cast<HWND>(lparam) != hwnd && tb->pressed >= 0) {
        tb->pressed = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_PAINT: paint(hwnd, *tb); return 0;
    // paint() fills the background itself, so a separate erase is not needed.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
