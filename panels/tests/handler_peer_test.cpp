// The handlers against panel_peer in other processes: records in, images out (kept as PNG
// fixtures), and servers that misbehave while another panel is served.
#include "handler_fixture.h"
#include "peer_process.h"
#include "plat/testkit_files.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace panels_test {
namespace {

// Exercises the device handlers end to end, with panel_peer child processes at the far side of the
// shared memory. The constructor sets up tessin device 7 and mobile_display device 5, and each
// test focuses a viewer before it starts a peer. Commands and answers travel by pipe, touch
// records and images through shared memory. Records are picked up by idle passes, so pump and
// next_image alternate idle() with short reads of the peer's output. Results are judged from the
// tool's log() and from raw image dumps compared with kept PNGs.
class handler_peer_test : public handler_fixture_t {
protected:
  handler_peer_test() {
    panel = add_device("oxcman tessin", 7, 1);
    control(panel, "page_indicator_0");
    display = add_device("oxcman mobile_display", 5, 1, "iPhone - Portrait");
    control(display, "page_indicator_0");
    for (odb3::instance_t* page : {panel.pages[0], display.pages[0]}) {
      box(page, 20, 20, 120, 80);
      box(page, 200, 150, 300, 230);
    }
  }

  // Runs idle passes until the peer answers "ok" to a sync; the lines it printed before. No pass
  // hands the tool more than 20 records of each ring.
  std::vector<std::string> pump(peer_process_t& peer) {
    peer.send("sync");
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      const std::size_t before = log().size();
      idle();
      // Two devices mean two rings, so 2 x 20 = 40 log lines. The size is taken just before the
      // pass, so lines left from earlier passes do not count.
      EXPECT_LE(log().size() - before, 40u);
      // The 5 ms limit drains what is already printed and then goes back to idle(), which is what
      // empties the rings.
      for (std::string l = peer.line(5); l != "<timeout>"; l = peer.line(5)) {
        if (l == "ok") {
          idle();  // for what came just before it
          return lines;
        }
        lines.push_back(l);
        // After "<end>" every further read gives "<end>" at once, never "<timeout>", so without
        // this return the inner loop would not finish.
        if (l == "<end>") return lines;
      }
    }
    ADD_FAILURE() << "no answer";
    return lines;
  }
  // The next "image" line, idling meanwhile.
  std::string next_image(peer_process_t& peer) {
    // Other lines are thrown away. A dead peer or 20 seconds without an image come back as text,
    // so callers test for the "image " prefix.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      idle();
      const std::string l = peer.line(5);
      if (l.rfind("image ", 0) == 0 || l == "<end>") return l;
    }
    return "<timeout>";
  }
  // Unsigned bytes matter to the callers: a signed 0xF8 would turn negative and spoil the shifts
  // and ors that build a colour.
  static std::vector<unsigned char> read_file(const std::string& path) {
    const std::string bytes = plat::testkit::read_file(path);
    return {bytes.begin(), bytes.end()};
  }
  // Writes the pixels (colour of (x, y) from the callback) as PNG and compares with the fixture.
  template <class F>
  void check_fixture(const std::string& name, int width, int height, F&& rgb_at) {
    // In this format a pixel is a 32-bit word with the top byte unused, which is why rgb_at
    // returns 0xRRGGBB.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* px = cairo_image_surface_get_data(s);
    // Cairo chooses the stride, in bytes, so the row offset is added to the byte pointer before
    // the cast to 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) reinterpret_cast<std::uint32_t*>(px + y * stride)[x] = rgb_at(x, y);
    // Cairo has to be told that the pixels were changed behind its back before it reads them
    // again.
    cairo_surface_mark_dirty(s);
    const std::string actual = kit.folder() + "/" + name;
    ASSERT_EQ(cairo_surface_write_to_png(s, actual.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    const auto kept = plat::testkit::compare_with_kept(actual, std::string(OX_TEST_SOURCE_DIR) + "/fixtures/" + name, 8, 99);
    EXPECT_TRUE(kept.same) << kept.message;
  }

  device_t panel, display;
};

TEST_F(handler_peer_test, a_touch_reaches_the_page_and_the_page_reaches_the_panel) {
  doc::viewer_t* v = open(panel.pages[0]);
  focus(v);
  peer_process_t peer("tessin", 7, uid);
  // Both lines say "existed" because focusing the viewer made the handler, and with it the shared
  // objects, before the peer started.
  EXPECT_EQ(peer.line(), "ring TSN_Touch_7_" + uid + "_sharedRegion existed");
  EXPECT_EQ(peer.line(), "buffer TSN_Image_7_" + uid + "_shared_region existed");
  EXPECT_EQ(peer.line(), "ready");
  const std::string dump = kit.folder() + "/tessin.raw";
  peer.send("dump " + dump);
  // The answer shows that the dump command was taken, so the image caused by the repaint below
  // ends up in the file.
  peer.sync();
  v->invalidate_all();
  const std::string image = next_image(peer);
  ASSERT_EQ(image.rfind("image ", 0), 0u) << image;
  EXPECT_NE(image.find(" 0 "), std::string::npos) << "page index 0: " << image;
  const std::vector<unsigned char> bytes = read_file(dump);
  ASSERT_EQ(bytes.size(), std::size_t(tessin_image_bytes));
  check_fixture("tessin_image.png", 320, 240, [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 320 + x) * 2;  // RGB565, top down
    const unsigned w = bytes[at] | (bytes[at + 1] << 8);
    // Widens 5, 6 and 5 bits to 8 with zeros in the low bits: 0xFFFF becomes 0xF8FCF8, not
    // 0xFFFFFF.
    return ((w >> 11) << 3) << 16 | (((w >> 5) & 63) << 2) << 8 | (w & 31) << 3;
  });

  peer.send("record 2 30 40");
  // Type 4 is a release on this panel, but a move on the mobile display in the next test.
  peer.send("record 4 30 40");
  pump(peer);
  EXPECT_EQ(log(), (std::vector<std::string>{"down 30,40", "up 30,40"}));
}

