// The sample's touch panel and mobile display served by the shipped program on a copy of the
// sample project under a private X server: the panel server stand-in (panel_peer, a process of its
// own) attached to the program's shared memory receives the panel's page as the viewer draws it,
// its touches press the push button on that page, and a server that writes nonsense into its ring
// is refused and logged while the program goes on. Under a window manager, the two panels' windows
// show their pages whole or scroll, the one opened last comes up on top, and where they overlap
// neither paints over the one above it.
#include "e2e_peers.h"
#include "x11_shipped.h"

#include "app/document.h"
#include "doc/tool.h"
#include "panels/shared_memory_region.h"
#include "plat/commctrl.h"
#include "plat/xvfb.h"
#include "plat/x11_meter.h"
#include "plat/xvfb_wm.h"
#include "win/toolbar.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::view_of;
using e2e::view_t;
using e2e::x11_client_t;

// The colour of the panel's image at a point, as 0xRRGGBB: RGB565 rows top down for a touch panel,
// red-green-blue rows bottom up for a mobile display.
std::uint32_t rgb565_pixel(const std::string& image, int width, int, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 2;
  const unsigned w = static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
  return ((w >> 11) << 3) << 16 | (((w >> 5) & 63) << 2) << 8 | (w & 31) << 3;
}
std::uint32_t rgb24_bottom_up_pixel(const std::string& image, int width, int height, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(height - 1 - y) * width + static_cast<std::size_t>(x)) * 3;
  return static_cast<unsigned char>(image[at]) << 16 | static_cast<unsigned char>(image[at + 1]) << 8 |
         static_cast<unsigned char>(image[at + 2]);
}

// A panel of the sample on "Panels" (x 40 to 160, its label at the centre on its fill) and the page
// it shows (panel pixels are page units), with the push button at 40,40 to 160,100 and the page
// indicator at indicator_x - 12, 8 to indicator_x + 12, 32.
struct panel_kind_t {
  const char* peer_kind;  // panel_peer's
  int device;
  double device_y;  // the device's centre; its fill is at 60, device_y - 15
  std::uint32_t device_fill;
  const char* page;
  int width, height;
  std::size_t image_bytes;
  std::uint32_t (*pixel)(const std::string& image, int width, int height, int x, int y);
  double indicator_x;
  int release;       // the record type of a touch's release
  const char* ring;  // the ring's name before "_<device>_<uid>"
  const char* ruid;  // the push button's
};
const panel_kind_t touch_panel{.peer_kind = "tessin",
                               .device = 20,
                               .device_y = 70,
                               .device_fill = 0xF0E8D0,
                               .page = "Panel home",
                               .width = 320,
                               .height = 240,
                               .image_bytes = 153600,
                               .pixel = rgb565_pixel,
                               .indicator_x = 292,
                               .release = 4,
                               .ring = "TSN_Touch",
                               .ruid = "panel.call"};
const panel_kind_t mobile_display{.peer_kind = "mobile_small",
                                  .device = 21,
                                  .device_y = 170,
                                  .device_fill = 0xF0D8E0,
                                  .page = "Mobile home",
                                  .width = 480,
                                  .height = 320,
                                  .image_bytes = 460800,
                                  .pixel = rgb24_bottom_up_pixel,
                                  .indicator_x = 452,
                                  .release = 3,
                                  .ring = "MobileDisplay_Touch",
                                  .ruid = "mobile.call"};
constexpr double device_x = 100, button_x = 100, button_y = 70, indicator_y = 20;
constexpr std::uint32_t button_off = 0xC0C0C0, button_on = 0x40C040;

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 8) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// The panel server stand-in (panel_peer, a process of its own) for the panel's device, attached to
// the shared memory of a program started with "/shared_memory_uid=<uid>": the images it receives
// and its touches on the push button.
struct panel_server_t {
  panel_server_t(const panel_kind_t& kind, const std::string& uid, const std::string& folder)
      : kind(kind),
        dump(folder + "/panel.raw"),
        peer(E2E_PANEL_PEER, {kind.peer_kind, std::to_string(kind.device), uid}, folder + "/peer.txt") {}
  // Started, and writing each image it receives to the dump file.
  bool ready() { return peer.line_starting("ready") == "ready" && peer.send("dump " + dump); }
  // The next image line the panel prints after a sync, and that image whole in `image`.
  bool next_image() {
    const std::string line = peer.line_starting("image ", 60000);
    image = e2e::read_file(dump);
    return line.rfind("image ", 0) == 0 && image.size() == kind.image_bytes;
  }
  std::uint32_t image_at(double x, double y) const {
    return kind.pixel(image, kind.width, kind.height, static_cast<int>(x), static_cast<int>(y));
  }
  // A touch on the push button, pressed and let go.
  void touch() {
    const std::string at = " " + std::to_string(int(button_x)) + " " + std::to_string(int(button_y));
    peer.send("record 2" + at);
    peer.send("record " + std::to_string(kind.release) + at);
  }
  bool send(const std::string& line) { return peer.send(line); }
  std::string seen() { return peer.seen(); }

