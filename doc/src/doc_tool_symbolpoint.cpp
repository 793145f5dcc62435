// The symbolpoint tool, its name tree and its naming popup.
#include "doc/tool_symbolpoint.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "ox/text.h"
#include "plat/controls.h"
#include "plat/window.h"

namespace doc {

namespace {

// Renames a symbolpoint through a small popup that holds an edit box and a list of completions.
// The tool opens the popup on a double click, a right press or a typed character, and the popup
// builds a name tree from the symbolpoints of the same domain. One operation spans the popup's
// life: creation begins it, each text change stores the name inside it, and destruction commits or
// aborts it as close_state says. Moving the focus out of the popup is what destroys it, so keys
// and clicks that end the edit simply focus the viewer.
constexpr int popup_size = 200;
constexpr int edit_height = 20;
constexpr int edit_id = 1, list_id = 2;

// Counts equal leading bytes, case included: "ab1" and "abc" give 2. refresh_completions uses the
// count to choose which row to highlight.
std::int32_t common_prefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return static_cast<std::int32_t>(n);
}

// In screen coordinates, as the popup's own position is, so the two can be compared directly.
RECT work_area() {
  RECT area{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

std::string trimmed(std::string text) {
  ox::trim_right(text);
  ox::trim_left(text);
  return text;
}

}  // namespace

// ---- name tree ----------------------------------------------------------------------------------

bool sp_name_tree_t::natural_less_t::operator()(const std::string& a, const std::string& b) const {
  // Two different strings that compare as naturally equal fall back to plain order. Without that
  // they would count as one key and one name would vanish from the tree.
  const int c = ox::natural_compare(a, b);
  return c != 0 ? c < 0 : a < b;
}

sp_name_tree_t::~sp_name_tree_t() {
  // Level by level on a list, so a name of many parts cannot exhaust the stack.
  std::vector<std::unique_ptr<sp_name_tree_t>> pending;
  for (auto& [part, child] : entries)
    if (child) pending.push_back(std::move(child));
  while (!pending.empty()) {
    // The node dies at the end of this round with its children already moved out, so its own
    // destructor finds nothing to walk and the depth stays constant.
    std::unique_ptr<sp_name_tree_t> node = std::move(pending.back());
    pending.pop_back();
    for (auto& [part, child] : node->entries)
      if (child) pending.push_back(std::move(child));
  }
}

// With '.' as separator, "a.b.c" makes the entries a, b below a, and c below b. Only c has no
// child, which marks it as a leaf. Adding "a.b" after a plain "a" gives the leaf a child, and
// adding "a" again later leaves that child in place.
void sp_name_tree_t::insert(const std::string& name) {
  sp_name_tree_t* node = this;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = name.find(node->separator, from);
    auto& entry = node->entries[name.substr(from, at == std::string::npos ? std::string::npos : at - from)];
    // Tested before the child is made, so a trailing separator adds no empty level: "a." enters
    // just "a".
    if (at == std::string::npos || at + 1 == name.size()) return;
    if (!entry) entry = std::make_unique<sp_name_tree_t>(node->separator);
    node = entry.get();
    from = at + 1;
  }
}

// For the names "a.b1" and "a.c", the text "a.b" descends into a and leaves the head "b". The
// result is "a.b1" with 1 common character and "a.c" with 0. Nothing is filtered out; the common
// count only ranks the entries.
std::vector<sp_completion_t> sp_completions(const sp_name_tree_t& tree, const std::string& text) {
  // Down through every whole part that has a level below it, then that level's entries.
  const sp_name_tree_t* node = &tree;
  std::size_t from = 0;
  std::string head;
  for (;;) {
    const std::size_t at = text.find(node->separator, from);
    head = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos) break;
    auto it = node->entries.find(head);
    // An unknown part or a leaf ends the descent before from moves, so the level already reached
    // is listed. "a.x.y" without an x below a still offers what a holds, compared with "x".
    if (it == node->entries.end() || !it->second) break;
    node = it->second.get();
    from = at + 1;
  }
  const std::string prefix = text.substr(0, from);
  std::vector<sp_completion_t> out;
  out.reserve(node->entries.size());
  for (const auto& [part, child] : node->entries) out.push_back({prefix + part, common_prefix(head, part), !child});
  return out;
}

