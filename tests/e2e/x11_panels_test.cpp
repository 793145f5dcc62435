// The sample's touch panel and mobile display served by the shipped program on a copy of the
// sample project under a private X server: the panel server stand-in (panel_peer, a process of its
// own) attached to the program's shared memory receives the panel's page as the viewer draws it,
// its touches press the push button on that page, and a server that writes nonsense into its ring
// is refused and logged while the program goes on.
#include "e2e_peers.h"
#include "x11_shipped.h"

#include "app/document.h"
#include "doc/tool.h"
#include "panels/shared_memory_region.h"
#include "plat/commctrl.h"
#include "plat/xvfb.h"
#include "win/toolbar.h"

#include <cstdint>
#include <filesystem>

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

class x11_panels_test : public e2e::shipped_fixture_t {
protected:
  // Headless on the project's design: where the "Panels" tab, the operate tool's button and the
  // panel are, and where the panel's page shows once its window is open.
  void places(const panel_kind_t& kind) {
    headless(unpacked_design(project), "/shared_memory_uid=headless", [&] {
      const HWND bar = win::find_window_by_name("tool_bar");
      auto* toolbar = dynamic_cast<win::toolbar_t*>(win::find_window_by_handle(bar));
      ASSERT_NE(toolbar, nullptr);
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
      ASSERT_EQ(doc::current_tool_name(), "operate") << "no tool-bar button chooses the operate tool";
      const e2e::tab_place_t found = e2e::find_tab("Panels");
      ASSERT_NE(found.strip, nullptr);
      panels_tab = e2e::within_top_level(found.strip, found.client);
      kit.click(found.strip, found.client);
      kit.pump_until_idle();
      win::run_idle_actions();
      kit.pump_until_idle();
      doc::viewer_t* holder = focus_page("Panels");
      ASSERT_NE(holder, nullptr);
      panels = view_of(holder);
      const doc::pointd_t at = holder->page_to_window({device_x, kind.device_y});
      kit.double_click(holder->hwnd(), {static_cast<LONG>(at.x), static_cast<LONG>(at.y)});
      kit.pump_until_idle();
      EXPECT_FALSE(app::is_document_modified()) << "opening the panel's window is no edit";
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == kind.page) panel = view_of(v);
      ASSERT_GT(panel.scale, 0) << "the panel's window did not open";
    });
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
};

void x11_panels_test::serve(const panel_kind_t& kind) {
  places(kind);
  if (HasFatalFailure()) return;
  ASSERT_NE(x.display(), nullptr);
  const std::string uid = "e2e" + std::to_string(getpid());
  e2e::peer_t peer(E2E_PANEL_PEER, {kind.peer_kind, std::to_string(kind.device), uid}, kit.folder() + "/peer.txt");
  ASSERT_EQ(peer.line_starting("ready"), "ready") << peer.seen();
  const std::string dump = kit.folder() + "/panel.raw";
  peer.send("dump " + dump);
  // The image lines the panel has printed after a sync, and the last image.
  std::string image;
  const auto next_image = [&] {
    const std::string line = peer.line_starting("image ", 60000);
    image = e2e::read_file(dump);
    return line.rfind("image ", 0) == 0 && image.size() == kind.image_bytes;
  };
  const auto image_at = [&](double x, double y) {
    return kind.pixel(image, kind.width, kind.height, static_cast<int>(x), static_cast<int>(y));
  };
  const auto touch = [&] {
    const std::string at = " " + std::to_string(int(button_x)) + " " + std::to_string(int(button_y));
    peer.send("record 2" + at);
    peer.send("record " + std::to_string(kind.release) + at);
  };

  Window frame = 0;
  const std::unique_ptr<e2e::program_t> started = start(x, frame, "varnu", {}, {"/shared_memory_uid=" + uid});
  e2e::program_t& varnu = *started;
  ASSERT_NE(frame, 0u) << varnu.output();
  const HWND remote = FindWindowA("oxw::app_frame", "Varnu [sample]");
  ASSERT_NE(remote, nullptr);

  // The operate tool, the "Panels" page, a double click on the panel: its window opens on its
  // page, which the panel then shows with its indicator lit.
  // Clicked once the frame is drawn (the tool bar's icon there): an undrawn frame could pass for
  // the device's fill.
  const RECT operate_icon{operate_button.x - 6, operate_button.y - 6, operate_button.x + 7, operate_button.y + 7};
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::varied(x.pixels(frame, operate_icon)); }, 60)) << "the frame is not drawn";
  x.pointer_click(frame, operate_button);
  x.pointer_click(frame, panels_tab);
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
  x.pointer_double_click(frame, panels.at(device_x, kind.device_y));
  const RECT button = panel.around(button_x, button_y, 5), indicator = panel.around(kind.indicator_x, indicator_y, 5);
  ASSERT_TRUE(e2e::wait_for([&] { return shows(button, button_off) && shows(indicator, button_on); }, 60))
      << "the panel's window did not open on its lit page; at the button: " << e2e::describe(x.pixels(frame, button))
      << "; at the indicator: " << e2e::describe(x.pixels(frame, indicator));
  ASSERT_TRUE(next_image()) << peer.seen() << varnu.output();
  EXPECT_NE(peer.seen().find(" 0 "), std::string::npos) << "page index 0: " << peer.seen();
  EXPECT_TRUE(near(image_at(button_x, button_y), button_off));
  EXPECT_TRUE(near(image_at(kind.indicator_x, indicator_y), button_on));
  const comparison_t same = compare_with_screen(frame, kind, image);
  EXPECT_GT(same.compared, 20000) << "too little of the page is shown";
  EXPECT_LT(same.differing, same.compared / 100) << "the panel's image is not the page on screen";

  // A touch on the button presses it: green on screen, on the panel, and in the saved project.
  touch();
  ASSERT_TRUE(e2e::wait_for([&] { return shows(button, button_on); }, 20))
      << "the touch did not press the button" << peer.seen() << varnu.output();
  ASSERT_TRUE(e2e::wait_for([&] { return next_image() && near(image_at(button_x, button_y), button_on); }, 60))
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
  touch();
  for (const char* abuse : {"flood 500", "random 15 7", "set W 77", "set R -4", "set data_offset2 1000000000",
                            "set data_length3 -1"})
    peer.send(abuse);
  const std::string corrupt =
      std::string("Ring region ") + kind.ring + "_" + std::to_string(kind.device) + "_" + uid + "_sharedRegion is corrupt";
  ASSERT_TRUE(e2e::wait_for([&] { return varnu.output().find(corrupt) != std::string::npos; }, 60)) << varnu.output();
  EXPECT_TRUE(e2e::responsive(remote)) << "the program does not take its messages";
  x11_client_t::pause(500);
  EXPECT_TRUE(shows(button, button_on)) << "a refused record reached the page";
  EXPECT_TRUE(e2e::read_file(project) == e2e::read_file(pressed)) << "the project was written";

  // Put right (ring emptied, then its capacity; the reader slot given back), the panel works again.
  for (const char* repair : {"set write_index 0", "set read_index 0", "set capacity 21", "set R 0"}) peer.send(repair);
  touch();
  ASSERT_TRUE(e2e::wait_for([&] { return shows(button, button_off); }, 60)) << "the panel's touches are not taken again";
  ASSERT_TRUE(e2e::wait_for([&] { return next_image() && near(image_at(button_x, button_y), button_off); }, 60))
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

}  // namespace