  const panel_kind_t& kind;
  const std::string dump;
  e2e::peer_t peer;
  std::string image;  // the last one read
};

class x11_panels_test : public e2e::shipped_fixture_t {
protected:
  x11_panels_test() = default;
  x11_panels_test(const char* screen, const std::vector<std::string>& options) : shipped_fixture_t(screen, options) {}

  // Headless on the project's design: where the "Panels" tab, the operate tool's button and the
  // panel are, and where the panel's page shows once its window is open.
  void places(const panel_kind_t& kind) {
    headless(unpacked_design(project), "/shared_memory_uid=headless", [&] {
      doc::viewer_t* holder = show_panels();
      if (!holder) return;
      panel = open_panel(holder, kind);
    });
  }

  // In a headless start-up: the operate tool chosen with its tool-bar button and the "Panels" page
  // shown with its tab, as the X scenarios do it; the page's viewer, null when that failed.
  doc::viewer_t* show_panels() {
    at_start = e2e::picture_of(app::main_frame_window);
    const HWND bar = win::find_window_by_name("tool_bar");
    auto* toolbar = dynamic_cast<win::toolbar_t*>(win::find_window_by_handle(bar));
    EXPECT_NE(toolbar, nullptr);
    if (!toolbar) return nullptr;
    const HWND buttons = toolbar->control();
    for (int i = 0; i < SendMessageA(buttons, TB_BUTTONCOUNT, 0, 0); ++i) {
      TBBUTTON b{};
      SendMessageA(buttons, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
      cmd::item_t* item = b.idCommand > 0 ? cmd::get_manager().get_item(b.idCommand) : nullptr;
      if (!item || item->function != "tool" || item->get_arg("tool", "") != "operate") continue;
      RECT r{};
      SendMessageA(buttons, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
      operate_button = e2e::within_top_level(buttons, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      kit.click(buttons, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    kit.pump_until_idle();
    EXPECT_EQ(doc::current_tool_name(), "operate") << "no tool-bar button chooses the operate tool";
    const e2e::tab_place_t found = e2e::find_tab("Panels");
    EXPECT_NE(found.strip, nullptr);
    if (!found.strip) return nullptr;
    panels_tab = e2e::within_top_level(found.strip, found.client);
    kit.click(found.strip, found.client);
    kit.pump_until_idle();
    win::run_idle_actions();
    kit.pump_until_idle();
    doc::viewer_t* holder = focus_page("Panels");
    if (holder) panels = view_of(holder);
    return holder;
  }

  // In a headless start-up: the panel's window opened with a double click on the panel, and where
  // its page shows.
  view_t open_panel(doc::viewer_t* holder, const panel_kind_t& kind) {
    const doc::pointd_t at = holder->page_to_window({device_x, kind.device_y});
    kit.double_click(holder->hwnd(), {static_cast<LONG>(at.x), static_cast<LONG>(at.y)});
    kit.pump_until_idle();
    EXPECT_FALSE(app::is_document_modified()) << "opening the panel's window is no edit";
    view_t shown;
    if (doc::viewer_t* v = panel_viewer(kind)) shown = view_of(v);
    EXPECT_GT(shown.scale, 0) << "the panel's window did not open";
    return shown;
  }

  // The shown viewer of the panel's page, or null.
  static doc::viewer_t* panel_viewer(const panel_kind_t& kind) {
    for (doc::viewer_t* v : doc::all_viewers())
      if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == kind.page) return v;
    return nullptr;
  }

  // The operate tool's icon on its button and the "Panels" tab, where the X scenarios click.
  RECT operate_icon() const {
    return {operate_button.x - 6, operate_button.y - 6, operate_button.x + 7, operate_button.y + 7};
  }
  RECT tab_rect() const { return {panels_tab.x - 10, panels_tab.y - 6, panels_tab.x + 10, panels_tab.y + 6}; }
  // Waits until the frame shows both as the program started: drawn, so clicks there are taken and
  // their changes seen against what was drawn.
  bool frame_drawn(Window frame) {
    for (const RECT& r : {operate_icon(), tab_rect()})
      if (!x.wait_shows(frame, r, at_start.of(r))) {
        ADD_FAILURE() << "the frame is not drawn: " << e2e::describe(x.pixels(frame, r));
        return false;
      }
    return true;
  }

  // The saved "ctl_pos_next" of the panel's push button in the project archive.
  double pressed_value(const std::string& archive, const panel_kind_t& kind) {
    double value = -1;
    headless(unpacked_design(archive), [&] {
      for (odb3::instance_t* o : odb3::get_context()->find_all("ctl_oxcman_control"))
        if (o->get_string("ruid") == kind.ruid) value = o->get_double("ctl_pos_next");
    });
    return value;
  }

  // The pixels of the panel's page that the window shows, compared with the panel's image within
  // the tolerance of its colours.
  struct comparison_t {
    long compared = 0, differing = 0;
  };
  comparison_t compare_with_screen(Window frame, const panel_kind_t& kind, const std::string& image) {
    const RECT area{panel.shown.left, panel.shown.top, std::min<LONG>(panel.shown.right, panel.shown.left + kind.width),
                    std::min<LONG>(panel.shown.bottom, panel.shown.top + kind.height)};
    const std::vector<std::uint32_t> screen = x.pixels(frame, area);
    const int width = area.right - area.left;
    comparison_t c;
    for (std::size_t i = 0; i < screen.size(); ++i) {
      const int px = static_cast<int>(i) % width, py = static_cast<int>(i) / width;
      const long page_x = std::lround((area.left + px - panel.x0) / panel.scale);
      const long page_y = std::lround((area.top + py - panel.y0) / panel.scale);
      if (page_x < 0 || page_y < 0 || page_x >= kind.width || page_y >= kind.height) continue;
      ++c.compared;
      if (!near(screen[i], kind.pixel(image, kind.width, kind.height, static_cast<int>(page_x), static_cast<int>(page_y))))
        ++c.differing;
    }
    return c;
  }

  // The panel server stand-in serves the panel while the program shows its page: it receives the
  // page as drawn, its touch presses the push button, a ring it damages is refused and logged once
  // while the program answers, and once put right it works again.
  void serve(const panel_kind_t& kind);

  x11_client_t x{server.name()};
  POINT operate_button{}, panels_tab{};
  view_t panels, panel;
  e2e::picture_t at_start;  // the frame as a headless start-up drew it, before show_panels's clicks
};

void x11_panels_test::serve(const panel_kind_t& kind) {
  places(kind);
  if (HasFatalFailure() || panel.scale <= 0) return;
  ASSERT_NE(x.display(), nullptr);
  const std::string uid = "e2e" + std::to_string(getpid());
  panel_server_t peer(kind, uid, kit.folder());
  ASSERT_TRUE(peer.ready()) << peer.seen();

  Window frame = 0;
  const std::unique_ptr<e2e::program_t> started = start(x, frame, "varnu", {}, {"/shared_memory_uid=" + uid});
  e2e::program_t& varnu = *started;
  ASSERT_NE(frame, 0u) << varnu.output();
  const HWND remote = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(remote, nullptr);

  // The operate tool, the "Panels" page, a double click on the panel: its window opens on its
  // page, which the panel then shows with its indicator lit.
  // Clicked once the frame is drawn: an undrawn frame could pass for the device's fill.
  ASSERT_TRUE(frame_drawn(frame));
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, operate_button));
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, panels_tab));
  // Shown once the panel's fill is there: the frame's face before the pages are drawn, or
  // another page, would pass for a fill of one colour too.
  const RECT device = panels.around(60, kind.device_y - 15, 5);
  const auto shows = [&](const RECT& r, std::uint32_t colour) {
    return x.pixels(frame, r) == std::vector<std::uint32_t>(121, colour);
  };
  ASSERT_TRUE(e2e::wait_for([&] { return !varnu.running() || shows(device, kind.device_fill); }, 60) && varnu.running())
      << "\"Panels\" not shown; the program is " << (varnu.running() ? "running" : "gone")
      << "; at the panel: " << e2e::describe(x.pixels(frame, device)) << "; at the tab: "
      << e2e::describe(x.pixels(frame, {panels_tab.x - 3, panels_tab.y - 3, panels_tab.x + 4, panels_tab.y + 4}))
      << "\nwindows:\n" << x.shown_windows() << "it printed:\n" << varnu.output();
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, panels.at(device_x, kind.device_y), 2));
  const RECT button = panel.around(button_x, button_y, 5), indicator = panel.around(kind.indicator_x, indicator_y, 5);
  ASSERT_TRUE(e2e::wait_for([&] { return shows(button, button_off) && shows(indicator, button_on); }, 60))
      << "the panel's window did not open on its lit page; at the button: " << e2e::describe(x.pixels(frame, button))
      << "; at the indicator: " << e2e::describe(x.pixels(frame, indicator));
  ASSERT_TRUE(peer.next_image()) << peer.seen() << varnu.output();
  EXPECT_NE(peer.seen().find(" 0 "), std::string::npos) << "page index 0: " << peer.seen();
  EXPECT_TRUE(near(peer.image_at(button_x, button_y), button_off));
  EXPECT_TRUE(near(peer.image_at(kind.indicator_x, indicator_y), button_on));
  const comparison_t same = compare_with_screen(frame, kind, peer.image);
  EXPECT_GT(same.compared, 20000) << "too little of the page is shown";
  EXPECT_LT(same.differing, same.compared / 100) << "the panel's image is not the page on screen";

  // A touch on the button presses it: green on screen, on the panel, and in the saved project.
  peer.touch();
  ASSERT_TRUE(e2e::wait_for([&] { return shows(button, button_on); }, 20))
      << "the touch did not press the button" << peer.seen() << varnu.output();
  ASSERT_TRUE(e2e::wait_for([&] { return peer.next_image() && near(peer.image_at(button_x, button_y), button_on); }, 60))
      << "the panel does not show the pressed button";
  const std::string sample = e2e::read_file(project);
  x.chord(frame, XK_Control_L, XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample; }, 60)) << "not saved";
  const std::string pressed = kit.folder() + "/pressed.vpa";
  fs::copy_file(project, pressed);

  // A server that damages its ring: its records are refused and the damage logged once; a flood
  // and random records change nothing while it lasts; the program stays responsive and writes
  // nothing.
  peer.send("set capacity 0");
  peer.touch();
  for (const char* abuse : {"flood 500", "random 15 7", "set W 77", "set R -4", "set data_offset2 1000000000",
                            "set data_length3 -1"})
    peer.send(abuse);
  const std::string corrupt =
      std::string("Ring region ") + kind.ring + "_" + std::to_string(kind.device) + "_" + uid + "_sharedRegion is corrupt";
  ASSERT_TRUE(e2e::wait_for([&] { return varnu.output().find(corrupt) != std::string::npos; }, 60)) << varnu.output();
  EXPECT_TRUE(e2e::responsive(remote)) << "the program does not take its messages";
  x11_client_t::pause(500);  // a refused record that would reach the page has had time to: an absence
  EXPECT_TRUE(shows(button, button_on)) << "a refused record reached the page";
  EXPECT_TRUE(e2e::read_file(project) == e2e::read_file(pressed)) << "the project was written";

  // Put right (ring emptied, then its capacity; the reader slot given back), the panel works again.
  for (const char* repair : {"set write_index 0", "set read_index 0", "set capacity 21", "set R 0"}) peer.send(repair);
  peer.touch();
  ASSERT_TRUE(e2e::wait_for([&] { return shows(button, button_off); }, 60)) << "the panel's touches are not taken again";
  ASSERT_TRUE(e2e::wait_for([&] { return peer.next_image() && near(peer.image_at(button_x, button_y), button_off); }, 60))
      << "the panel gets no image again";
  // Saved again and left through the File menu.
  const std::string released = e2e::read_file(project);
  x.chord(frame, XK_Control_L, XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != released; }, 60)) << "not saved";
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  EXPECT_EQ(varnu.wait(120), 0);
  EXPECT_EQ(pressed_value(pressed, kind), 1) << "the touch's press was not saved";
  EXPECT_EQ(pressed_value(project, kind), 0);
  const std::string said = varnu.output();
  std::size_t reports = 0;
  for (std::size_t at = said.find(corrupt); at != std::string::npos; at = said.find(corrupt, at + 1)) ++reports;
  EXPECT_EQ(reports, 1u) << "the damage is logged once:\n" << said;
}