// Moves the rectangle without resizing it. With an area of 0 to 1000, a span of 900 to 1100
// becomes 800 to 1000. Left and top are corrected last, so a rectangle larger than the area keeps
// its top left corner inside and overhangs at the right or bottom.
RECT sp_fit_rect(RECT r, const RECT& area) {
  auto shift = [&r](LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  if (r.right > area.right) shift(area.right - r.right, 0);
  if (r.bottom > area.bottom) shift(0, area.bottom - r.bottom);
  if (r.left < area.left) shift(area.left - r.left, 0);
  if (r.top < area.top) shift(0, area.top - r.top);
  return r;
}

// ---- the tool -----------------------------------------------------------------------------------

bool tool_symbolpoint_t::is_symbolpoint_t::accept(graphic_t* g) {
  odb3::instance_t* i = g ? g->instance : nullptr;
  // The kind is tested first, so the system member is read only from symbolpoints.
  return i && i->is_kind_of(symbolpoint_base::class_name) && i->get_int(symbolpoint_base::system) == 0;
}

tool_result_t tool_symbolpoint_t::on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  // Any result but capture goes back unchanged and opens no popup.
  if (r.code != tool_result_t::capture) return r;
  open_popup(g, 0);
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_symbolpoint_t::on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  return on_left_double(g, x, y, shift, ctrl);
}

tool_result_t tool_symbolpoint_t::on_char(std::int32_t c) {
  if (!viewer) return {};
  // The first accepted graphic of the selection gets the popup; the others are left alone. The
  // character travels along as the opening key, which on_create applies to the name.
  for (graphic_t* g : viewer->selection()) {
    if (!filter.accept(g)) continue;
    open_popup(g, c);
    return {tool_result_t::handled, nullptr};
  }
  return {};
}

tool_symbolpoint_t::~tool_symbolpoint_t() {
  // Popups keep a plain pointer to the viewer and use it while they are destroyed, so they have to
  // end while it is still there.
  if (viewer) sp_popup_t::close_all(viewer);
}

bool tool_symbolpoint_t::open_popup(graphic_t* g, std::int32_t opening) {
  if (!viewer || !viewer->hwnd() || !g) return false;
  const rectd_t w = viewer->page_to_window_rect(g->bounds);
  POINT corner{static_cast<LONG>(w.left), static_cast<LONG>(w.bottom)};
  // A WS_POPUP window is placed in screen coordinates, while the graphic's corner is relative to
  // the viewer's window.
  ClientToScreen(viewer->hwnd(), &corner);
  const RECT r = sp_fit_rect({corner.x, corner.y, corner.x + popup_size, corner.y + popup_size}, work_area());
  auto* popup = new sp_popup_t(viewer, g->instance, '.', opening);
  // on_create runs inside this call, so on success the operation is open and the edit box has been
  // given the focus by the time it returns.
  if (popup->create(viewer->hwnd(), "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, r.left, r.top, popup_size,
                    popup_size, nullptr))
    return true;
  if (!popup->created) delete popup;  // once created, its window's end deletes it
  return false;
}

// ---- the popup ----------------------------------------------------------------------------------

namespace {
// The popups alive now. A popup is owned by the viewer's top-level window, not the viewer, so it
// would outlive the viewer and the document. Never destroyed: tools are destroyed at exit too.
std::set<sp_popup_t*>& live_popups() {
  static auto* set = new std::set<sp_popup_t*>;
  return *set;
}
}  // namespace

sp_popup_t::sp_popup_t(viewer_t* v, odb3::instance_t* i, std::int32_t sep, std::int32_t open)
    : win::window_t(true), viewer(v), instance(i), edit(this), list(this), separator(sep), opening(open) {
  live_popups().insert(this);
}

sp_popup_t::~sp_popup_t() { live_popups().erase(this); }

void sp_popup_t::close_all(viewer_t* v) {
  // Handles are collected first because destroying a window can delete its popup, which erases it
  // from the set being walked.
  std::vector<HWND> open;
  for (sp_popup_t* p : live_popups())
    if (p->viewer == v && p->hwnd()) open.push_back(p->hwnd());
  for (HWND w : open) DestroyWindow(w);
}

// A null handle is never held, so focus that goes to no window at all counts as leaving the popup.
bool sp_popup_t::holds(HWND w) const { return w && (w == hwnd_ || w == edit.hwnd() || w == list.hwnd()); }

void sp_popup_t::focus_lost() {
  // For WM_KILLFOCUS, wparam is the window that gains the focus, so this must be called while that
  // message is being handled. Treat the popup as gone once DestroyWindow returns.
  const win::message_t* m = win::current_message();
  const HWND to = m ? reinterpret_cast<HWND>(m->wparam) : nullptr;
  if (!holds(to)) DestroyWindow(hwnd_);
}

