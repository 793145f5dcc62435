// Page containers, their panes and viewers, floating child containers and the window-factory
// creators "win::main_container_t" and "win::viewer_t".
#include "doc/container.h"

#include "app/settings.h"
#include "cmd/manager.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "win/factory.h"

#include "odb3/context.h"
#include "odb3/table.h"
#include "ox/files.h"
#include "plat/gdi.h"
#include "plat/menu.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace doc {

namespace {

// Shows the pages below a holder instance in one window, split into an upper and a lower pane when
// both have pages. A container watches its holder and pages; changes to what is shown end in
// rebuild(), which destroys the content and makes it anew. open_child_viewer creates a floating
// container, calls rebuild() and checks that the window survived before placing it. The registry
// maps a holder to its container, so a second request finds the open one. A virtual viewer that
// opened a floating container also shows, hides and destroys it.
constexpr DWORD child_style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Holds one entry per holder: a later container for the same holder replaces the earlier entry. As
// a function-local static the map is built on first use, whatever the order of static
// initialisation.
std::map<odb3::instance_t*, container_t*, odb3::instance_order_t>& registry() {
  static std::map<odb3::instance_t*, container_t*, odb3::instance_order_t> containers;
  return containers;
}

const std::string child_window_open = "child_window_open";

// A null instance or a missing member reads as an empty string, so callers need no check of their
// own.
std::string text_member(odb3::instance_t* instance, const std::string& member) {
  return instance && instance->has_member(member) ? instance->get_string(member) : std::string();
}

// The item names a menu file relative to the module folder; an item that is absent or empty gives
// a null menu.
HMENU menu_of_item(const char* item) {
  const std::string file = app::personality.items().get(item, "");
  return file.empty() ? nullptr : cmd::get_manager().get_menu(ox::module_folder() + file, nullptr);
}

// Gives null for a window that is not a tab strip, such as a pane filled by a single viewer.
win::tab2_t* as_tabs(HWND hwnd) { return hwnd ? dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd)) : nullptr; }

}  // namespace

// Turns each run of whitespace into one space, at the ends too: "  a \n b " becomes " a b ". A run
// is written only when the next character or the end of the text is reached.
std::string collapse_whitespace(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    // The cast matters for bytes above 127, since std::isspace has undefined behaviour for
    // negative values other than EOF.
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  if (blank) out += ' ';
  return out;
}

// Stores the flag on the holder, then repaints the holder's graphic in the viewer that shows its
// page. Holders without the member are left alone, and with no viewer for the page just the flag
// changes.
void set_child_window_open(odb3::instance_t* holder, bool open) {
  if (!holder || !holder->has_member(child_window_open)) return;
  holder->set(child_window_open, odb3::value_t(open));
  odb3::instance_t* page = holder->has_member(object_base::parent) ? holder->get_instance(object_base::parent) : nullptr;
  if (viewer_t* viewer = page ? find_viewer_of_page(page) : nullptr) {
    if (graphic_t* graphic = viewer->find_graphic(holder))
      graphic->invalidate();
    else
      viewer->invalidate_all();
  }
}

// Null means that no container is registered for this holder.
container_t* find_child_container(odb3::instance_t* holder) {
  const auto found = registry().find(holder);
  return found == registry().end() ? nullptr : found->second;
}

// ---- virtual_viewer_parent_t ------------------------------------------------------------------

LRESULT virtual_viewer_parent_t::on_destroy() {
  // The list is moved out first and parent_viewer cleared before each DestroyWindow, because
  // container_t::on_destroy otherwise calls remove_child on this viewer while its children are
  // being torn down.
  std::vector<container_t*> children;
  children.swap(children_);
  for (container_t* child : children) {
    child->parent_viewer = nullptr;
    DestroyWindow(child->hwnd());
  }
  return child_viewer_t::on_destroy();
}

