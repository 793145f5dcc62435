// The X11 presenter and a window manager: what each window says it is (type, owner, modal state,
// name, class, icon, sizes), the window manager's moves, sizes, closes and focus changes brought
// into the window system, and activation, moving and sizing asked of the window manager. Without
// a window manager the same windows work, placed, stacked and focused by the presenter itself.
#include "menu_internal.h"
#include "x11_internal.h"

#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat::x11 {

namespace {

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The largest icon side given to a window manager.
constexpr int max_icon_side = 256;

// _NET_WM_MOVERESIZE directions by the layer's sizing edge (WMSZ_*; 0 is the caption's move).
long moveresize_direction(int edge) {
  switch (edge) {
    case WMSZ_LEFT: return 7;
    case WMSZ_RIGHT: return 3;
    case WMSZ_TOP: return 1;
    case WMSZ_TOPLEFT: return 0;
    case WMSZ_TOPRIGHT: return 2;
    case WMSZ_BOTTOM: return 5;
    case WMSZ_BOTTOMLEFT: return 6;
    case WMSZ_BOTTOMRIGHT: return 4;
    default: return 8;  // move
  }
}
constexpr long moveresize_cancel = 11;

// WM_CLASS: the executable's name, lower case, and capitalised ("varnu", "Varnu").
std::pair<std::string, std::string> class_names() {
  std::string name = program_invocation_short_name ? program_invocation_short_name : "";
  if (const char* forced = std::getenv("RESOURCE_NAME"); forced && *forced) name = forced;
  if (name.empty()) name = "varnu";
  std::string instance = name, cls = name;
  std::transform(instance.begin(), instance.end(), instance.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
  return {instance, cls};
}

// UTF-8 as Latin-1 (the STRING type of WM_NAME), or nothing when it holds other characters.
std::optional<std::string> latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The window its activation goes to: a tool window's owner (a floater keeps the frame active),
// and for a window disabled by a modal one of its own, that one.
HWND activation_target(HWND hwnd) {
  for (int i = 0; i < 8 && hwnd; ++i) {
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    if (!owner || !(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) break;
    hwnd = owner;
  }
  if (!hwnd || IsWindowEnabled(hwnd)) return hwnd;
  struct search_t {
    HWND owner;
    HWND found = nullptr;
  } search{hwnd};
  EnumThreadWindows(
      GetWindowThreadProcessId(hwnd, nullptr),
      [](HWND w, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<search_t*>(data);
        if (GetWindow(w, GW_OWNER) != s->owner || !IsWindowVisible(w) || !IsWindowEnabled(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

role_t role_of(HWND hwnd) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof name);
  const std::string cls = name;
  const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  const HWND owner = GetWindow(hwnd, GW_OWNER);
  if (cls == "#menu_popup") return menu::drops_from_bar(hwnd) ? role_t::dropdown_menu : role_t::popup_menu;
  if (cls == TOOLTIPS_CLASSA) return role_t::tooltip;
  // Pop-ups without a caption come and go with what opened them: the window manager neither
  // places nor focuses them.
  if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) {
    if (cls == "LISTBOX" || cls == "ComboLBox") return role_t::combo;
    if (ex_style & WS_EX_TOOLWINDOW) return owner ? role_t::popup : role_t::tooltip;
    return owner ? role_t::popup : role_t::splash;
  }
  if (owner) return (ex_style & WS_EX_TOOLWINDOW) ? role_t::utility : role_t::dialog;
  return cls == "#32770" ? role_t::dialog : role_t::normal;
}

facts_t facts_of(HWND hwnd, bool full) {
  facts_t f;
  f.style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  f.ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  GetWindowRect(hwnd, &f.rect);
  if (f.style & WS_THICKFRAME) {
    f.min_max.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    f.min_max.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&f.min_max));
  }
  if (!full) return f;
  f.role = role_of(hwnd);
  f.owner = GetWindow(hwnd, GW_OWNER);
  std::string title(static_cast<std::size_t>(std::max(0, GetWindowTextLengthA(hwnd))) + 1, '\0');
  title.resize(static_cast<std::size_t>(std::max(0, GetWindowTextA(hwnd, title.data(), static_cast<int>(title.size())))));
  f.title = std::move(title);
  f.big = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0));
  f.small = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0));
  if (!f.big) f.big = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCL_HICON));
  if (!f.small) f.small = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCL_HICONSM));
  // Owned windows go with their owner's icon on a desktop; the others show the program's.
  if (!f.big && !f.small && !f.owner) {
    f.big = wnd::program_icon(true);
    f.small = wnd::program_icon(false);
  }
  return f;
}