LRESULT sp_popup_t::on_create(tagCREATESTRUCTA*) {
  // Set before anything else can fail, since open_popup reads it to decide who deletes the popup.
  created = true;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int W = client.right - client.left, H = client.bottom - client.top;
  edit.create(hwnd_, "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 0, W, edit_height,
              reinterpret_cast<HMENU>(static_cast<std::intptr_t>(edit_id)));
  // There is no LBS_SORT, so rows keep the order in which they are added, and shown relies on
  // that. LBS_NOTIFY is what makes the list report selections and double clicks.
  list.create(hwnd_, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, 0,
              edit_height, W, std::max(0, H - 44), reinterpret_cast<HMENU>(static_cast<std::intptr_t>(list_id)));
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageA(edit.hwnd(), WM_SETFONT, font, TRUE);
  SendMessageA(list.hwnd(), WM_SETFONT, font, TRUE);

  tree = std::make_unique<sp_name_tree_t>(static_cast<char>(separator));
  if (odb3::table_t* t = viewer->context()->get_table(symbolpoint_base::class_name, false)) {
    odb3::instance_list_t same;
    t->find_equal_to(endpoint_base::domain, same, odb3::value_t(instance->get_string(endpoint_base::domain)));
    for (odb3::instance_t* p : same) {
      const std::string name = p->get_string(symbolpoint_base::name);
      if (!name.empty()) tree->insert(name);
    }
  }

  // Read before the operation starts, so that an abandoned edit can put the old value back.
  name_last_ = instance->get_string(symbolpoint_base::name_last);
  // Must come before the text is set, because a change notice from the edit box stores the name
  // through on_command.
  viewer->begin_operation("Edit name");
  std::string text = instance->get_string(symbolpoint_base::name);
  // Backspace (8) drops the last character, a printable key replaces the whole name, and other
  // values leave it alone. From "in.a" these give "in.", "x" for the key x, and "in.a" for 0. The
  // range test keeps isprint within the values it is defined for.
  if (opening == 8) {
    if (!text.empty()) text.pop_back();
  } else if (opening > 0 && opening < 256 && std::isprint(opening)) {
    text.assign(1, static_cast<char>(opening));
  }
  edit.set_text(text);
  // Besides moving the caret, this key passes through sp_edit_t::on_keydown, whose default branch
  // sets close_state to close_store.
  SendMessageA(edit.hwnd(), WM_KEYDOWN, VK_END, 0);
  SendMessageA(edit.hwnd(), EM_SETSEL, WPARAM(-1), LPARAM(-1));
  SetFocus(edit.hwnd());
  refresh_completions();
  return 0;
}