// The containers are child windows of the outermost viewer, not of this one, so Windows does not
// hide them along with this viewer; a change of tab has to be passed on by hand.
LRESULT virtual_viewer_parent_t::on_show_window(bool shown, long status) {
  for (container_t* child : children_) ShowWindow(child->hwnd(), shown ? SW_SHOW : SW_HIDE);
  return child_viewer_t::on_show_window(shown, status);
}

// A show or hide can also arrive as flags of a position change, so the same forwarding is done
// here.
LRESULT virtual_viewer_parent_t::on_window_pos_changing(tagWINDOWPOS* pos) {
  if (pos && (pos->flags & SWP_HIDEWINDOW)) {
    for (container_t* child : children_) ShowWindow(child->hwnd(), SW_HIDE);
  } else if (pos && (pos->flags & SWP_SHOWWINDOW)) {
    for (container_t* child : children_) ShowWindow(child->hwnd(), SW_SHOW);
  }
  return child_viewer_t::on_window_pos_changing(pos);
}

std::vector<HWND> virtual_viewer_parent_t::child_container_windows() {
  std::vector<HWND> windows;
  for (container_t* child : children_) windows.push_back(child->hwnd());
  return windows;
}

// Adding a container twice keeps one entry, so it is shown, hidden and destroyed once.
void virtual_viewer_parent_t::add_child(container_t* container) {
  if (std::find(children_.begin(), children_.end(), container) == children_.end()) children_.push_back(container);
}

void virtual_viewer_parent_t::remove_child(container_t* container) {
  children_.erase(std::remove(children_.begin(), children_.end(), container), children_.end());
}

// ---- splitter_t -------------------------------------------------------------------------------

splitter_t::splitter_t() : win::splitter_t(1, 32, true, false, false, "") {}

LRESULT splitter_t::on_paint() {
  RECT bar{};
  // The message fills in the bar's rectangle; if it leaves it empty, nothing is drawn below.
  SendMessageA(hwnd_, WM_USER + 11, 0, reinterpret_cast<LPARAM>(&bar));
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc && bar.right > bar.left) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, bar.left, bar.top, nullptr);
    LineTo(dc, bar.right, bar.top);
    // The rectangle's bottom is exclusive, so the last row inside the bar is bottom - 1.
    MoveToEx(dc, bar.left, bar.bottom - 1, nullptr);
    LineTo(dc, bar.right, bar.bottom - 1);
    // The old pen goes back first: a pen must not be deleted while it is selected into a device
    // context.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // Runs even when nothing was drawn, because BeginPaint and EndPaint must pair up.
  EndPaint(hwnd_, &ps);
  return 0;
}

// ---- container_t ------------------------------------------------------------------------------

container_t::container_t(odb3::context_t* context, odb3::instance_t* holder, HMENU menu, bool fit_to_content,
                         bool destroy_when_empty)
    : win::window_t(true),
      odb3::instance_observer_t(context),
      context_(context),
      holder_(holder),
      holder_serial_(holder ? holder->serial : 0),
      fit_to_content_(fit_to_content),
      menu_(menu),
      destroy_when_empty_(destroy_when_empty),
      pressed_viewer_(std::make_shared<viewer_t*>(nullptr)) {
  // From here on the container receives changes of its holder, is found by find_child_container,
  // and the holder is marked as open. The destructor undoes these three steps.
  begin_watch(holder_);
  registry()[holder_] = this;
  set_child_window_open(holder_, true);
}

// Ends just the watches still in place. The registry entry is erased, and the open flag cleared,
// only if the entry still points here, since a newer container may have taken over the holder. The
// serial tells whether the holder still exists before it is written to.
container_t::~container_t() {
  if (holder_ && watched.count(holder_)) end_watch(holder_);
  for (odb3::instance_t* page : watched_pages_)
    if (watched.count(page)) end_watch(page);
  const auto found = registry().find(holder_);
  if (found != registry().end() && found->second == this) {
    registry().erase(found);
    if (odb3::instance_alive(holder_serial_)) set_child_window_open(holder_, false);
  }
}

