// COMBOBOX: a drop-down list (CBS_DROPDOWNLIST) or an edit with a list (CBS_DROPDOWN); the list
// drops down as a pop-up list box under the control. A simple combo box (CBS_SIMPLE) shows its
// list always, as a child list box under the edit.
#include "control_internal.h"
#include "control_item_list.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace plat::controls {

namespace {

// Combines a field, an optional edit and a list box into one control. The list_items and current
// of combo_t are the master copy; the list boxes are filled from them and report back through
// WM_COMMAND with their own indices, which must therefore match. combobox_proc handles the
// messages, drop_list and close_list create and destroy the pop-up list, and show_current copies
// the selection to whatever displays it. Selections made by the user send CBN_SELCHANGE, while
// those set with CB_SETCURSEL or CB_SELECTSTRING do not. The edit's list keys reach the same code
// through combo_edit_proc.
constexpr int edit_id = 1001;
constexpr int list_id = 1000;
constexpr int dropped_rows = 8;  // at most, in the dropped list; also the page of PageUp/PageDown

// edit is null for a drop-down list, whose text is then in shown. list and fixed exclude each
// other, because drop_list does nothing when fixed is set. current is -1 when nothing is selected.
struct combo_t {
  item_list_t list_items;
  int current = -1;
  HWND edit = nullptr;
  HWND list = nullptr;   // the dropped-down list, while shown
  HWND fixed = nullptr;  // the list of a simple combo box, always shown
  std::string shown;     // the field's text of a drop-down list, as last shown
  int dropped_width = 0;  // set by CB_SETDROPPEDWIDTH; 0: the control's width
  bool focused = false;
  bool bar = false;     // WS_VSCROLL was given: it belongs to the list, not the field
  bool keying = false;  // keys are moving the selection in the dropped list
};

// The low two bits hold the kind: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3, so they
// are compared as a number and not tested as flags.
DWORD kind(HWND hwnd) { return style_of(hwnd) & 0x3; }
bool valid(const combo_t* c, LONG_PTR i) { return c->list_items.valid(i); }

// LBS_SORT is left out even with CBS_SORT: the list box must keep the order of list_items, or its
// indices would name other items.
DWORD list_style(const combo_t* c) { return LBS_NOTIFY | (c->bar ? WS_VSCROLL : 0); }

bool is_navigation_key(WPARAM vk) {
  return vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END;
}

// The edit of a drop-down combo box hands the keys that work the list to the combo box.
LRESULT combo_edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND combo = GetParent(hwnd);
  bool dropped = combo && SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0);
  switch (message) {
    case WM_KEYDOWN:
      // Up, Down, PageUp, PageDown and F4 go to the combo box at any time. Home, End, Return and
      // Escape go there only while the list is open; otherwise they keep their meaning in the
      // edit.
      if (wparam == VK_UP || wparam == VK_DOWN || wparam == VK_PRIOR || wparam == VK_NEXT || wparam == VK_F4 ||
          (dropped && (is_navigation_key(wparam) || wparam == VK_RETURN || wparam == VK_ESCAPE)))
        return SendMessageA(combo, message, wparam, lparam);
      break;
    case WM_SYSKEYDOWN:
      if (wparam == VK_UP || wparam == VK_DOWN) return SendMessageA(combo, message, wparam, lparam);
      break;
    case WM_KILLFOCUS:  // the focus leaving the edit closes the list, as it does for the field
      // wparam is the window that gets the focus. A move to the combo box itself, or to a window
      // whose parent it is, keeps the list open.
      if (dropped && reinterpret_cast<HWND>(wparam) != combo && GetParent(reinterpret_cast<HWND>(wparam)) != combo)
        SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
      break;
    case WM_GETDLGCODE:
      // While the list is open Return and Escape have to close it, so the edit claims all keys
      // before the dialog can use them for its buttons.
      return edit_proc(hwnd, message, wparam, lparam) | (dropped ? DLGC_WANTALLKEYS : 0);
    default:
      break;
  }
  return edit_proc(hwnd, message, wparam, lparam);
}

int field_height(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, font_of(hwnd));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  // The 8 is the space around the text. drop_list subtracts it again to get the height of a row,
  // so the two must change together.
  return static_cast<int>(tm.tmHeight) + 8;
}