void sp_popup_t::refresh_completions() {
  completions = tree ? sp_completions(*tree, edit.get_text()) : std::vector<sp_completion_t>{};
  shown.clear();
  SendMessageA(list.hwnd(), LB_RESETCONTENT, 0, 0);
  std::int32_t best = -1, best_common = -1;
  for (std::size_t i = 0; i < completions.size(); ++i) {
    const sp_completion_t& c = completions[i];
    if (c.name.empty()) continue;
    const std::string item = c.leaf ? c.name : c.name + "...";
    SendMessageA(list.hwnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    // Strictly greater, so the first of equal matches wins, and starting from -1 selects the first
    // row even when nothing matches.
    if (c.common > best_common) {
      best_common = c.common;
      best = static_cast<std::int32_t>(shown.size());
    }
    // Maps a list row to its completion; the two indices drift apart once an empty name has been
    // skipped.
    shown.push_back(i);
  }
  if (best >= 0) SendMessageA(list.hwnd(), LB_SETCURSEL, static_cast<WPARAM>(best), 0);

  // The popup grows or shrinks to its entries, inside the work area.
  const RECT now = get_window_rect();
  const auto item_height = static_cast<LONG>(SendMessageA(list.hwnd(), LB_GETITEMHEIGHT, 0, 0));
  const RECT area = work_area();
  // Five rows of 13 pixels give 21 + 65 + 1 = 87, and the list below gets 87 - 22 = 65, exactly
  // its rows.
  RECT r{now.left, now.top, now.right, now.top + 21 + static_cast<LONG>(shown.size()) * item_height + 1};
  r = sp_fit_rect(r, area);
  // Clipping follows the fit because an oversized rectangle then starts at the area's top left
  // corner, so cutting its far side is enough.
  if (r.bottom - r.top > area.bottom - area.top) r.bottom = r.top + (area.bottom - area.top);
  if (r.right - r.left > area.right - area.left) r.right = r.left + (area.right - area.left);
  const int width = r.right - r.left, height = r.bottom - r.top;
  list.set_client_size(std::max(0, width - 2), std::max(0, height - 22));
  set_position(r.left, r.top);
  set_client_size(width, height);
}

void sp_popup_t::take_selection() {
  const auto at = static_cast<std::int32_t>(SendMessageA(list.hwnd(), LB_GETCURSEL, 0, 0));
  if (at >= 0 && static_cast<std::size_t>(at) < shown.size()) {
    // A copy, since setting the text can raise EN_CHANGE, and refresh_completions then replaces
    // the vector.
    const sp_completion_t c = completions[shown[at]];
    // An entry with a level below gets the separator appended, so "a" becomes "a." and the next
    // refresh lists what lies under it.
    edit.set_text(c.leaf ? c.name : c.name + static_cast<char>(separator));
    SendMessageA(edit.hwnd(), WM_KEYDOWN, VK_END, 0);
  }
  close_state = close_store;
}

void sp_popup_t::store_name() {
  instance->set(symbolpoint_base::name, odb3::value_t(trimmed(edit.get_text())));
}

LRESULT sp_popup_t::on_command(unsigned id_and_code, HWND control) {
  const unsigned code = HIWORD(id_and_code);
  if (control && control == edit.hwnd() && code == EN_CHANGE) {
    // The name is written to the instance on each change, not just at the end, which is why
    // abandoning needs an abort.
    refresh_completions();
    store_name();
    viewer->dispatch_updates();
    return 0;
  }
  if (control && control == list.hwnd() && code == LBN_SELCHANGE) {
    take_selection();
    SetFocus(edit.hwnd());
    return 0;
  }
  if (control && control == list.hwnd() && code == LBN_DBLCLK) {
    // The focus change closes the popup through the kill focus handlers.
    SetFocus(viewer->hwnd());
    return 0;
  }
  return default_handler();
}

LRESULT sp_popup_t::on_kill_focus() {
  focus_lost();
  return 0;
}

LRESULT sp_popup_t::on_destroy() {
  // The child windows still exist during WM_DESTROY, so the list and the text can be read.
  // take_selection switches close_state to close_store, which leads into the branch below.
  if (close_state == close_take_selection) take_selection();
  if (close_state == close_store) {
    store_name();
    viewer->commit_operation();
  } else {
    viewer->abort_operation();
    // Checked after the abort, and written only if the abort did not already bring the old value
    // back.
    if (instance->get_string(symbolpoint_base::name_last) != name_last_)
      instance->set(symbolpoint_base::name_last, odb3::value_t(name_last_));
  }
  return default_handler();
}

// ---- the controls -------------------------------------------------------------------------------

LRESULT sp_edit_t::on_kill_focus() {
  const win::message_t* m = win::current_message();
  if (popup->holds(m ? reinterpret_cast<HWND>(m->wparam) : nullptr)) return default_handler();
  // This destroys the popup along with this control, so nothing may be touched afterwards and the
  // default handler is skipped.
  popup->focus_lost();
  return 0;
}

LRESULT sp_list_t::on_kill_focus() {
  const win::message_t* m = win::current_message();
  if (popup->holds(m ? reinterpret_cast<HWND>(m->wparam) : nullptr)) return default_handler();
  popup->focus_lost();
  return 0;
}

LRESULT sp_edit_t::on_keydown(unsigned key, long) {
  const HWND l = popup->list.hwnd();
  switch (key) {
  // Tab completes the text and keeps the popup open, so a name can be built up level by level.
  case VK_TAB: popup->take_selection(); return 0;
  case VK_RETURN: SetFocus(popup->viewer->hwnd()); return 0;
  case VK_ESCAPE:
    // Set before the focus moves, because SetFocus sends the focus loss at once and on_destroy
    // reads the state then.
    popup->close_state = sp_popup_t::close_abandon;
    SetFocus(popup->viewer->hwnd());
    return 0;
  case VK_UP:
  case VK_DOWN: {
    const auto count = static_cast<std::int32_t>(SendMessageA(l, LB_GETCOUNT, 0, 0));
    // Without a selection this is -1 and either arrow goes to row 0. Otherwise the row stops at
    // the ends: in three rows, down from 2 stays at 2.
    auto at = static_cast<std::int32_t>(SendMessageA(l, LB_GETCURSEL, 0, 0));
    if (at < 0)
      at = 0;
    else
      at = key == VK_UP ? std::max(0, at - 1) : std::min(count - 1, at + 1);
    if (count > 0) SendMessageA(l, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    // Arrows move only the highlight. The row becomes the name when the popup closes or Tab is
    // pressed.
    popup->close_state = sp_popup_t::close_take_selection;
    return 0;
  }
  // Any other key returns to the typed text, dropping a row picked by arrows.
  default: popup->close_state = sp_popup_t::close_store; return default_handler();
  }
}

}  // namespace doc