TEST_F(handler_peer_test, a_mobile_display_gets_bottom_up_rgb_and_its_messages_arrive) {
  doc::viewer_t* v = open(display.pages[0]);
  focus(v);
  peer_process_t peer("mobile_small", 5, uid);
  // Skips the greeting: the ring line, the buffer line and "ready".
  for (int k = 0; k < 3; ++k) peer.line();
  const std::string dump = kit.folder() + "/mobile.raw";
  peer.send("dump " + dump);
  peer.sync();
  kit.advance_clock(100);
  const std::string image = next_image(peer);  // the first, deferred: the handler was new
  ASSERT_EQ(image.rfind("image ", 0), 0u) << image;
  const std::vector<unsigned char> bytes = read_file(dump);
  // 320 x 480 pixels of three bytes.
  ASSERT_EQ(bytes.size(), 460800u);
  check_fixture("mobile_image.png", 320, 480, [&](int x, int y) {
    // Screen row 0 is stored last: (0, 0) is at 479 x 320 x 3 = 459840.
    const std::size_t at = (static_cast<std::size_t>(479 - y) * 320 + x) * 3;  // red, green, blue; bottom up
    return unsigned(bytes[at]) << 16 | unsigned(bytes[at + 1]) << 8 | bytes[at + 2];
  });

  for (const char* r : {"record 4 10 10", "record 4 11 11", "record 2 11 11"}) peer.send(r);
  // Unlike pump, sync runs no idle pass. With pump the first move could be delivered before the
  // second was written, and the two would not merge.
  peer.sync();  // all three wait together
  idle();
  EXPECT_EQ(log(), (std::vector<std::string>{"move 11,11", "down 11,11"}));
}

TEST_F(handler_peer_test, a_misbehaving_panel_server_never_stops_the_other_panel_or_the_windows) {
  doc::viewer_t* touch = open(panel.pages[0]);
  focus(touch);
  doc::viewer_t* mobile = open(display.pages[0]);
  focus(mobile);
  peer_process_t bad("tessin", 7, uid);
  peer_process_t good("mobile_small", 5, uid);
  for (int k = 0; k < 3; ++k) bad.line(), good.line();
  kit.advance_clock(100);
  ASSERT_EQ(next_image(good).rfind("image ", 0), 0u);

  // The other panel and the viewer's own window still work after each abuse.
  auto still_served = [&](const char* step) {
    SCOPED_TRACE(step);
    // Cleared so that the press found below must come from this step.
    log().clear();
    good.send("record 2 15 16");
    pump(good);
    // A search, not an equality, because touches from the misbehaving panel may stand in the same
    // log.
    EXPECT_NE(std::find(log().begin(), log().end(), "down 15,16"), log().end());
    // Moves the test clock past the 100 ms deferral, so the repaint is not held back.
    kit.advance_clock(100);
    mobile->invalidate_all();
    EXPECT_EQ(next_image(good).rfind("image ", 0), 0u);
    EXPECT_TRUE(UpdateWindow(mobile->hwnd()));
  };
  bad.send("random 60 7");
  pump(bad);
  still_served("garbage");
  bad.send("flood 500");
  // The limit of 40 log lines per pass inside pump is what shows that a flood is spread over
  // several passes.
  pump(bad);
  still_served("flood");
  bad.send("hold");
  // These repaints keep producing images for a server that is holding; the loop gets through only
  // if sending does not wait for the reader.
  for (int k = 0; k < 5; ++k) {
    touch->invalidate_all();
    idle();
  }
  still_served("held");
  bad.send("die 2 1 1");
  std::string l = bad.line();
  while (l.rfind("image ", 0) == 0) l = bad.line();  // images it took before the hold
  EXPECT_EQ(l, "dying");
  // Closes the peer's input and reaps it, so the repaints below meet a process that has really
  // gone.
  bad.wait();
  for (int k = 0; k < 3; ++k) {
    touch->invalidate_all();
    idle();
  }
  still_served("dead");
}

}  // namespace
}  // namespace panels_test