const char* container_t::get_class_name() const { return "oxw::container_window_t"; }

void container_t::get_window_class(WNDCLASSEXA& wc) {
  win::window_t::get_window_class(wc);
  // Without a class cursor Windows does not set one by itself when the mouse moves over the
  // window.
  wc.hCursor = nullptr;
  // A system colour used as a class brush is passed as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

LRESULT container_t::on_create(tagCREATESTRUCTA* create) {
  const LRESULT result = win::window_t::on_create(create);
  if (!fit_to_content_) rebuild();  // floating containers are rebuilt by whoever opens them
  return result;
}

// Destroys the old content, reads the page sets afresh, builds the panes, sizes them and then
// restores the divider and focus. With destroy_when_empty_ set and no page to show it destroys the
// container's own window, so a caller must check that the window still exists before going on.
void container_t::rebuild() {
  // Where the user left the divider, kept when both panes stay in use.
  std::int32_t kept_divider = -1;
  if (auto* old_splitter = dynamic_cast<splitter_t*>(content_)) kept_divider = old_splitter->divider();
  // A viewer of this container in use (with the keyboard) goes with the old content: the page the
  // same pane shows afterwards is the one in use then.
  const HWND focus = GetFocus();
  const bool had_focus = content_ && focus && (focus == content_->hwnd() || IsChild(content_->hwnd(), focus));
  win::tab2_t* old_lower = had_focus ? get_lower_tabs() : nullptr;
  const bool lower_had_focus = old_lower && IsChild(old_lower->hwnd(), focus);
  if (content_) {
    // content_ is cleared before the window goes, so that messages handled during the destruction
    // do not reach a dying window through it.
    win::window_t* old = content_;
    content_ = nullptr;
    DestroyWindow(old->hwnd());
  }
  for (odb3::instance_t* page : watched_pages_)
    if (watched.count(page)) end_watch(page);
  watched_pages_.clear();

  page_map_t all, upper, lower;
  get_all_pages(holder_, all);
  // Takes every page of the holder, not just those placed in a pane, so that a page outside both
  // panes can bring about a rebuild when its members change.
  for (const auto& [index, page] : all) watched_pages_.insert(page);
  get_upper_pages(holder_, upper);
  get_lower_pages(holder_, lower);
  if (upper.empty() && lower.empty()) {
    if (destroy_when_empty_) DestroyWindow(hwnd_);
    return;
  }

  // With pages in one pane only there is no splitter, and that pane's window becomes the whole
  // content.
  const bool split = !upper.empty() && !lower.empty();
  const bool tabs = is_page_tab_shown(holder_);
  HWND parent = hwnd_;
  splitter_t* splitter = nullptr;
  if (split) {
    splitter = new splitter_t;
    splitter->create(hwnd_, "", child_style, 0, 0, 0, 0, 0, nullptr);
    parent = splitter->hwnd();
  }
  win::window_t* upper_area = create_page_area(parent, upper, tabs, get_upper_last_child_focus(holder_));
  win::window_t* lower_area = create_page_area(parent, lower, tabs, get_lower_last_child_focus(holder_));
  // Without a splitter exactly one of the two areas is non-null here, since the case of two empty
  // panes has returned above.
  content_ = splitter ? splitter : upper_area ? upper_area : lower_area;

  RECT client{};
  GetClientRect(hwnd_, &client);
  if (fit_to_content_) {
    // Sizes the container from its content: the content's size plus the frame that the window's
    // styles add.
    RECT r = win::content_rect_of(content_->hwnd());
    const int content_width = r.right - r.left, content_height = r.bottom - r.top;
    RECT frame{0, 0, content_width, content_height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)),
                       (GetWindowLongA(hwnd_, GWL_STYLE) & WS_SYSMENU) != 0,
                       static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT own = get_window_rect();
    POINT at{own.left, own.top};
    RECT parent_client{};
    if (HWND owner = GetParent(hwnd_)) {
      ScreenToClient(owner, &at);
      GetClientRect(owner, &parent_client);
    }
    // Keeps the window inside its parent. With a parent 800 wide and a width of 300 the limit is
    // 500, so x = 620 becomes 500; a width of 900 gives a limit of -100, which is raised to 0
    // because std::clamp needs its lower bound not above the upper one.
    const int x_limit = parent_client.right - width, y_limit = parent_client.bottom - height;
    at.x = std::clamp<LONG>(at.x, 0, x_limit < 1 ? 0 : x_limit);
    at.y = std::clamp<LONG>(at.y, 0, y_limit < 1 ? 0 : y_limit);
    MoveWindow(hwnd_, at.x, at.y, width, height, TRUE);
    // Read again because the move changed the client area that the content has to fill.
    GetClientRect(hwnd_, &client);
  }
  SetWindowPos(content_->hwnd(), nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  if (splitter) {
    const RECT r = win::content_rect_of(upper_area->hwnd());
    // A kept divider is 0 or more; -1 means the old content had no splitter, and the upper pane
    // then gets the height of its own content.
    splitter->set_divider(kept_divider >= 0 ? kept_divider : r.bottom - r.top);
  }

  // child_style has no WS_VISIBLE, so the content stays hidden until it has its size.
  ShowWindow(content_->hwnd(), SW_SHOW);
  set_sibling_nc_active(hwnd_);
  InvalidateRect(hwnd_, nullptr, TRUE);
  // Watches start after the new windows are in place, so changes to pages made while building do
  // not start another rebuild.
  for (odb3::instance_t* page : watched_pages_) begin_watch(page);
  // Destroying the old content took the keyboard focus with it. If the focus was in a lower tab
  // strip, that strip's current page gets it back; otherwise get_focus_window chooses.
  if (had_focus) {
    HWND next = nullptr;
    if (win::tab2_t* lower = lower_had_focus ? get_lower_tabs() : nullptr; lower && !lower->pages().empty()) {
      const int current = std::clamp<int>(lower->current(), 0, static_cast<int>(lower->pages().size()) - 1);
      next = lower->pages()[static_cast<std::size_t>(current)]->window;
    }
    if (!next) next = get_focus_window();
    if (next && IsWindow(next)) SetFocus(next);
  }
}

// Builds one pane and returns null for an empty page set. Without tabs it shows just the first
// page in key order and gives it the focus.
win::window_t* container_t::create_page_area(HWND parent, const page_map_t& pages, bool with_tabs, int initial_tab) {
  if (pages.empty()) return nullptr;
  if (!with_tabs) {
    auto* viewer = new virtual_viewer_parent_t(context_, pages.begin()->second);
    viewer->create(parent, "", child_style, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
    ShowScrollBar(viewer->hwnd(), SB_BOTH, FALSE);
    SetFocus(viewer->hwnd());
    return viewer;
  }
  auto* tabs = new win::tab2_t(true);
  tabs->set_menus(menu_of_item("container_tab_menu_xml"), menu_of_item("container_non_tab_menu_xml"));
  tabs->set_allow_rename(true);
  tabs->set_allow_reorder(text_member(holder_, "dtid") != "oxcman tessin");
  tabs->create(parent, "", child_style, 0, 0, 0, 0, 0, nullptr);
  int ordinal = 0;
  for (const auto& [index, page] : pages) {
    // Tabs are counted by position, not by page index: for pages keyed 3, 7 and 12 with the new
    // page at 12, the initial tab is 2. The new page overrides the remembered tab.
    if (page == new_page_) initial_tab = ordinal;
    auto* viewer = new virtual_viewer_parent_t(context_, page);
    // The viewers in the tab strips of both panes share this one slot; shared ownership keeps it
    // alive as long as one of them holds it.
    viewer->pressed_viewer_slot = pressed_viewer_;
    viewer->create(tabs->hwnd(), "", child_style, 0, 0, 0, 0, 0, nullptr);
    ShowScrollBar(viewer->hwnd(), SB_BOTH, FALSE);
    ++ordinal;
  }
  // Set after the loop, because the position refers to viewers that have to exist first.
  tabs->set_current(initial_tab);
  return tabs;
}

// A tab strip that is the whole content is returned here, even if its pages are the lower ones;
// otherwise it is the strip in the splitter's first pane.
win::tab2_t* container_t::get_upper_tabs() const {
  if (!content_) return nullptr;
  if (auto* tabs = dynamic_cast<win::tab2_t*>(content_)) return tabs;
  if (auto* splitter = dynamic_cast<splitter_t*>(content_)) return as_tabs(splitter->pane(1));
  return nullptr;
}

// Null unless the container is split and its second pane holds a tab strip.
win::tab2_t* container_t::get_lower_tabs() const {
  auto* splitter = dynamic_cast<splitter_t*>(content_);
  return splitter ? as_tabs(splitter->pane(2)) : nullptr;
}

// Picks the page that gets the keyboard: a single viewer, else the viewer in the upper pane, else
// the current page of the upper tab strip. A split container's lower pane is not considered, and
// null means there is nothing to focus.
HWND container_t::get_focus_window() const {
  if (!content_) return nullptr;
  if (dynamic_cast<viewer_t*>(content_)) return content_->hwnd();
  if (auto* splitter = dynamic_cast<splitter_t*>(content_)) {
    const HWND first = splitter->pane(1);
    if (dynamic_cast<viewer_t*>(win::find_window_by_handle(first))) return first;
  }
  win::tab2_t* tabs = get_upper_tabs();
  if (!tabs || tabs->pages().empty()) return nullptr;
  // Keeps the index within the strip: a current of -1 gives the first page.
  const int current = std::clamp<int>(tabs->current(), 0, static_cast<int>(tabs->pages().size()) - 1);
  return tabs->pages()[static_cast<std::size_t>(current)]->window;
}

LRESULT container_t::on_destroy() {
  // Windows sends this message to a parent before its children, so the tab strips can still be
  // asked for their current tab. A holder already taken out of the document is not written to; a
  // pane without a strip stores 0.
  if (holder_ && holder_->inserted) {
    win::tab2_t* upper = get_upper_tabs();
    win::tab2_t* lower = get_lower_tabs();
    set_upper_last_child_focus(holder_, upper ? upper->current() : 0);
    set_lower_last_child_focus(holder_, lower ? lower->current() : 0);
  }
  if (parent_viewer) parent_viewer->remove_child(this);
  parent_viewer = nullptr;
  content_ = nullptr;
  return win::window_t::on_destroy();
}

LRESULT container_t::on_nc_left_down(unsigned hit, geo::api_point_t point) {
  set_sibling_nc_active(hwnd_);
  BringWindowToTop(hwnd_);
  // Focus is moved before the base handling, because the default processing of a press on the
  // caption can run a modal move loop until the button is released.
  if (HWND focus = get_focus_window()) SetFocus(focus);
  return win::window_t::on_nc_left_down(hit, point);
}

LRESULT container_t::on_nc_right_down(unsigned hit, geo::api_point_t point) {
  set_sibling_nc_active(hwnd_);
  BringWindowToTop(hwnd_);
  const HWND focus = get_focus_window();
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, and 0 when the
  // menu is dismissed. The command then goes to the focused page's viewer rather than to the
  // container.
  if (menu_ && focus) {
    const int id = static_cast<int>(
        TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, focus, nullptr));
    if (cmd::item_t* item = id ? cmd::get_manager().get_item(id) : nullptr) cmd::get_manager().send_command(item, focus);
  }
  return win::window_t::on_nc_right_down(hit, point);
}

LRESULT container_t::on_size(unsigned type, geo::api_point_t size) {
  win::window_t::on_size(type, size);
  // content_ is null before the first build and while rebuild() replaces the content.
  if (content_) content_->set_client_size(size.x, size.y);
  return 0;
}

// A changed text becomes the title. A page's "visible" or "lower_pane" decides which pane it
// belongs to, if any, so either change rebuilds everything.
void container_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  if (instance == holder_) {
    if (members.count("text"))
      SetWindowTextA(hwnd_, collapse_whitespace(text_member(holder_, "text")).c_str());
    else if (members.count("show_tab"))
      rebuild();
  } else if (watched_pages_.count(instance)) {
    if (members.count("visible") || members.count("lower_pane")) rebuild();
  }
}