bool presenter_t::window_manager_locked() {
  if (wm_known_ >= 0) return wm_known_ > 0;
  const atoms_t& a = *atoms_;
  const Window root = DefaultRootWindow(display_);
  auto window_property = [&](Window w) -> Window {
    const auto items = read_longs(display_, w, a[a_net_supporting_wm_check], XA_WINDOW, 1);
    return items && items->size() == 1 ? static_cast<Window>(items->front()) : 0;
  };
  const Window check = window_property(root);
  wm_known_ = check && window_property(check) == check ? 1 : 0;
  wm_hidden_ = false;
  if (wm_known_) {
    const auto supported = read_longs(display_, root, a[a_net_supported], XA_ATOM, 4096);
    const auto has = [&](atom_t atom) {
      return supported && std::find(supported->begin(), supported->end(), static_cast<long>(a[atom])) != supported->end();
    };
    if (has(a_net_wm_moveresize)) wm_known_ = 2;
    wm_hidden_ = has(a_state_hidden);
  }
  return wm_known_ > 0;
}

void presenter_t::screen_locked() {
  const atoms_t& a = *atoms_;
  const Window root = DefaultRootWindow(display_);
  Window ignored = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_, root, &ignored, &x, &y, &width, &height, &border, &depth)) return;
  const SIZE size{static_cast<LONG>(width), static_cast<LONG>(height)};
  RECT work{0, 0, size.cx, size.cy};
  // What a desktop's panels leave free: x, y, width and height for each desktop; the current one's.
  const auto current = read_longs(display_, root, a[a_net_current_desktop], XA_CARDINAL, 1);
  const unsigned long desktop = current && current->size() == 1 ? static_cast<unsigned long>(current->front()) : 0;
  constexpr long most_desktops = 64;
  const auto areas = read_longs(display_, root, a[a_net_workarea], XA_CARDINAL, 4 * most_desktops);
  if (areas && desktop < static_cast<unsigned long>(most_desktops) && areas->size() >= 4 * (desktop + 1)) {
    const long* area = areas->data() + 4 * desktop;
    if (area[2] > 0 && area[3] > 0 && area[0] >= 0 && area[1] >= 0 && area[0] < size.cx && area[1] < size.cy)
      work = RECT{static_cast<LONG>(area[0]), static_cast<LONG>(area[1]),
                  static_cast<LONG>(std::min<long>(size.cx, area[0] + area[2])),
                  static_cast<LONG>(std::min<long>(size.cy, area[1] + area[3]))};
  }
  wnd::set_screen(size, work);
}

