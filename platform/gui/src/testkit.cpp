// The headless test kit.
#include "plat/testkit.h"

#include "ox/exception.h"
#include "wnd_internal.h"

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace plat::testkit {

namespace {

// The constructor saves these before it redirects them and the destructor puts them back. Its
// table of folders must name the same variables, or a redirected one would outlive the session.
const char* const isolated_vars[] = {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                     "XDG_CACHE_HOME", "TMPDIR"};

// An empty pattern accepts everything. Otherwise the pattern may match anywhere in the value, so
// "Save" accepts "Save as"; anchors are needed for an exact match. Text that is no valid regular
// expression, such as "(", is compared literally instead.
bool matches(const std::string& pattern, const std::string& value) {
  if (pattern.empty()) return true;
  try {
    return std::regex_search(value, std::regex(pattern));
  } catch (const std::regex_error&) {
    return pattern == value;
  }
}

std::string hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// Isolates a test: clean desktop and window state, private folders behind the environment
// variables, a virtual clock, and hooks that answer modals, run idle steps and break stalls. The
// hooks capture this session, so it must stay in place until the destructor has removed them.
session_t::session_t(failure_reporter_t report, DWORD stall_ms) : report_(std::move(report)) {
  // Inside the program's own temporary folder, so that a session that is never destroyed goes
  // with that folder.
  const char* temp = std::getenv("TMPDIR");
  // A relative or empty TMPDIR gives way to /tmp. mkdtemp replaces the X's in place, so the string
  // afterwards holds the name of the folder made.
  std::string pattern = std::string(temp && *temp == '/' ? temp : "/tmp") + "/plat-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw ox::exception_t("test kit: cannot make a temporary folder");
  folder_ = pattern;
  wnd::desktop_reset();
  wnd::registered_messages_reset();
  for (const char* var : isolated_vars) {
    const char* old = std::getenv(var);
    // An unset variable is kept as nullopt, apart from one set to an empty string, so that the
    // destructor can unset it again.
    saved_env_[var] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  const std::pair<const char*, const char*> folders[] = {
      {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"},    {"TMPDIR", "tmp"}};
  for (auto& [var, sub] : folders) {
    std::string path = folder_ + "/" + sub;
    ::mkdir(path.c_str(), 0700);
    ::setenv(var, path.c_str(), 1);
  }
  wnd::reset_for_tests();
  // Time starts at 100000 ms and is then moved by advance_clock and run_for, so timers don't
  // depend on how fast the test runs.
  wnd::use_virtual_clock(100000);
  wnd::set_answer_provider([this](const wnd::modal_request_t& r) { return answer(r); });
  // Runs one step per call, oldest first, and answers false when none is left. The step is moved
  // out and called after the lock is released, because it may itself call when_idle or
  // expect_modal, which take the same mutex.
  wnd::set_idle_hook([this] {
    std::function<void()> step;
    {
      std::lock_guard lk(mutex_);
      if (idle_steps_.empty()) return false;
      step = std::move(idle_steps_.front());
      idle_steps_.erase(idle_steps_.begin());
    }
    step();
    return true;
  });
  // Turns a loop that would wait forever into an exception the test can see.
  wnd::set_stall_hook(stall_ms, [] {
    throw ox::exception_t("test kit: a message loop waits with nothing left to do");
  });
}

// Leftover answers and steps are reported, not thrown, since this is a destructor. The reports
// come first; then the window state is reset, the hooks that point here are removed, and the
// environment is restored before its folders are deleted.
session_t::~session_t() {
  for (auto& u : unused_answers()) fail("scripted answer never used: " + u);
  {
    // Taken after the loop above, because unused_answers locks the same mutex itself.
    std::lock_guard lk(mutex_);
    if (!idle_steps_.empty()) fail("idle steps never run: " + std::to_string(idle_steps_.size()));
  }
  wnd::reset_for_tests();
  wnd::set_answer_provider(nullptr);
  wnd::set_idle_hook(nullptr);
  wnd::set_stall_hook(0, nullptr);
  wnd::use_real_clock();
  wnd::desktop_reset();
  wnd::registered_messages_reset();
  for (auto& [var, value] : saved_env_) {
    if (value) ::setenv(var.c_str(), value->c_str(), 1);
    else ::unsetenv(var.c_str());
  }
  std::error_code ec;
  // The error_code overload keeps a folder that can't be removed from throwing out of the
  // destructor.
  std::filesystem::remove_all(folder_, ec);
}

void session_t::fail(const std::string& message) const {
  if (report_) report_(message);
  else std::fprintf(stderr, "test kit: %s\n", message.c_str());
}

std::uint64_t session_t::now() const { return wnd::now_ms(); }

void session_t::advance_clock(std::uint64_t ms) { wnd::advance_virtual_clock(ms); }

// Dispatches posted messages until the queue is empty, without moving the clock. Messages that
// keep posting new ones would never let it finish, so it gives up with an exception after 100000
// rounds.
void session_t::pump_until_idle() {
  for (int i = 0; i < 100000; ++i) {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return;
    if (m.message == WM_QUIT) {
      // PeekMessageA has already removed the quit message, so it is posted again with the same
      // exit code, and pumping stops there.
      PostQuitMessage(static_cast<int>(m.wParam));  // left for the test to see
      return;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  throw ox::exception_t("test kit: messages keep coming; the queue never runs idle");
}

// Moves the clock from timer to timer instead of in one jump, so that each one runs at its own
// time. With the clock at 100000, 250 ms to run and timers due at 100100 and 100200, it stops at
// both and then goes on to 100250. The target is fixed at the start, and timers set along the way
// run too when they fall due by then.
void session_t::run_for(std::uint64_t ms) {
  const std::uint64_t target = now() + ms;
  pump_until_idle();
  for (;;) {
    auto due = wnd::next_timer_due();
    // A timer due exactly at the target still runs.
    if (!due || *due > target) break;
    // An overdue timer needs no clock change, and the unsigned difference would wrap round.
    if (*due > now()) wnd::advance_virtual_clock(*due - now());
    pump_until_idle();
  }
  // Covers the time after the last timer. Handlers may have advanced the clock past the target
  // themselves, hence the test.
  if (target > now()) wnd::advance_virtual_clock(target - now());
  pump_until_idle();
}

void session_t::when_idle(std::function<void()> step) {
  std::lock_guard lk(mutex_);
  idle_steps_.push_back(std::move(step));
}

void session_t::expect_modal(std::string kind, std::string caption, std::string text,
                             wnd::modal_answer_t answer) {
  std::lock_guard lk(mutex_);
  expected_.push_back(expectation_t{std::move(kind), std::move(caption), std::move(text), std::move(answer)});
}

// Scripts a bare answer code with no action; caption and text are patterns, as in expect_modal.
void session_t::expect_message_box(std::string caption, std::string text, INT_PTR answer) {
  expect_modal("message_box", std::move(caption), std::move(text), wnd::modal_answer_t{answer, {}, nullptr});
}

// Lists what is still waiting, one entry per expectation, as kind "caption" "text".
std::vector<std::string> session_t::unused_answers() const {
  std::lock_guard lk(mutex_);
  std::vector<std::string> out;
  for (auto& e : expected_) out.push_back(e.kind + " \"" + e.caption + "\" \"" + e.text + "\"");
  return out;
}

// Answers are taken in the order scripted: the first expectation that matches is used up.
std::optional<wnd::modal_answer_t> session_t::answer(const wnd::modal_request_t& r) {
  {
    // The lock covers just the search, so the reporter that fail calls below runs with the mutex
    // free and may use the session.
    std::lock_guard lk(mutex_);
    for (auto it = expected_.begin(); it != expected_.end(); ++it) {
      // The kind must be equal, while caption and text are searched as patterns; an empty field
      // accepts anything. A broad expectation scripted early can therefore take a modal meant for
      // a narrower one after it.
      if ((it->kind.empty() || it->kind == r.kind) && matches(it->caption, r.caption) && matches(it->text, r.text)) {
        // Moved out before the erase, which destroys the element.
        auto a = std::move(it->answer);
        expected_.erase(it);
        return a;
      }
    }
  }
  std::string what = "unexpected modal " + r.kind + " \"" + r.caption + "\": " + r.text;
  // Reported as well as thrown, so the failure is on record even if the code under test catches
  // the exception.
  fail(what);
  throw ox::exception_t(std::string("test kit: ") + what);
}

namespace {

// The input functions take screen points, while tests give client ones. The conversion happens at
// each call, so a window that moved between press and release gets the right point each time.
POINT to_screen(HWND hwnd, POINT p) {
  ClientToScreen(hwnd, &p);
  return p;
}

}  // namespace

void session_t::mouse_move(HWND hwnd, POINT client) { wnd::input_mouse_move(to_screen(hwnd, client)); }
void session_t::mouse_down(HWND hwnd, POINT client, wnd::mouse_button_t b) {
  wnd::input_mouse_button(b, true, to_screen(hwnd, client));
}
void session_t::mouse_up(HWND hwnd, POINT client, wnd::mouse_button_t b) {
  wnd::input_mouse_button(b, false, to_screen(hwnd, client));
}
void session_t::click(HWND hwnd, POINT client, wnd::mouse_button_t b) {
  mouse_down(hwnd, client, b);
  mouse_up(hwnd, client, b);
}
// Two full clicks at one point, with no clock advance between them here.
void session_t::double_click(HWND hwnd, POINT client) {
  click(hwnd, client);
  click(hwnd, client);
}
void session_t::wheel(HWND hwnd, POINT client, int delta) { wnd::input_mouse_wheel(delta, to_screen(hwnd, client)); }
void session_t::screen_move(POINT p) { wnd::input_mouse_move(p); }
void session_t::screen_down(POINT p, wnd::mouse_button_t b) { wnd::input_mouse_button(b, true, p); }
void session_t::screen_up(POINT p, wnd::mouse_button_t b) { wnd::input_mouse_button(b, false, p); }
void session_t::key_down(int vk) { wnd::input_key(vk, true); }
void session_t::key_up(int vk) { wnd::input_key(vk, false); }
void session_t::press(int vk) {
  key_down(vk);
  key_up(vk);
}

// Types through key events rather than WM_CHAR, so the text takes the same path as a keyboard's.
// Punctuation follows the US layout. Shift is pressed and released around each character that
// needs it.
void session_t::type_text(const std::string& text) {
  // The position is the digit on the same key: '%' is at 5, so it becomes Shift with the '5' key.
  static const std::string shifted_digits = ")!@#$%^&*(";
  static const std::pair<char, std::pair<int, bool>> punct[] = {
      {' ', {VK_SPACE, false}},      {'\r', {VK_RETURN, false}},   {'\n', {VK_RETURN, false}},
      {'\t', {VK_TAB, false}},       {';', {VK_OEM_1, false}},     {':', {VK_OEM_1, true}},
      {'=', {VK_OEM_PLUS, false}},   {'+', {VK_OEM_PLUS, true}},   {',', {VK_OEM_COMMA, false}},
      {'<', {VK_OEM_COMMA, true}},   {'-', {VK_OEM_MINUS, false}}, {'_', {VK_OEM_MINUS, true}},
      {'.', {VK_OEM_PERIOD, false}}, {'>', {VK_OEM_PERIOD, true}}, {'/', {VK_OEM_2, false}},
      {'?', {VK_OEM_2, true}},       {'`', {VK_OEM_3, false}},     {'~', {VK_OEM_3, true}},
      {'[', {VK_OEM_4, false}},      {'{', {VK_OEM_4, true}},      {'\\', {VK_OEM_5, false}},
      {'|', {VK_OEM_5, true}},       {']', {VK_OEM_6, false}},     {'}', {VK_OEM_6, true}},
      {'\'', {VK_OEM_7, false}},     {'"', {VK_OEM_7, true}},
  };
  for (char c : text) {
    int vk = -1;
    bool shift = false;
    // Letter keys have the codes of the capitals: 'b' becomes 'B' without Shift.
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    else if (c >= 'A' && c <= 'Z') vk = c, shift = true;
    else if (c >= '0' && c <= '9') vk = c;
    else if (auto pos = shifted_digits.find(c); pos != std::string::npos) vk = '0' + static_cast<int>(pos), shift = true;
    else
      for (auto& [ch, key] : punct)
        if (ch == c) vk = key.first, shift = key.second;
    // Bytes of non-ASCII characters end here as well. Characters before the bad one have already
    // been typed.
    if (vk < 0) throw ox::exception_t("test kit: cannot type character " + std::to_string(static_cast<int>(c)));
    if (shift) key_down(VK_SHIFT);
    press(vk);
    if (shift) key_up(VK_SHIFT);
  }
}

// ---- trace ---------------------------------------------------------------------------------------

trace_t::trace_t() {
  // Copies each event under the lock. The hook captures this object, so the destructor must remove
  // it before the events go away.
  wnd::set_trace_hook([this](const wnd::trace_event_t& e) {
    std::lock_guard lk(mutex_);
    events_.push_back(e);
  });
}

trace_t::~trace_t() { wnd::set_trace_hook(nullptr); }

// Labels are looked up when lines is called, so a window may be named after its events were
// recorded.
void trace_t::name(HWND hwnd, std::string label) {
  std::lock_guard lk(mutex_);
  names_[hwnd] = std::move(label);
}

void trace_t::clear() {
  std::lock_guard lk(mutex_);
  events_.clear();
}

std::vector<wnd::trace_event_t> trace_t::events() const {
  std::lock_guard lk(mutex_);
  return events_;
}

// One line per event, indented two spaces per nesting level: a message at depth 2 starts with four
// spaces. An empty filter keeps every message.
std::vector<std::string> trace_t::lines(const std::vector<UINT>& only) const {
  std::lock_guard lk(mutex_);
  std::vector<std::string> out;
  for (auto& e : events_) {
    if (!only.empty() && std::find(only.begin(), only.end(), e.message) == only.end()) continue;
    std::string who;
    if (auto it = names_.find(e.hwnd); it != names_.end()) who = it->second;
    else {
      // Asked for now, not when the event was recorded, so a window destroyed since then may have
      // no class to give. Name such windows for a stable label.
      char cls[64] = "?";
      GetClassNameA(e.hwnd, cls, sizeof cls);
      who = cls;
    }
    // A negative depth is raised to 0, since the cast would turn it into a huge length.
    out.push_back(std::string(2 * static_cast<std::size_t>(std::max(e.depth, 0)), ' ') + who + " " +
                  message_name(e.message));
  }
  return out;
}

// Known messages give their constant's name. Others from WM_USER up to, but not including, WM_APP
// are shown as an offset, so 0x0405 is "WM_USER+5"; the rest are in hexadecimal, such as "0x8000".
std::string message_name(UINT m) {
  static const std::map<UINT, const char*> names = {
#define N(x) {x, #x}
      N(WM_NULL), N(WM_CREATE), N(WM_DESTROY), N(WM_MOVE), N(WM_SIZE), N(WM_ACTIVATE),
      N(WM_SETFOCUS), N(WM_KILLFOCUS), N(WM_ENABLE), N(WM_SETTEXT), N(WM_GETTEXT),
      N(WM_GETTEXTLENGTH), N(WM_PAINT), N(WM_CLOSE), N(WM_QUIT), N(WM_ERASEBKGND),
      N(WM_SHOWWINDOW), N(WM_ACTIVATEAPP), N(WM_CANCELMODE), N(WM_SETCURSOR), N(WM_MOUSEACTIVATE),
      N(WM_GETMINMAXINFO), N(WM_WINDOWPOSCHANGING), N(WM_WINDOWPOSCHANGED), N(WM_NOTIFY),
      N(WM_CONTEXTMENU), N(WM_NCCREATE), N(WM_NCDESTROY), N(WM_NCCALCSIZE), N(WM_NCHITTEST),
      N(WM_NCPAINT), N(WM_NCACTIVATE), N(WM_NCMOUSEMOVE), N(WM_NCLBUTTONDOWN), N(WM_NCLBUTTONUP),
      N(WM_NCLBUTTONDBLCLK), N(WM_KEYDOWN), N(WM_KEYUP), N(WM_CHAR), N(WM_SYSKEYDOWN),
      N(WM_SYSKEYUP), N(WM_SYSCHAR), N(WM_INITDIALOG), N(WM_COMMAND), N(WM_SYSCOMMAND), N(WM_TIMER),
      N(WM_HSCROLL), N(WM_VSCROLL), N(WM_MOUSEMOVE), N(WM_LBUTTONDOWN), N(WM_LBUTTONUP),
      N(WM_LBUTTONDBLCLK), N(WM_RBUTTONDOWN), N(WM_RBUTTONUP), N(WM_RBUTTONDBLCLK),
      N(WM_MBUTTONDOWN), N(WM_MBUTTONUP), N(WM_MOUSEWHEEL), N(WM_PARENTNOTIFY), N(WM_SIZING),
      N(WM_CAPTURECHANGED), N(WM_MOVING), N(WM_ENTERSIZEMOVE), N(WM_EXITSIZEMOVE),
      N(WM_MOUSEHOVER), N(WM_MOUSELEAVE), N(WM_PRINT), N(WM_PRINTCLIENT),
#undef N
  };
  if (auto it = names.find(m); it != names.end()) return it->second;
  if (m >= WM_USER && m < WM_APP) return "WM_USER+" + std::to_string(m - WM_USER);
  return hex(m);
}

// ---- window tree --------------------------------------------------------------------------------

namespace {

// The caller must hold the state mutex; the recursion relies on it and doesn't lock again.
// Children are indented two spaces further than their parent, and rectangles are in screen
// coordinates at every level.
void dump_locked(const wnd::window_t* w, int depth, std::ostringstream& out) {
  auto& s = wnd::state();
  RECT r = wnd::window_rect_screen_locked(w);
  out << std::string(2 * static_cast<std::size_t>(depth), ' ') << w->cls->name << " \"" << w->text << "\" style="
      << hex(w->style) << " ex=" << hex(w->ex_style) << " (" << r.left << "," << r.top << ")-(" << r.right << ","
      << r.bottom << ")";
  if (w->visible()) out << " visible";
  if (!w->enabled()) out << " disabled";
  if (s.active == w->hwnd) out << " active";
  if (s.focus == w->hwnd) out << " focus";
  if (s.capture == w->hwnd) out << " capture";
  out << "\n";
  for (auto* c : w->children) dump_locked(c, depth + 1, out);
}

}  // namespace

std::string dump_windows() {
  // Held for the whole walk, so the tree can't change between one window and the next.
  std::lock_guard lk(wnd::state().mutex);
  std::ostringstream out;
  for (auto* t : wnd::state().top) dump_locked(t, 0, out);
  return out.str();
}

// Returns false both when the window has no backing store and when the file can't be written. The
// flush completes pending drawing before the pixels are read.
bool snapshot(HWND top_level, const std::string& png_path) {
  cairo_surface_t* s = wnd::backing_store(top_level);
  if (!s) return false;
  cairo_surface_flush(s);
  return cairo_surface_write_to_png(s, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// A match returns early without a message. Otherwise the message says why the pictures could not
// be compared, or how many pixels differ and how many may, and ends with what leave_for_review
// returns for the new picture.
kept_picture_t compare_with_kept(const std::string& actual, const std::string& kept, int tolerance, long max_differing) {
  kept_picture_t out;
  out.difference = compare_png(actual, kept, tolerance);
  out.same = out.difference.within(max_differing);
  if (out.same) return out;
  out.message = !out.difference.compared() ? out.difference.problem() + "; "
                                           : out.difference.describe() + " (at most " + std::to_string(max_differing) +
                                                 "); ";
  out.message += leave_for_review(read_file(actual), std::filesystem::path(kept).filename().string(), kept);
  return out;
}

// Throws instead of returning a number when there was no comparison, so that a missing file can't
// pass for zero differences.
long png_difference_t::differing() const {
  if (!compared()) throw ox::exception_t("pictures not compared: " + problem_);
  return differing_;
}

std::string png_difference_t::describe() const {
  return compared() ? std::to_string(differing_) + " pixels differ" : problem_;
}

namespace {

// A PNG file's pixels, or why they cannot be had.
struct png_picture_t {
  // Cairo returns a surface in an error state rather than null, so the status tells whether
  // loading worked, and the destructor may destroy the surface either way.
  explicit png_picture_t(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS)
      problem = "cannot read " + path + ": " + cairo_status_to_string(status);
    else
      cairo_surface_flush(surface);
  }
  ~png_picture_t() { cairo_surface_destroy(surface); }
  // A copy would destroy the same surface twice.
  png_picture_t(const png_picture_t&) = delete;
  png_picture_t& operator=(const png_picture_t&) = delete;

  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  std::string size() const { return std::to_string(width()) + "x" + std::to_string(height()); }

  cairo_surface_t* surface;
  std::string problem;
};

}  // namespace

// Counts pixels, not channels, that differ by more than the tolerance. A file that can't be read
// or a difference in size ends the comparison with a problem text, the actual picture's problem
// first.
png_difference_t compare_png(const std::string& actual, const std::string& expected, int tolerance) {
  png_difference_t d;
  const png_picture_t a(actual), b(expected);
  if (!a.problem.empty() || !b.problem.empty()) {
    d.problem_ = !a.problem.empty() ? a.problem : b.problem;
    return d;
  }
  if (a.width() != b.width() || a.height() != b.height()) {
    d.problem_ = "the sizes differ: " + a.size() + " (" + actual + ") and " + b.size() + " (" + expected + ")";
    return d;
  }
  d.problem_.clear();
  const unsigned char* pa = cairo_image_surface_get_data(a.surface);
  const unsigned char* pb = cairo_image_surface_get_data(b.surface);
  // Rows may be padded and the two strides may differ, so each picture is stepped by its own.
  const int sa = cairo_image_surface_get_stride(a.surface), sb = cairo_image_surface_get_stride(b.surface);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const unsigned char* qa = pa + y * sa + 4 * x;
      const unsigned char* qb = pb + y * sb + 4 * x;
      // One channel beyond the tolerance is enough, and the break keeps the pixel from counting
      // twice. With a tolerance of 2, 100 against 102 passes and 100 against 103 counts.
      for (int c = 0; c < 4; ++c)
        if (std::abs(qa[c] - qb[c]) > tolerance) {
          ++d.differing_;
          break;
        }
    }
  return d;
}

}  // namespace plat::testkit