// Losing the holder closes the container; losing a page reads the page sets again.
void container_t::instance_removed(odb3::instance_t* instance) {
  if (instance == holder_) {
    DestroyWindow(hwnd_);
  } else if (watched_pages_.count(instance)) {
    rebuild();
  }
}

void container_t::page_created(odb3::instance_t* parent, odb3::instance_t* page) {
  if (parent != holder_ || !hwnd_) return;
  // While a document loads, a page already known is skipped and a new one does not become the
  // current tab, so the remembered tab stays in force.
  if (context_->get_flags() & odb3::context_flag_loading) {
    if (watched_pages_.count(page)) return;
    rebuild();
    return;
  }
  // Set just for this rebuild, which brings the new page's tab forward; left set, it would
  // override the remembered tab on later rebuilds.
  new_page_ = page;
  rebuild();
  new_page_ = nullptr;
}

// ---- floating containers ----------------------------------------------------------------------

void open_child_viewer(viewer_t* viewer, graphic_t* block, bool close) {
  // Opens the floating container of a block, or acts on the one already open: close destroys it,
  // otherwise it is shown again. With none open, close has no effect and a new container is made.
  if (!viewer || !block || !block->instance) return;
  odb3::instance_t* b = block->instance;
  if (container_t* open = find_child_container(b)) {
    if (close)
      DestroyWindow(open->hwnd());
    else
      ShowWindow(open->hwnd(), SW_SHOW);
    return;
  }
  const std::string menu_file = app::personality.items().get("container_menu_xml", "");
  const HMENU menu = menu_file.empty() ? nullptr : cmd::get_manager().get_menu(ox::module_folder() + menu_file, nullptr);
  // The window's parent is the outermost viewer, so a container opened from inside another one is
  // not clipped to it.
  viewer_t* outer = get_outermost_viewer(viewer);

  auto* c = new container_t(viewer->context(), b, menu, true, true);
  const HWND p = outer->hwnd();
  if (!c->create(p, collapse_whitespace(text_member(b, "text")),
                 child_style | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                 WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST, 0, 0, 0, 0, nullptr))
    return;
  // Taken before rebuild(), because without a page to show rebuild() destroys the window and c
  // must not be used after that.
  const HWND ch = c->hwnd();
  c->rebuild();
  if (!IsWindow(ch)) return;  // no visible page: the container went again
  if (auto* parent = dynamic_cast<virtual_viewer_parent_t*>(viewer)) {
    parent->add_child(c);
    c->parent_viewer = parent;
  }

  RECT window = c->get_window_rect(), area{};
  GetClientRect(p, &area);
  int cw = window.right - window.left, ch_height = window.bottom - window.top;
  const int pw = area.right, ph = area.bottom;
  // A viewer not laid out yet (a page just brought forward, which its tab strip sizes when idle)
  // has no area to fit the container into: it keeps its own size and place.
  const bool laid_out = pw > 0 && ph > 0;
  bool resized = false;
  // A container cut to the parent's width needs a horizontal scroll bar, so its height grows by
  // that bar. With a 17 pixel bar, 900 x 400 in a parent of 800 x 600 becomes 800 x 417. The
  // height is capped here too, so the second branch is for containers that are just too high.
  if (laid_out && cw > pw) {
    cw = pw;
    ch_height = std::min(ch_height + GetSystemMetrics(SM_CYHSCROLL), ph);
    resized = true;
  } else if (laid_out && ch_height > ph) {
    ch_height = ph;
    cw = std::min(cw + GetSystemMetrics(SM_CXVSCROLL), pw);
    resized = true;
  }
  // Starts at the block's left edge, 10 page units below its top, and converts from page to viewer
  // to outermost viewer, whose client area child positions refer to.
  const pointd_t corner = viewer->page_to_window({block->bounds.left, block->bounds.top + 10});
  POINT at{static_cast<LONG>(corner.x), static_cast<LONG>(corner.y)};
  MapWindowPoints(viewer->hwnd(), p, &at, 1);
  if (laid_out) {
    // The inner max keeps the range valid: with pw = 800 and cw = 300, x = 650 becomes 500.
    at.x = std::clamp<LONG>(at.x, 0, std::max(0, pw - cw));
    at.y = std::clamp<LONG>(at.y, 0, std::max(0, ph - ch_height));
  }
  c->set_position(at.x, at.y);
  if (resized) SetWindowPos(ch, nullptr, 0, 0, cw, ch_height, SWP_NOZORDER | SWP_NOMOVE);
  ShowWindow(ch, SW_SHOW);
  c->set_z_order(HWND_TOP, true);
}