TEST_F(x11_panels_test, the_touch_panel_shows_the_page_its_touches_press_the_button_and_nonsense_is_refused) {
  serve(touch_panel);
}

TEST_F(x11_panels_test, the_mobile_display_shows_the_page_its_touches_press_the_button_and_nonsense_is_refused) {
  serve(mobile_display);
}

// ---- the panel windows side by side and over each other, under a window manager (without one
// they skip: a group of their own, varnu_e2e_x11_panel_windows)

// A picture made of others: `base`, with each of `over` laid on it with its top-left corner at
// its point, in order. False when one cannot be read.
bool compose(const std::string& base, const std::vector<std::pair<std::string, POINT>>& over, const std::string& png) {
  cairo_surface_t* picture = cairo_image_surface_create_from_png(base.c_str());
  bool ok = cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(picture),
                                                    cairo_image_surface_get_height(picture));
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(picture);
  for (const auto& [file, at] : over) {
    cairo_surface_t* layer = cairo_image_surface_create_from_png(file.c_str());
    ok = ok && cairo_surface_status(layer) == CAIRO_STATUS_SUCCESS;
    cairo_set_source_surface(cr, layer, at.x, at.y);
    cairo_paint(cr);
    cairo_surface_destroy(layer);
  }
  cairo_destroy(cr);
  ok = ok && cairo_surface_write_to_png(out, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

RECT moved(RECT r, POINT by) {
  OffsetRect(&r, by.x, by.y);
  return r;
}

bool overlap(const RECT& a, const RECT& b) {
  RECT both{};
  return IntersectRect(&both, &a, &b) != FALSE;
}

class x11_panel_windows_test : public x11_panels_test {
protected:
  x11_panel_windows_test() = default;
  x11_panel_windows_test(const char* screen, const std::vector<std::string>& options) : x11_panels_test(screen, options) {}

  void SetUp() override {
    x11_panels_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
  }

  // A panel's window as a headless start-up opened it: its rectangle in the frame, a point of its
  // caption, where its page shows.
  struct opened_t {
    RECT rect{};
    POINT caption{};
    view_t view;
  };

  // The container window holding the panel's page, and its rectangle in the frame.
  static HWND window_of(const panel_kind_t& kind, RECT& rect) {
    doc::viewer_t* v = panel_viewer(kind);
    HWND container = v ? v->hwnd() : nullptr;
    while (container && !dynamic_cast<doc::container_t*>(win::find_window_by_handle(container)))
      container = GetParent(container);
    RECT top{};
    GetWindowRect(app::main_frame_window, &top);
    if (container) GetWindowRect(container, &rect);
    OffsetRect(&rect, -top.left, -top.top);
    return container;
  }

  // Headless, as the X scenario goes: the touch panel's window opened and moved aside, off the
  // mobile display's panel on the page, then the mobile display's opened over it. Checks that each
  // shows its page whole or scrolls, inside the "Panels" page, and that the one opened last lies
  // on top; finds where the touch panel's window lies apart from the other.
  void open_both(opened_t& touch, opened_t& mobile) {
    headless(unpacked_design(project), "/shared_memory_uid=headless", [&] {
      doc::viewer_t* holder = show_panels();
      ASSERT_NE(holder, nullptr);
      const RECT area = panels.shown;  // the page's viewer, in the frame
      HWND windows[2] = {};
      for (auto [kind, out] : {std::pair{&touch_panel, &touch}, std::pair{&mobile_display, &mobile}}) {
        SCOPED_TRACE(kind->page);
        open_panel(holder, *kind);
        doc::viewer_t* v = panel_viewer(*kind);
        ASSERT_NE(v, nullptr);
        const HWND window = window_of(*kind, out->rect);
        ASSERT_NE(window, nullptr) << "the page is not in a window of its own";
        windows[kind == &touch_panel ? 0 : 1] = window;
        EXPECT_TRUE(out->rect.left >= area.left && out->rect.top >= area.top && out->rect.right <= area.right &&
                    out->rect.bottom <= area.bottom)
            << "the window is not inside the \"Panels\" page";
        // The page whole, or a scroll bar for each way it does not fit.
        RECT client{};
        GetClientRect(v->hwnd(), &client);
        const double zoom = v->get_zoom();
        EXPECT_TRUE(client.right * zoom >= kind->width || v->horizontal_bar_shown())
            << client.right << " pixels show " << kind->width << " of the page, with no scroll bar";
        EXPECT_TRUE(client.bottom * zoom >= kind->height || v->vertical_bar_shown())
            << client.bottom << " pixels show " << kind->height << " of the page, with no scroll bar";
        if (kind == &touch_panel) {
          // Aside, a third of the page's width from its left edge: off the other panel.
          touch_opened = out->rect;
          aside = {area.left + (area.right - area.left) / 3 - out->rect.left, 0};
          SetWindowPos(window, nullptr, out->rect.left + aside.x - area.left, out->rect.top - area.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER);
          kit.pump_until_idle();
          window_of(*kind, out->rect);
          ASSERT_EQ(out->rect.left, touch_opened.left + aside.x) << "the window did not move aside";
          ASSERT_GT(out->rect.left, panels.at(device_x + 80, mobile_display.device_y).x) << "not off the other panel";
        }
        out->view = view_of(v);
      }
      EXPECT_EQ(GetWindow(windows[0], GW_HWNDFIRST), windows[1]) << "the window opened last is not on top";
      EXPECT_TRUE(overlap(mobile.rect, touch.rect)) << "the windows do not overlap";
      // The points clicked on the captions: in each window's own, where the other does not lie.
      const int frame = GetSystemMetrics(SM_CYFRAME), caption = GetSystemMetrics(SM_CYSMCAPTION);
      mobile.caption = {mobile.rect.left + 2 * caption, mobile.rect.top + frame + caption / 2};
      touch.caption = {touch.rect.right - 3 * caption, touch.rect.top + frame + caption / 2};
      RECT top{};
      GetWindowRect(app::main_frame_window, &top);
      for (const opened_t* o : {&touch, &mobile}) {
        const POINT on_screen{o->caption.x + top.left, o->caption.y + top.top};
        const HWND under = WindowFromPoint(on_screen);
        EXPECT_EQ(under, windows[o == &touch ? 0 : 1]) << "the other window lies over the caption";
        EXPECT_EQ(SendMessageA(under, WM_NCHITTEST, 0, MAKELPARAM(on_screen.x, on_screen.y)), HTCAPTION)
            << "no caption at " << o->caption.x << "," << o->caption.y;
      }
      apart = {area.right - 8 - touch.rect.right, 0};
      ASSERT_FALSE(overlap(moved(touch.rect, apart), mobile.rect)) << "no room to put the windows apart";
    });
  }

  // Input (read by the program: click_read), and its outcome awaited before the pointer moves on:
  // the window manager takes each press first (a click focuses and raises) and holds the pointer
  // meanwhile, so a button let go then comes up where the pointer went next. Given once: input the
  // program read and did nothing with is a fault, not a reason to give it again.
  bool until(const std::function<void()>& input, const std::function<bool()>& seen) {
    input();
    return e2e::wait_for(seen, 60);
  }
  bool click_until_changed(POINT at, const RECT& changes) {
    const std::vector<std::uint32_t> before = x.pixels(frame, changes);
    return until([&] { click_read(x, frame, at); }, [&] { return x.pixels(frame, changes) != before; });
  }
  bool shows(const RECT& r, std::uint32_t colour) {
    return x.pixels(frame, r) == std::vector<std::uint32_t>(121, colour);
  }
  // The panel's window opened with a double click on the panel, its page's button drawn.
  bool open(const panel_kind_t& kind, const view_t& page) {
    const RECT device = panels.around(60, kind.device_y - 15, 5);
    if (!e2e::wait_for([&] { return shows(device, kind.device_fill); }, 60)) {
      ADD_FAILURE() << kind.page << ": the panel is not shown: " << e2e::describe(x.pixels(frame, device));
      return false;
    }
    const RECT button = page.around(button_x, button_y, 5);
    const bool opened = until([&] { click_read(x, frame, panels.at(device_x, kind.device_y), 2); },
                              [&] { return shows(button, button_off); });
    EXPECT_TRUE(opened) << kind.page << "'s window did not open: " << e2e::describe(x.pixels(frame, button));
    return opened;
  }
  // The touch panel's window dragged by its caption until it lies `by` from where it was, its
  // page's button drawn there.
  bool drag_touch(POINT by) {
    const POINT from{touch.caption.x, touch.caption.y};
    drag_read(x, frame, from, {from.x + by.x, from.y + by.y}, 16);
    if (HasFatalFailure()) return false;  // the drag not read
    touch_page.x0 += by.x;
    touch_page.y0 += by.y;
    OffsetRect(&touch_page.shown, by.x, by.y);
    touch.caption = {touch.caption.x + by.x, touch.caption.y + by.y};
    const RECT button = touch_page.around(button_x, button_y, 5);
    const bool there = e2e::wait_for([&] { return shows(button, button_off); }, 30);
    EXPECT_TRUE(there) << "the window's page does not show where its caption was dragged";
    return there;
  }
  // Off both windows.
  POINT aside_pointer() const { return {operate_button.x, operate_button.y + 40}; }
  // A region as the program shows it, saved once two looks in a row agree.
  void settled(const RECT& r, const std::string& name) {
    x.pointer_to(frame, aside_pointer());
    std::vector<std::uint32_t> last;
    EXPECT_TRUE(e2e::wait_for(
        [&] {
          x11_client_t::pause(300);  // the looks apart: no change between them (an absence)
          std::vector<std::uint32_t> now = x.pixels(frame, r);
          return !now.empty() && std::exchange(last, now) == now;
        },
        60))
        << name << " does not settle";
    EXPECT_TRUE(x.capture(frame, r, kit.folder() + "/" + name)) << name;
  }
  static RECT caption_of(const opened_t& o) {
    return RECT{o.caption.x - 8, o.caption.y - 4, o.caption.x + 8, o.caption.y + 4};
  }
  // The program started on the project with the touch panel's server attached, the operate tool
  // chosen, "Panels" shown, the touch panel's window opened and moved aside and the mobile display's
  // opened over it (as open_both found them): the windows where a headless start-up put them.
  void open_over(panel_server_t& peer) {
    open_both(touch, mobile);
    if (HasFatalFailure()) return;
    ASSERT_NE(x.display(), nullptr);
    ASSERT_TRUE(peer.ready()) << peer.seen();
    varnu = start(x, frame, "varnu", {}, {"/shared_memory_uid=" + uid});
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(frame_drawn(frame));
    ASSERT_TRUE(click_until_changed(operate_button, operate_icon())) << "the operate tool's button did not go down";
    ASSERT_TRUE(click_until_changed(panels_tab, tab_rect())) << "the \"Panels\" tab did not come forward";
    touch_page = touch.view;
    touch_page.x0 -= aside.x;
    OffsetRect(&touch_page.shown, -aside.x, 0);
    touch.caption.x -= aside.x;
    ASSERT_TRUE(open(touch_panel, touch_page));
    ASSERT_TRUE(drag_touch(aside));
    ASSERT_TRUE(open(mobile_display, mobile.view));
  }

  plat::testkit::window_manager_t manager{server.name()};
  const std::string uid = "e2e" + std::to_string(getpid());  // the shared memory's, for the panel's server
  std::unique_ptr<e2e::program_t> varnu;
  Window frame = 0;
  opened_t touch, mobile;
  view_t touch_page;  // where the touch panel's page shows now
  RECT touch_opened{};  // where the touch panel's window opened
  POINT aside{}, apart{};  // how far it is moved off the mobile display's panel, then off its window
};

// The two panel windows each show their page whole (or scroll) and the one opened last comes up
// on top; where they overlap, the picture is that of each on its own, the upper one laid over the
// lower one, whichever is above: neither paints its caption, tab strip or page over the other.
TEST_F(x11_panel_windows_test, panel_windows_show_their_pages_open_on_top_and_clip_each_other) {
  // The touch panel's server, whose touches make its window draw while it lies below the other.
  panel_server_t peer(touch_panel, uid, kit.folder());
  open_over(peer);
  if (HasFatalFailure()) return;
  const std::string dir = kit.folder() + "/";
  RECT both{};
  UnionRect(&both, &mobile.rect, &touch.rect);
  const POINT touch_at{touch.rect.left - both.left, touch.rect.top - both.top};
  const POINT mobile_at{mobile.rect.left - both.left, mobile.rect.top - both.top};
  // A picture of both as shown, compared with the ground and each window's own picture laid on
  // it, the lowest first, as soon as those are there: the look at what a change uncovered comes
  // before any later step could repaint it.
  const auto compare = [&](const char* shown, const std::vector<std::pair<std::string, POINT>>& layers) {
    SCOPED_TRACE(shown);
    const std::string expected = dir + "expected_" + shown;
    ASSERT_TRUE(compose(dir + "ground.png", layers, expected));
    const plat::testkit::png_difference_t difference = plat::testkit::compare_png(dir + shown, expected, 8);
    EXPECT_TRUE(difference.within(0)) << difference.describe() << "; see " << dir + shown << " and " << expected;
  };
  const auto touch_below = std::vector<std::pair<std::string, POINT>>{{dir + "touch_inactive.png", touch_at},
                                                                      {dir + "mobile_active.png", mobile_at}};
  settled(both, "mobile_opened_over.png");
  // Apart, each on its own: the touch panel's window active as the one dragged last, then the
  // mobile display's, made active with a click on its caption.
  ASSERT_TRUE(drag_touch(apart));
  const RECT touch_apart = moved(touch.rect, apart);
  settled(both, "ground.png");
  settled(mobile.rect, "mobile_inactive.png");
  settled(touch_apart, "touch_active.png");
  ASSERT_TRUE(click_until_changed(mobile.caption, caption_of(mobile))) << "the mobile display's caption did not turn active";
  settled(mobile.rect, "mobile_active.png");
  settled(touch_apart, "touch_inactive.png");
  compare("mobile_opened_over.png", touch_below);
  // Dragged back, the touch panel's window is above the other.
  ASSERT_TRUE(drag_touch({-apart.x, -apart.y}));
  settled(both, "touch_over.png");
  compare("touch_over.png", {{dir + "mobile_inactive.png", mobile_at}, {dir + "touch_active.png", touch_at}});
  // Raised in place by a click on its caption, the mobile display's window shows whole over the
  // other, where the touch panel's showed its page and frame before.
  ASSERT_TRUE(click_until_changed(mobile.caption, caption_of(mobile))) << "the mobile display's caption did not turn active";
  settled(both, "mobile_raised.png");
  compare("mobile_raised.png", touch_below);
  // The touch panel, now below, pressed by its server: its window draws the button anew, inside the
  // part the mobile display's window covers, which keeps its own picture there.
  const RECT touch_button = touch_page.around(button_x, button_y, 5);
  ASSERT_TRUE(overlap(touch_button, mobile.rect)) << "the touch panel's button is not under the other window";
  peer.touch();
  ASSERT_TRUE(e2e::wait_for([&] { return peer.next_image() && near(peer.image_at(button_x, button_y), button_on); }, 60))
      << "the touch did not press the button: " << peer.seen() << varnu->output();
  settled(both, "touch_drawn_below.png");
  compare("touch_drawn_below.png", touch_below);
  // Raised again, the touch panel's window shows its button pressed; undone, the press is gone.
  ASSERT_TRUE(click_until_changed(touch.caption, caption_of(touch))) << "the touch panel's caption did not turn active";
  EXPECT_TRUE(e2e::wait_for([&] { return shows(touch_button, button_on); }, 30))
      << "the raised window does not show its button pressed: " << e2e::describe(x.pixels(frame, touch_button));
  x.chord(frame, XK_Control_L, XK_z);
  EXPECT_TRUE(e2e::wait_for([&] { return shows(touch_button, button_off); }, 30)) << "the press was not undone";
  // Closed from the window manager: opening, moving and raising the windows changed nothing to save.
  plat::testkit::x_ask_window_manager(x.display(), frame, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
}

// ---- what a caption click sends the X server

// The panel windows over each other as above, the program on a server without the shared-memory
// extension, through a meter: every area it draws goes through its connection, 4 bytes a pixel.
class x11_panel_caption_test : public x11_panel_windows_test {
protected:
  x11_panel_caption_test() : x11_panel_windows_test("1280x1024x24", {"-extension", "MIT-SHM"}) {}
  void SetUp() override {
    x11_panel_windows_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(meter.name().empty()) << "no meter";
    program_display = meter.name();
  }
  // What the program has sent so far, once a second passed with nothing more.
  std::uint64_t sent_when_quiet() {
    std::uint64_t last = meter.written();
    EXPECT_TRUE(e2e::wait_for(
        [&] {
          x11_client_t::pause(1000);  // a second with nothing sent (an absence)
          return std::exchange(last, meter.written()) == last;
        },
        60))
        << "the program keeps sending";
    return last;
  }

  plat::testkit::x11_meter_t meter{server.name()};
};

// A click on the caption of the window below raises it over the other: the program sends the
// X server the part of the raised window that the other covered and the frames whose captions
// change, at most the two windows once; not the pane they lie on (a click activates the pane too).
TEST_F(x11_panel_caption_test, a_caption_click_sends_what_the_raise_changed_not_the_pane) {
  panel_server_t peer(touch_panel, uid, kit.folder());
  open_over(peer);
  if (HasFatalFailure()) return;
  RECT both{};
  UnionRect(&both, &mobile.rect, &touch.rect);
  settled(both, "over.png");
  const std::uint64_t before = sent_when_quiet();
  ASSERT_TRUE(click_until_changed(touch.caption, caption_of(touch))) << "the touch panel's caption did not turn active";
  settled(both, "raised.png");
  const std::uint64_t sent = sent_when_quiet() - before;
  const auto area = [](const RECT& r) { return static_cast<std::uint64_t>(r.right - r.left) * (r.bottom - r.top); };
  const std::uint64_t windows = 4 * (area(touch.rect) + area(mobile.rect));
  EXPECT_LT(sent, windows) << "a caption click sent " << sent << " bytes, more than the two windows ("
                           << windows << ") and " << double(sent) / (4 * area(panels.shown)) << " times the pane";
  plat::testkit::x_ask_window_manager(x.display(), frame, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
}

}  // namespace