// Brings the fixed list, the edit or the drawn text in line with current; without a valid
// selection the text becomes empty. It sends no CBN_SELCHANGE, so callers that need one send it
// themselves, before or after.
void show_current(HWND hwnd, combo_t* c) {
  if (c->fixed) SendMessageA(c->fixed, LB_SETCURSEL, static_cast<WPARAM>(c->current), 0);
  std::string text = valid(c, c->current) ? c->list_items.text(c->current) : "";
  if (c->edit) SendMessageA(c->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  else c->shown = std::move(text);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// A selection moved by a key is told before the field shows it: during CBN_SELCHANGE the
// control's text is still the old one, and CB_GETCURSEL gives the new item.
void key_select(HWND hwnd, combo_t* c, int to) {
  c->current = to;
  notify(hwnd, CBN_SELCHANGE);
  // The receiver may have destroyed the combo box during the notification, so the window is
  // checked before c is used again.
  if (IsWindow(hwnd)) show_current(hwnd, c);
}

// The dropped list's width: the control's, or the one set when that is wider.
int dropped_width(HWND hwnd, const combo_t* c) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return std::max(c->dropped_width, static_cast<int>(r.right - r.left));
}

void close_list(HWND hwnd, combo_t* c, bool take) {
  if (!c->list) return;
  HWND list = c->list;
  // Cleared before the window is destroyed, so that messages arriving meanwhile see a closed list
  // and cannot close it a second time.
  c->list = nullptr;
  LRESULT chosen = SendMessageA(list, LB_GETCURSEL, 0, 0);
  DestroyWindow(list);
  // take is false when the choice in the list is to be dropped. A choice already made current by
  // the keys is not reported again.
  if (take && chosen >= 0 && chosen != c->current) {
    c->current = static_cast<int>(chosen);
    show_current(hwnd, c);
    notify(hwnd, CBN_SELCHANGE);
  }
  notify(hwnd, CBN_CLOSEUP);
}

// A pop-up window's menu argument is a menu, not an identifier: the dropped list has none.
void drop_list(HWND hwnd, combo_t* c) {
  if (c->list || c->fixed || !IsWindowEnabled(hwnd)) return;
  // Sent before the items are counted and copied, so a receiver that fills the combo box on
  // CBN_DROPDOWN sees its items in the list.
  notify(hwnd, CBN_DROPDOWN);
  RECT r;
  GetWindowRect(hwnd, &r);
  int h = field_height(hwnd);
  // An empty list still gets one row, and 20 items get 8. With a text height of 16, h is 24 and 3
  // rows make a window 3 * 16 + 2 = 50 high.
  int rows = std::clamp(static_cast<int>(c->list_items.size()), 1, dropped_rows);
  c->list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "LISTBOX", "", WS_POPUP | WS_BORDER | list_style(c), r.left,
                            r.top + h, dropped_width(hwnd, c), rows * (h - 8) + 2, hwnd, nullptr, nullptr, nullptr);
  if (!c->list) return;
  SetWindowLongPtrA(c->list, image_slot, reinterpret_cast<LONG_PTR>(hwnd));
  SendMessageA(c->list, WM_SETFONT, reinterpret_cast<WPARAM>(font_of(hwnd)), FALSE);
  for (const auto& item : c->list_items.items())
    SendMessageA(c->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
  SendMessageA(c->list, LB_SETCURSEL, static_cast<WPARAM>(c->current), 0);
  // Shown without activation, so that the keys keep going to the field, which passes them on to
  // the list.
  ShowWindow(c->list, SW_SHOWNOACTIVATE);
}

void paint(HWND hwnd, combo_t* c, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  if (c->fixed) {  // the edit and the list cover the control; only a frame around the edit
    r.bottom = std::min<LONG>(r.bottom, field_height(hwnd));
    fill(dc, r, COLOR_WINDOW);
    draw_edge(dc, r, true);
    return;
  }
  r.bottom = std::min<LONG>(r.bottom, field_height(hwnd));
  FillRect(dc, &r, control_brush(hwnd, dc, WM_CTLCOLOREDIT));
  draw_edge(dc, r, true);
  int arrow_w = GetSystemMetrics(SM_CXVSCROLL);
  RECT arrow{r.right - 2 - arrow_w, r.top + 2, r.right - 2, r.bottom - 2};
  fill(dc, arrow, COLOR_BTNFACE);
  draw_edge(dc, arrow, c->list != nullptr);
  POINT tri[3] = {{arrow.left + arrow_w / 2 - 4, (arrow.top + arrow.bottom) / 2 - 2},
                  {arrow.left + arrow_w / 2 + 4, (arrow.top + arrow.bottom) / 2 - 2},
                  {arrow.left + arrow_w / 2, (arrow.top + arrow.bottom) / 2 + 2}};
  HGDIOBJ old_brush = SelectObject(dc, GetSysColorBrush(COLOR_BTNTEXT));
  Polygon(dc, tri, 3);
  SelectObject(dc, old_brush);
  if (!c->edit) {
    RECT text{r.left + 4, r.top + 2, arrow.left - 2, r.bottom - 2};
    if (c->focused) {
      fill(dc, text, COLOR_HIGHLIGHT);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    HGDIOBJ old = SelectObject(dc, font_of(hwnd));
    SetBkMode(dc, TRANSPARENT);
    // The text is drawn as it is: without DT_NOPREFIX an & in an item would become an underline.
    DrawTextA(dc, c->shown.c_str(), static_cast<int>(c->shown.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
}

}  // namespace

LRESULT combobox_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* c = manage_state<combo_t>(hwnd, message);
  if (!c) return DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  // Passed on before font_message, which can answer WM_SETFONT and end the handling here.
  if (message == WM_SETFONT && c->edit) SendMessageA(c->edit, WM_SETFONT, wparam, lparam);
  if (message == WM_SETFONT && c->fixed) SendMessageA(c->fixed, WM_SETFONT, wparam, lparam);
  if (font_message(hwnd, message, wparam, lparam, &result)) return result;
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, c, dc); }, &result)) return result;
  // Taken as a signed 32-bit number, so that -1 is still -1 when the caller passed it as
  // 0xFFFFFFFF.
  auto index = static_cast<LONG_PTR>(static_cast<int>(wparam));
  switch (message) {
    case WM_NCCREATE:
      // The scroll bar styles are the list's: the field itself never shows a bar.
      c->bar = (style_of(hwnd) & WS_VSCROLL) != 0;
      SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style_of(hwnd) & ~(WS_VSCROLL | WS_HSCROLL)));
      break;
    case WM_CREATE: {
      RECT r;
      GetClientRect(hwnd, &r);
      int h = field_height(hwnd);
      if (kind(hwnd) == CBS_SIMPLE) {
        // The template's height holds the edit and, under it, the list.
        int w = r.right - r.left;
        c->edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3, w - 6, h - 6, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<std::intptr_t>(edit_id)), nullptr, nullptr);
        // From here on the edit's messages go through combo_edit_proc. It passes what it does not
        // use to edit_proc by name, so no old procedure has to be saved.
        SetWindowLongPtrA(c->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&combo_edit_proc));
        c->fixed = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | list_style(c), 0, h, w,
                                   std::max<int>(0, r.bottom - r.top - h), hwnd,
                                   reinterpret_cast<HMENU>(static_cast<std::intptr_t>(list_id)), nullptr, nullptr);
        return 0;
      }
      // The control is as tall as its field; the template's height is the dropped list's.
      SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      if (kind(hwnd) == CBS_DROPDOWN) {
        c->edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                  r.right - r.left - 6 - GetSystemMetrics(SM_CXVSCROLL), h - 6, hwnd,
                                  reinterpret_cast<HMENU>(static_cast<std::intptr_t>(edit_id)), nullptr, nullptr);
        SetWindowLongPtrA(c->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&combo_edit_proc));
      }
      return 0;
    }
    case WM_SIZE:
      if (c->fixed) {
        int w = LOWORD(lparam), h = field_height(hwnd);
        MoveWindow(c->edit, 3, 3, std::max(0, w - 6), h - 6, TRUE);
        MoveWindow(c->fixed, 0, h, w, std::max(0, static_cast<int>(HIWORD(lparam)) - h), TRUE);
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (c->list ? DLGC_WANTALLKEYS : 0);
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      const char* text = reinterpret_cast<const char*>(lparam);
      // CB_ADDSTRING gives -1 for no fixed position and sorts the item in with CBS_SORT, while
      // CB_INSERTSTRING uses the given index and does not sort. The position that comes back also
      // goes to the fixed list, which keeps both in the same order.
      std::size_t pos = c->list_items.insert(message == CB_INSERTSTRING ? index : -1, text,
                                             message == CB_ADDSTRING && (style_of(hwnd) & CBS_SORT));
      c->current = index_after_insert(c->current, pos);
      if (c->fixed) SendMessageA(c->fixed, LB_INSERTSTRING, pos, reinterpret_cast<LPARAM>(text ? text : ""));
      return static_cast<LRESULT>(pos);
    }
    case CB_DELETESTRING: {
      if (!c->list_items.erase(index)) return CB_ERR;
      if (c->fixed) SendMessageA(c->fixed, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
      // Compared before the index is adjusted for the removed item; the field has to change only
      // if its own item went.
      bool was_current = c->current == index;
      c->current = index_after_erase(c->current, index);
      if (was_current) show_current(hwnd, c);
      return static_cast<LRESULT>(c->list_items.size());
    }
    case CB_RESETCONTENT:
      c->list_items.clear();
      if (c->fixed) SendMessageA(c->fixed, LB_RESETCONTENT, 0, 0);
      c->current = -1;
      show_current(hwnd, c);
      return CB_OKAY;
    case CB_GETCOUNT:
      return static_cast<LRESULT>(c->list_items.size());
    case CB_GETCURSEL:
      return valid(c, c->current) ? c->current : CB_ERR;
    case CB_SETCURSEL:
      c->current = valid(c, index) ? static_cast<int>(index) : -1;  // -1 clears the selection
      show_current(hwnd, c);
      return valid(c, index) ? index : CB_ERR;
    case CB_GETLBTEXT:
      return c->list_items.copy_text(index, reinterpret_cast<char*>(lparam));
    case CB_GETLBTEXTLEN:
      return c->list_items.text_length(index);
    case CB_SETITEMDATA:
      return c->list_items.set_data(index, lparam);
    case CB_GETITEMDATA:
      return c->list_items.data(index);
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return c->list_items.find(wparam, reinterpret_cast<const char*>(lparam), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      LRESULT i = c->list_items.find(wparam, reinterpret_cast<const char*>(lparam), false);
      if (i == CB_ERR) return CB_ERR;
      c->current = static_cast<int>(i);
      show_current(hwnd, c);
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (wparam) drop_list(hwnd, c);
      else close_list(hwnd, c, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c->list != nullptr;
    case CB_GETDROPPEDWIDTH:
      return dropped_width(hwnd, c);
    case CB_SETDROPPEDWIDTH:
      if (static_cast<int>(wparam) <= 0) return CB_ERR;
      c->dropped_width = static_cast<int>(wparam);
      return dropped_width(hwnd, c);
    case CB_LIMITTEXT:
      if (c->edit) SendMessageA(c->edit, EM_LIMITTEXT, wparam, 0);
      return TRUE;
    case CB_SETEDITSEL:
      if (!c->edit) return CB_ERR;
      // The halves are widened as signed numbers: 0 and 0xFFFF become 0 and -1, which selects the
      // whole text.
      SendMessageA(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lparam))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(lparam))));
      return TRUE;
    case WM_SETTEXT:
      if (c->edit) SendMessageA(c->edit, WM_SETTEXT, wparam, lparam);
      return DefWindowProcA(hwnd, message, wparam, lparam);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      if (c->edit) return SendMessageA(c->edit, message, wparam, lparam);
      if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(c->shown.size());
      // A buffer size of 0 is turned away, as wparam - 1 would wrap round. With "Letter" and a
      // size of 4, "Let" and a zero are written and 3 is returned.
      if (wparam && lparam) {
        std::size_t n = std::min<std::size_t>(c->shown.size(), wparam - 1);
        std::memcpy(reinterpret_cast<char*>(lparam), c->shown.data(), n);
        reinterpret_cast<char*>(lparam)[n] = 0;
        return static_cast<LRESULT>(n);
      }
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == c->edit && c->edit && HIWORD(wparam) == EN_CHANGE) notify(hwnd, CBN_EDITCHANGE);
      if (c->fixed && reinterpret_cast<HWND>(lparam) == c->fixed) {
        if (HIWORD(wparam) == LBN_SELCHANGE) {
          LRESULT chosen = SendMessageA(c->fixed, LB_GETCURSEL, 0, 0);
          if (chosen != c->current) {
            c->current = static_cast<int>(chosen);
            show_current(hwnd, c);
            notify(hwnd, CBN_SELCHANGE);
          }
        } else if (HIWORD(wparam) == LBN_DBLCLK) {
          notify(hwnd, CBN_DBLCLK);
        }
      }
      if (c->list && reinterpret_cast<HWND>(lparam) == c->list && HIWORD(wparam) == LBN_SELCHANGE) {
        if (c->keying) {  // keys move the selection and leave the list open
          LRESULT chosen = SendMessageA(c->list, LB_GETCURSEL, 0, 0);
          if (chosen >= 0 && chosen != c->current) key_select(hwnd, c, static_cast<int>(chosen));
        } else {
          close_list(hwnd, c, true);
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(c->edit ? c->edit : hwnd);
      if (c->list) close_list(hwnd, c, false);
      else drop_list(hwnd, c);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SYSKEYDOWN:  // Alt+Down and Alt+Up open and close the list
      // Other Alt combinations are left to the default handling.
      if (wparam != VK_DOWN && wparam != VK_UP) break;
      [[fallthrough]];
    case WM_KEYDOWN: {
      if (message == WM_SYSKEYDOWN || wparam == VK_F4) {
        if (c->list) close_list(hwnd, c, true);
        else drop_list(hwnd, c);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
      }
      if (c->list) {
        if (wparam == VK_ESCAPE || wparam == VK_RETURN) {
          close_list(hwnd, c, wparam == VK_RETURN);
          InvalidateRect(hwnd, nullptr, TRUE);
          return 0;
        }
        if (!is_navigation_key(wparam)) break;
        // The list box answers the key with LBN_SELCHANGE while SendMessageA is still running.
        // keying tells the WM_COMMAND code that the change comes from a key, so it keeps the list
        // open instead of treating it as a click.
        c->keying = true;
        SendMessageA(c->list, WM_KEYDOWN, wparam, lparam);
        c->keying = false;
        return 0;
      }
      int n = static_cast<int>(c->list_items.size());
      int page = dropped_rows;
      // With 20 items and item 15 current, PageDown stops at 19. With nothing selected (-1), both
      // Up and Down go to item 0. An empty list gives no selection, since n > 0 is required below.
      int to = c->current;
      switch (static_cast<int>(wparam)) {
        case VK_UP: to = std::max(0, c->current - 1); break;
        case VK_DOWN: to = std::min(n - 1, c->current + 1); break;
        case VK_PRIOR: to = std::max(0, c->current - page); break;
        case VK_NEXT: to = std::min(n - 1, c->current + page); break;
        case VK_HOME:
        case VK_END:
          if (c->edit) return DefWindowProcA(hwnd, message, wparam, lparam);  // the edit's own keys
          to = wparam == VK_HOME ? 0 : n - 1;
          break;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
      }
      if (n > 0 && to != c->current) key_select(hwnd, c, to);
      return 0;
    }
    case WM_CHAR: {  // a drop-down list selects the next item starting with the letter typed
      if (c->edit || wparam <= ' ' || wparam >= 0x7F) break;
      if (c->list) {
        c->keying = true;
        SendMessageA(c->list, WM_CHAR, wparam, lparam);
        c->keying = false;
        return 0;
      }
      char prefix[2] = {static_cast<char>(wparam), 0};
      // Searching from the current item lets repeated typing of a letter step through the items
      // that start with it. If the current item is the only match, nothing is sent.
      LRESULT i = c->list_items.find(static_cast<WPARAM>(c->current), prefix, false);
      if (i >= 0 && i != c->current) key_select(hwnd, c, static_cast<int>(i));
      return 0;
    }
    case WM_SETFOCUS:
      if (c->edit) {
        // The edit holds the focus for the whole control, so focused is not set for a combo box
        // that has one.
        SetFocus(c->edit);
        return 0;
      }
      c->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      c->focused = false;
      if (c->list && reinterpret_cast<HWND>(wparam) != c->list) close_list(hwnd, c, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_DESTROY:
      // Destroyed directly and not with close_list, so no CBN_CLOSEUP goes out while the combo box
      // is going away.
      if (c->list) {
        DestroyWindow(c->list);
        c->list = nullptr;
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace plat::controls