void presenter_t::identify_locked(unsigned long window) {
  const atoms_t& a = *atoms_;
  auto [instance, cls] = class_names();
  XClassHint hint{instance.data(), cls.data()};
  XSetClassHint(display_, window, &hint);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) {
    char* list[] = {host};
    XTextProperty machine{};
    if (XStringListToTextProperty(list, 1, &machine)) {
      XSetWMClientMachine(display_, window, &machine);
      XFree(machine.value);
    }
  }
  // A window manager may end an unresponsive window's process by its _NET_WM_PID, so the pid goes
  // out only where it names this process for the window manager too: in the initial pid namespace
  // (whose /proc/self/ns/pid the kernel gives a fixed inode), or in the display server's own one
  // (all of them in one container). A program in a namespace of its own on a display it shares (a
  // sandbox) is pid 2 or so there, another process's number outside: the property is optional.
  const bool pid_names_us = [fd = ConnectionNumber(display_)] {
    constexpr ino_t initial_pid_namespace = 0xEFFFFFFCu;
    struct stat own{};
    if (::stat("/proc/self/ns/pid", &own) != 0) return false;
    if (own.st_ino == initial_pid_namespace) return true;
    ucred server{};
    socklen_t length = sizeof server;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 || server.pid <= 0) return false;
    struct stat theirs{};
    const std::string path = "/proc/" + std::to_string(server.pid) + "/ns/pid";
    return ::stat(path.c_str(), &theirs) == 0 && theirs.st_ino == own.st_ino && theirs.st_dev == own.st_dev;
  }();
  if (pid_names_us) {
    long pid = static_cast<long>(::getpid());
    XChangeProperty(display_, window, a[a_net_wm_pid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  long leader = static_cast<long>(helper_);
  XChangeProperty(display_, window, a[a_wm_client_leader], XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&leader), 1);
}

void presenter_t::describe_locked(HWND top_level, shown_t& shown, const facts_t& facts) {
  (void)top_level;
  const atoms_t& a = *atoms_;
  shown.owner = facts.owner;
  const atom_t types[] = {a_type_normal,     a_type_dialog,        a_type_utility, a_type_splash, a_type_popup_menu,
                          a_type_dropdown_menu, a_type_combo,     a_type_tooltip, a_type_utility};
  long type = static_cast<long>(a[types[static_cast<int>(shown.role)]]);
  XChangeProperty(display_, shown.window, a[a_net_wm_window_type], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  if (unmanaged(shown.role)) return;
  // No decorations: the frame and caption are the layer's own drawing.
  long motif[5] = {2 /* decorations field valid */, 0, 0, 0, 0};
  XChangeProperty(display_, shown.window, a[a_motif_hints], a[a_motif_hints], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  identify_locked(shown.window);
  XWMHints hints{};
  hints.flags = InputHint | StateHint | WindowGroupHint;
  // Tool windows never take the focus from the window manager; WM_TAKE_FOCUS lets the layer
  // say where it goes.
  hints.input = shown.role == role_t::utility ? False : True;
  hints.initial_state = NormalState;
  hints.window_group = helper_;
  XSetWMHints(display_, shown.window, &hints);
  Atom protocols[] = {a[a_wm_delete_window], a[a_wm_take_focus], a[a_net_wm_ping]};
  XSetWMProtocols(display_, shown.window, protocols, 3);
  if (facts.owner) {
    // An owner not shown (yet) leaves the window to its group.
    shown_t* owner = shown_locked(facts.owner);
    XSetTransientForHint(display_, shown.window, owner ? owner->window : DefaultRootWindow(display_));
  }
  set_size_hints_locked(shown, facts);
  set_title_locked(shown, facts.title);
  set_icons_locked(shown, facts);
  set_state_locked(shown);
}

void presenter_t::set_title_locked(shown_t& shown, const std::string& title) {
  const atoms_t& a = *atoms_;
  XChangeProperty(display_, shown.window, a[a_net_wm_name], a[a_utf8], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // WM_NAME for older readers: Latin-1 where the title fits it.
  const auto narrow = latin1(title);
  const std::string& name = narrow ? *narrow : title;
  XChangeProperty(display_, shown.window, XA_WM_NAME, narrow ? XA_STRING : a[a_utf8], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
}

void presenter_t::set_icons_locked(shown_t& shown, const facts_t& facts) {
  std::vector<long> data;  // width, height, then ARGB rows, for each picture
  for (HICON icon : {facts.big, facts.small}) {
    if (!icon || (icon == facts.small && facts.small == facts.big)) continue;
    POINT hot{};
    cairo_surface_t* image = gdi::icon_image(icon, &hot);
    if (!image || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) continue;
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    if (w <= 0 || h <= 0 || w > max_icon_side || h > max_icon_side) continue;
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    data.push_back(w);
    data.push_back(h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // cairo premultiplies alpha; the property holds plain ARGB.
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(pixels + y * stride)[x];
        const std::uint32_t alpha = p >> 24;
        auto plain = [&](int shift) {
          const std::uint32_t c = (p >> shift) & 0xFF;
          return alpha ? std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha) : 0;
        };
        data.push_back(static_cast<long>(alpha << 24 | plain(16) << 16 | plain(8) << 8 | plain(0)));
      }
  }
  const Atom property = (*atoms_)[a_net_wm_icon];
  if (data.empty()) XDeleteProperty(display_, shown.window, property);
  else
    XChangeProperty(display_, shown.window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void presenter_t::set_size_hints_locked(shown_t& shown, const facts_t& facts) {
  XSizeHints hints{};
  // Placed where the layer says, the X window itself there whatever frame a manager adds.
  hints.flags = USPosition | USSize | PWinGravity | PMinSize | PMaxSize;
  hints.x = facts.rect.left;
  hints.y = facts.rect.top;
  hints.width = std::max(1, static_cast<int>(facts.rect.right - facts.rect.left));
  hints.height = std::max(1, static_cast<int>(facts.rect.bottom - facts.rect.top));
  hints.win_gravity = StaticGravity;
  if (facts.style & WS_THICKFRAME) {
    hints.min_width = std::max(1, static_cast<int>(facts.min_max.ptMinTrackSize.x));
    hints.min_height = std::max(1, static_cast<int>(facts.min_max.ptMinTrackSize.y));
    hints.max_width = std::max(hints.min_width, static_cast<int>(facts.min_max.ptMaxTrackSize.x));
    hints.max_height = std::max(hints.min_height, static_cast<int>(facts.min_max.ptMaxTrackSize.y));
  } else {  // no sizing frame: the window manager keeps its size
    hints.min_width = hints.max_width = hints.width;
    hints.min_height = hints.max_height = hints.height;
  }
  XSetWMNormalHints(display_, shown.window, &hints);
}

void presenter_t::set_state_locked(shown_t& shown) {
  const atoms_t& a = *atoms_;
  // A tool window (a floater) is in no task bar and no switcher, as on Windows: offered there, a
  // window manager would switch to it, and the program give the keys to the window the user was in.
  const bool tool = shown.role == role_t::utility;
  if (shown.mapped && window_manager_locked()) {
    // A managed window's state is the window manager's to change.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = shown.window;
    e.xclient.message_type = a[a_net_wm_state];
    e.xclient.format = 32;
    e.xclient.data.l[0] = shown.modal ? 1 : 0;  // add, remove
    e.xclient.data.l[1] = static_cast<long>(a[a_state_modal]);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else if (shown.modal || tool) {
    std::vector<long> states;
    if (shown.modal) states.push_back(static_cast<long>(a[a_state_modal]));
    if (tool) {
      states.push_back(static_cast<long>(a[a_state_skip_taskbar]));
      states.push_back(static_cast<long>(a[a_state_skip_pager]));
    }
    XChangeProperty(display_, shown.window, a[a_net_wm_state], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  } else {
    XDeleteProperty(display_, shown.window, a[a_net_wm_state]);
  }
}

void presenter_t::raise_and_focus_locked(HWND top_level, shown_t& shown) {
  if (!shown.viewable) {
    if (focus_on_map_ != top_level) focus_on_map_back_ = false;
    focus_on_map_ = top_level;
    return;
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const bool ours = focus != shown.window && window_of_locked(focus) != nullptr;
  if (window_manager_locked() && !unmanaged(shown.role)) {
    // X's focus on it already (the window manager focused it for the press that chose it, and may
    // not have said so on the root yet): nothing to ask. Asked, the window manager would focus it
    // anew, after the floaters mapped meanwhile, and one that orders its switcher by the latest
    // focus (fluxbox) would then offer a floater at the next press instead of the program the user
    // was in before.
    if (focus == shown.window) return;
    // Asked of the window manager, which raises it with what belongs to it; the keyboard focus
    // moves at once while this program has it. Before any input (a start) nothing is asked: the
    // window manager focuses a window it maps as it sees fit, and a request would carry no time of
    // the user's to go by.
    if (last_time_) ask_activation_locked(shown, ours ? focus : 0);
    if (ours) focus_locked(shown.window, last_time_);
  } else {
    // Brought to the top with the windows it owns above it, as the layer keeps them. A pop-up
    // (a menu) leaves the keyboard focus where it is: keys reach the layer's focus through any
    // of the program's windows.
    XRaiseWindow(display_, shown.window);
    for (auto& [hwnd, other] : shown_)
      if (other->owner == top_level && other->viewable) XRaiseWindow(display_, other->window);
    if (!unmanaged(shown.role)) focus_locked(shown.window, last_time_);
  }
  XFlush(display_);
}

unsigned long presenter_t::request_time_locked(unsigned long time) {
  // Now, later than any; also while the moment of a focus request at CurrentTime is not known.
  if (!time || stamps_pending_) return CurrentTime;
  // An event read late (a press a window manager held while it offered the focus) is older than
  // an offer answered before it, and a request of its time would be dropped.
  if (focus_time_ && x_time_after(focus_time_, time)) return focus_time_;
  focus_time_ = time;
  return time;
}

void presenter_t::focus_locked(unsigned long window, unsigned long time) {
  const unsigned long at = request_time_locked(time);
  XSetInputFocus(display_, window, RevertToParent, at);
  if (at != CurrentTime) return;
  // The moment noted: the server's time of a change of the helper window's property made after the
  // request comes back with it (pump), and becomes the latest time sent.
  XChangeProperty(display_, helper_, (*atoms_)[a_time_stamp], XA_STRING, 8, PropModeAppend, nullptr, 0);
  ++stamps_pending_;
}

// _NET_ACTIVE_WINDOW from an application, for the user's latest input (EWMH: the time of the event
// that chose the command), with the program's window that has the focus, if one has.
void presenter_t::ask_activation_locked(shown_t& shown, unsigned long current) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = shown.window;
  e.xclient.message_type = (*atoms_)[a_net_active_window];
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // from an application
  e.xclient.data.l[1] = static_cast<long>(request_time_locked(last_time_));
  e.xclient.data.l[2] = static_cast<long>(current);
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void presenter_t::user_time_locked(shown_t* shown, unsigned long time) {
  if (!time) return;  // sent by another client, not typed
  // A pop-up's (a menu's) input is its owner's, up to the managed window.
  for (int i = 0; i < 8 && shown && unmanaged(shown->role); ++i) shown = shown_locked(shown->owner);
  if (!shown || unmanaged(shown->role) || !shown->mapped) return;
  long user_time = static_cast<long>(time);
  XChangeProperty(display_, shown->window, (*atoms_)[a_net_wm_user_time], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&user_time), 1);
}

void presenter_t::offer_again(HWND top_level, unsigned long time) {
  std::lock_guard lk(mutex_);
  // The press the offer was for: a window manager offers the focus for a press it holds in its
  // grab, which may reach the program after the offer (kwin lets it go right behind it, openbox
  // after a round trip of its own). Looked at again once the press has done its part.
  if (!top_level || refused_offer_ != top_level || !time || x_time_after(time, refused_offer_time_))
    return;
  pending_t& again = queued_.emplace_front();
  again.kind = pending_t::kind_t::take_focus;
  again.hwnd = top_level;
  again.x_time = refused_offer_time_;
  refused_offer_ = nullptr;
}

void presenter_t::note_input(HWND top_level, unsigned long time, bool asked) {
  std::lock_guard lk(mutex_);
  // Input no later than the task bar's request read before it came before it (a press a window
  // manager held in its grab and let go only then), and leaves it.
  if (!asked && time && chosen_time_ && !x_time_after(time, chosen_time_)) return;
  shown_t* shown = top_level ? shown_locked(top_level) : nullptr;
  for (int i = 0; i < 8 && shown && unmanaged(shown->role); ++i) {
    top_level = shown->owner;
    shown = shown_locked(top_level);
  }
  if (asked) {
    chosen_ = shown ? top_level : nullptr;
    chosen_time_ = time;
    return;
  }
  input_went_to_ = shown ? top_level : nullptr;
  chosen_ = nullptr;
  chosen_time_ = 0;
}

unsigned long presenter_t::user_time() {
  std::lock_guard lk(mutex_);
  return last_time_;
}

bool presenter_t::activation_asked(HWND top_level, unsigned long time) {
  // The layer is asked before the lock is taken.
  const HWND target = IsWindow(top_level) ? activation_target(top_level) : nullptr;
  if (!target) return false;
  std::lock_guard lk(mutex_);
  // The input that chose it, in another program, is the user's latest (X times wrap).
  if (time && (!last_time_ || static_cast<std::uint32_t>(time - last_time_) < 0x80000000u)) last_time_ = time;
  shown_t* shown = shown_locked(target);
  if (!shown || !shown->viewable || unmanaged(shown->role) || !window_manager_locked()) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  if (window_of_locked(focus)) return false;  // the program has the keyboard: it moves it itself
  ask_activation_locked(*shown, 0);
  XFlush(display_);
  return true;
}

void presenter_t::configured_locked(HWND hwnd, shown_t& shown, const void* event) {
  const auto& c = static_cast<const XEvent*>(event)->xconfigure;
  if (c.window != shown.window) return;
  int x = c.x, y = c.y;
  const Window root = DefaultRootWindow(display_);
  if (!c.send_event && shown.parent && shown.parent != root) {
    // Within a window manager's frame: where that is now on the screen.
    Window child = 0;
    XTranslateCoordinates(display_, shown.window, root, 0, 0, &x, &y, &child);
  }
  const RECT now = x_rect_of(x, y, c.width, c.height);
  auto asked = std::find_if(shown.asked.begin(), shown.asked.end(), [&](const RECT& r) { return same_rect(r, now); });
  if (asked != shown.asked.end()) {  // a place this presenter asked for
    shown.asked.erase(shown.asked.begin(), asked + 1);
    shown.x_rect = now;
    return;
  }
  if (same_rect(now, shown.x_rect)) return;  // restacked only
  // Moved or sized by someone else (a window manager): the layer follows.
  shown.asked.clear();
  shown.x_rect = now;
  queue_locked({pending_t::kind_t::configure, hwnd});
}

void presenter_t::client_message_locked(HWND hwnd, const void* event) {
  const auto& m = static_cast<const XEvent*>(event)->xclient;
  const atoms_t& a = *atoms_;
  if (m.format != 32) return;
  if (m.message_type == a[a_net_active_window]) {
    // Sent to the root: a task bar or pager (source 2) asks the window manager for the window, as
    // the user chose it there, at the time it tells, and after everything read before.
    if (m.data.l[0] == 2) {
      pending_t p{pending_t::kind_t::asked, hwnd};
      const auto told = static_cast<unsigned long>(static_cast<std::uint32_t>(m.data.l[1]));
      p.x_time = last_time_ && (!told || x_time_after(last_time_, told)) ? last_time_ : told;
      queue_locked(std::move(p));
    }
    return;
  }
  if (m.message_type != a[a_wm_protocols]) return;
  const auto what = static_cast<Atom>(m.data.l[0]);
  if (what == a[a_wm_delete_window]) {
    queue_locked({pending_t::kind_t::close, hwnd});
  } else if (what == a[a_wm_take_focus]) {
    pending_t p{pending_t::kind_t::take_focus, hwnd};
    p.x_time = static_cast<unsigned long>(m.data.l[1]);
    p.back = !keys_here_;
    p.by_keys = keyboard_taken_;
    if (p.x_time) last_time_ = p.x_time;
    queue_locked(std::move(p));
  } else if (what == a[a_net_wm_ping]) {
    // Answered by the user-interface thread: a program that hangs does not answer.
    pending_t p{pending_t::kind_t::ping, hwnd};
    std::copy(std::begin(m.data.l), std::end(m.data.l), p.data);
    queue_locked(std::move(p));
  }
}

void presenter_t::apply_configure(HWND hwnd) {
  RECT target{};
  {
    std::lock_guard lk(mutex_);
    shown_t* shown = shown_locked(hwnd);
    if (!shown || shown->iconic) return;
    target = shown->x_rect;
  }
  RECT now{};
  if (!GetWindowRect(hwnd, &now) || same_rect(now, target) || IsIconic(hwnd)) return;
  // WM_MOVE and WM_SIZE follow; the place is X's already, so none is asked back.
  SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

template <class activate_f>
void presenter_t::follow_window_manager(HWND hwnd, activate_f activate) {
  {
    std::lock_guard lk(mutex_);
    following_window_manager_ = hwnd;
  }
  activate();
  std::lock_guard lk(mutex_);
  following_window_manager_ = nullptr;
}

void presenter_t::take_focus(HWND hwnd, unsigned long time, bool back, bool by_keys) {
  if (!IsWindow(hwnd)) return;
  // The window manager offers the window the keyboard; where the keys go is the window system's
  // rule (wnd::keys_back). The window the user chose, if any: the one a task bar or pager asked
  // for (chosen_); the one offered while the window manager held the keyboard it took from the
  // program (its switcher: fluxbox lists the floaters there); while the program has the keys, the
  // window offered where the user's latest click or key went to it (a window manager offers the
  // focus for a press it holds in its grab, which reaches the program after the offer: kwin). An
  // offer of the window manager's own (fluxbox offers a floater it restores, openbox the window it
  // focuses as it comes back) chooses nothing.
  HWND chosen = nullptr;
  {
    std::lock_guard lk(mutex_);
    chosen = chosen_ ? chosen_ : by_keys || (!back && input_went_to_ == hwnd) ? hwnd : nullptr;
  }
  follow_window_manager(hwnd, [&] { wnd::keys_back(hwnd, chosen); });
  const HWND active = GetActiveWindow();
  std::lock_guard lk(mutex_);
  // Not taken, for a press that may still come (offer_again).
  refused_offer_ = active != hwnd ? hwnd : nullptr;
  refused_offer_time_ = time;
  shown_t* shown = active ? shown_locked(active) : nullptr;
  const shown_t* offered = shown_locked(hwnd);
  if (!shown || !shown->viewable || !offered) return;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // X's focus to the active window, unless it is there already, or on the window offered, where
  // the program put it for a click it read meanwhile (without a window manager): asked again, the
  // keys would leave the window clicked, or the click's own request be outdated. At the moment it
  // is asked where X's focus is the program's, or the program comes back: the window manager moved
  // it last, perhaps later than any time the program knows (fluxbox puts it on the root as it
  // switches desktops, and on the frame as it restores one, at CurrentTime, then offers a window at
  // an older time of its own), and the server would drop an older request. Where another client
  // took the keys since the offer, at the offer's time, which then takes nothing from it.
  if (focus == shown->window || focus == offered->window) return;
  const bool ours = window_of_locked(focus) != nullptr;
  focus_locked(shown->window, back || ours ? CurrentTime : time);
  XFlush(display_);
}

void presenter_t::follow_state(HWND hwnd, bool minimised) {
  // The window manager's own change (its keys, a task bar, a workspace put away, or any client
  // setting WM_STATE, as kwin flips a window it maps): taken as it is, asked nothing back
  // (window_moved), and the keys left where they are: the window system keeps them with a group
  // that goes away, and keys_back finds them when the program gets them back.
  if (!IsWindow(hwnd)) return;
  if (minimised) {
    if (!IsIconic(hwnd)) follow_window_manager(hwnd, [&] { ShowWindow(hwnd, SW_SHOWMINNOACTIVE); });
    return;
  }
  // Restored while its owner is away, it waits hidden with it at its own place again.
  if (IsIconic(hwnd)) follow_window_manager(hwnd, [&] { ShowWindow(hwnd, SW_SHOWNOACTIVATE); });
  const HWND owner = GetWindow(hwnd, GW_OWNER);
  if (owner && IsIconic(owner) && !IsWindowVisible(hwnd)) {
    // Restored alone, its owner minimised (fluxbox restores a floater asked for from a task bar
    // without its frame; openbox one that belongs to no window): the owner comes back, asked of the
    // window manager, and shows it again.
    ShowWindow(owner, SW_SHOWNOACTIVATE);
  }
}

void presenter_t::focus_changed(bool back) {
  Window focus = 0;
  int revert = 0;
  HWND now = nullptr;
  bool elsewhere = false;
  {
    std::lock_guard lk(mutex_);
    XGetInputFocus(display_, &focus, &revert);
    now = window_of_locked(focus);
    // The window manager's active window: another program's, or none (the focus passes through
    // the manager's own windows on its way, which says nothing).
    const auto active = read_longs(display_, DefaultRootWindow(display_), (*atoms_)[a_net_active_window], XA_WINDOW, 1);
    elsewhere = active && active->size() == 1 && active->front() &&
                !window_of_locked(static_cast<Window>(active->front()));
  }
  if (!now) {
    // Another program is active: this one is no longer (its floaters hide); the window system
    // keeps where the user was.
    if (elsewhere && GetActiveWindow()) SetActiveWindow(nullptr);
    return;
  }
  // On the active window (a floater typed into among them) X's focus agrees with the layer's; on
  // one of the program's pop-ups it is the program's own doing.
  const HWND was_active = GetActiveWindow();
  if (now == was_active) return;
  HWND chosen = nullptr;
  {
    std::lock_guard lk(mutex_);
    if (shown_t* shown = shown_locked(now); shown && unmanaged(shown->role)) return;
    // The active window is asked for as it is mapped: X's focus is still where the window manager
    // put it before (as the program came back, it focuses the frame and names it active on the
    // root), which chooses nothing; taken as a choice, the keys would leave the window the user
    // was in for the frame.
    if (was_active && focus_on_map_ == was_active && !chosen_) return;
    // The window manager gave one of the program's windows the keys. Coming back from elsewhere,
    // the user chose none of them unless a task bar or pager asked for one; moved between the
    // program's windows (the window manager's keyboard switch), the user chose the one focused.
    chosen = chosen_ ? chosen_ : back ? nullptr : now;
  }
  follow_window_manager(now, [&] { wnd::keys_back(now, chosen); });
  // The keys went to another window than the one focused: X's focus follows them (an activation
  // asks for its window itself; a window active already, as one the user was in through a
  // minimise or a workspace put away, is asked for here).
  const HWND active = GetActiveWindow();
  if (!active || active == now) return;
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(active);
  if (!shown) return;
  const bool coming_back = back && window_manager_locked();
  if (!shown->viewable) {
    // Not on the screen yet (a floater that comes back with its frame, mapped after the window
    // manager focused the frame): asked for as it is mapped, in the same way.
    focus_on_map_ = active;
    focus_on_map_back_ = coming_back;
    return;
  }
  if (coming_back) {
    focus_back_locked(*shown);  // which looks where X's focus is itself
    return;
  }
  XGetInputFocus(display_, &focus, &revert);
  if (focus == shown->window) return;
  raise_and_focus_locked(active, *shown);
}

void presenter_t::focus_back_locked(shown_t& shown) {
  // Coming back, the window manager moved X's focus last, at a moment no event tells (fluxbox
  // focuses at CurrentTime): asked at the moment of asking, as the offer's answer is. A request of
  // the user's last input's time would be older, and dropped.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  if (focus == shown.window) return;
  ask_activation_locked(shown, focus);
  focus_locked(shown.window, CurrentTime);
  XFlush(display_);
}

// ICCCM's WM_STATE, as a window manager keeps it: whether the window is an icon.
bool presenter_t::iconic_state_locked(unsigned long window) {
  if (!window_manager_locked()) return false;
  const Atom wm_state = (*atoms_)[a_wm_state];
  const auto state = read_longs(display_, window, wm_state, wm_state, 2);
  return state && !state->empty() && state->front() == IconicState;
}

bool presenter_t::minimised_state_locked(unsigned long window) {
  if (!iconic_state_locked(window)) return false;
  if (!wm_hidden_) return true;
  const auto states = read_longs(display_, window, (*atoms_)[a_net_wm_state], XA_ATOM, 64);
  return states && std::find(states->begin(), states->end(), static_cast<long>((*atoms_)[a_state_hidden])) !=
                       states->end();
}

void presenter_t::close_requested(HWND hwnd) {
  if (!IsWindow(hwnd)) return;
  if (!IsWindowEnabled(hwnd)) {
    // A modal window of its own is open: that one comes forward instead, as the owner's close
    // box could not be pressed.
    if (const HWND target = activation_target(hwnd); target && target != hwnd) SetForegroundWindow(target);
    return;
  }
  // As the close box and Alt+F4 do: a floater hides, a dialog cancels, the frame asks to save.
  PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void presenter_t::window_activated(HWND top_level) {
  std::lock_guard lk(mutex_);
  // Where the window manager is focusing it already, it has or gets X's focus.
  if (top_level == following_window_manager_) return;
  // Made active by a press whose messages are still being handled: asked for once they are, if
  // it is still the active window then.
  if (press_routed_ && ui_thread_ && GetCurrentThreadId() == ui_thread_) {
    activated_by_press_ = top_level;
    return;
  }
  shown_t* shown = shown_locked(top_level);
  if (!shown || !shown->mapped) return;  // window_shown gives it the focus once it is mapped
  raise_and_focus_locked(top_level, *shown);
}

void presenter_t::activation_after_press() {
  HWND activated = nullptr;
  {
    std::lock_guard lk(mutex_);
    press_routed_ = false;
    activated = std::exchange(activated_by_press_, nullptr);
  }
  // The layer is asked before the lock is taken.
  if (!activated || GetActiveWindow() != activated) return;
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(activated);
  if (!shown || !shown->mapped) return;
  raise_and_focus_locked(activated, *shown);
}

void presenter_t::window_changed(HWND top_level) {
  if (!IsWindow(top_level)) return;
  const facts_t facts = facts_of(top_level, true);
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  if (!shown) return;
  set_title_locked(*shown, facts.title);
  if (!unmanaged(shown->role)) set_icons_locked(*shown, facts);
  XFlush(display_);
}

void presenter_t::window_modal(HWND top_level, bool modal) {
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  if (!shown || shown->modal == modal) return;
  shown->modal = modal;
  if (!unmanaged(shown->role)) set_state_locked(*shown);
  XFlush(display_);
}

bool presenter_t::start_move_size(HWND top_level, int edge, POINT screen) {
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  if (!shown || !shown->viewable || unmanaged(shown->role) || !window_manager_locked() || wm_known_ != 2)
    return false;
  // Only while the button is still held: a window manager would wait for a release that came.
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display_, shown->window, &root, &child, &root_x, &root_y, &x, &y, &mask) ||
      !(mask & Button1Mask))
    return false;
  // The press's implicit grab is this program's; the window manager takes the pointer over.
  XUngrabPointer(display_, CurrentTime);
  ask_move_size_locked(shown->window, screen.x, screen.y, moveresize_direction(edge));
  // The button comes up at the window manager: input read before it took the pointer says
  // nothing of it any more.
  button1_with_window_manager_ = true;
  handed_window_ = shown->window;
  for (pending_t& queued : queued_)
    if (queued.held.known[VK_LBUTTON]) queued.held.set(VK_LBUTTON, false);
  return true;
}

void presenter_t::cancel_move_size_locked(int x, int y) {
  ask_move_size_locked(handed_window_, x, y, moveresize_cancel);
}

// _NET_WM_MOVERESIZE: a move or size run by the window manager with the left button, or its end.
void presenter_t::ask_move_size_locked(unsigned long window, int x, int y, long direction) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = (*atoms_)[a_net_wm_moveresize];
  e.xclient.format = 32;
  e.xclient.data.l[0] = x;
  e.xclient.data.l[1] = y;
  e.xclient.data.l[2] = direction;
  e.xclient.data.l[3] = Button1;
  e.xclient.data.l[4] = 1;  // from an application
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
}

}  // namespace plat::x11