// Destroys the container that holds this viewer's page, found through the page's parent. The
// document root is excluded, so the main container is not closed this way.
void close_child_container_of(viewer_t* viewer) {
  if (!viewer || !viewer->root() || !viewer->root()->has_member(object_base::parent)) return;
  odb3::instance_t* parent = viewer->root()->get_instance(object_base::parent);
  if (!parent || parent == viewer->context()->root) return;
  if (container_t* c = find_child_container(parent)) DestroyWindow(c->hwnd());
}

// ---- creators ---------------------------------------------------------------------------------

namespace {

win::window_t* create_main_container(win::window_spec_t* request) {
  // Read once per process; a later change of the item has no effect.
  static const bool kiosk = app::personality.items().get("optimize_display_for_full_screen_kiosk", "false") == "true";
  request->style = child_style | (kiosk ? 0 : WS_BORDER);
  odb3::context_t* context = odb3::get_context();
  // Not fitted to its content, so on_create builds it, and not destroyed when empty, so it stays
  // open for a document without pages.
  return new container_t(context, context->root, nullptr, false, false);
}

// Shows the document root unless the request names a class and member whose value matches
// root_value; the first match wins. An unknown class, no match or an exception falls back to the
// root.
win::window_t* create_viewer_window(win::window_spec_t* request) {
  odb3::context_t* context = odb3::get_context();
  odb3::instance_t* root = context->root;
  const auto attribute = [&](const char* name) {
    const auto found = request->attributes.find(name);
    return found == request->attributes.end() ? std::string() : found->second;
  };
  const std::string root_class = attribute("root_class"), root_member = attribute("root_member");
  try {
    if (!root_class.empty() && !root_member.empty() && context->get_table(root_class, false)) {
      const odb3::instance_list_t found = context->find_equal_to_string(root_class, root_member, attribute("root_value"));
      if (!found.empty()) root = found.front();
    }
  } catch (...) {
    root = context->root;
  }
  request->style = child_style;
  return new viewer_t(context, root);
}

// Nothing reads these objects later: constructing them at start-up ties the names to the creators.
const win::factory_registrar_t main_container_registrar("win::main_container_t", &create_main_container);
const win::factory_registrar_t viewer_registrar("win::viewer_t", &create_viewer_window);

}  // namespace

}  // namespace doc
