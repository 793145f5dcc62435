// The animation control: plays a clip on its timer at the clip's rate, stops, plays ranges and
// seeks, places the frame, replaces the clip's background, refuses damaged clips, and draws two
// frames of a small clip pixel for pixel.
#include "avi_builder.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace wnd_test;
using namespace avi_test;

constexpr COLORREF face = RGB(1, 2, 3);  // the background the parent gives the control

class animate_test : public window_test {
protected:
  void SetUp() override {
    window_test::SetUp();
    InitCommonControls();
    frame = top("frame", WS_POPUP | WS_VISIBLE, RECT{50, 50, 170, 130});
    handlers()[frame] = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_CTLCOLORSTATIC) return std::nullopt;
      SetBkColor(reinterpret_cast<HDC>(w), face);
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    };
  }
  HWND animation(DWORD style, RECT r = {10, 10, 50, 50}) {
    return CreateWindowExA(0, ANIMATE_CLASSA, "", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, frame, reinterpret_cast<HMENU>(std::intptr_t{4}), nullptr, nullptr);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = kit.folder() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static BOOL open(HWND a, const std::string& path) {
    return static_cast<BOOL>(SendMessageA(a, ACM_OPENA, 0, reinterpret_cast<LPARAM>(path.c_str())));
  }
  static BOOL play(HWND a, int repeat, WORD from, WORD to) {
    return static_cast<BOOL>(SendMessageA(a, ACM_PLAY, static_cast<WPARAM>(repeat), MAKELPARAM(from, to)));
  }
  COLORREF pixel(HWND a, int x, int y) {
    kit.pump_until_idle();
    HDC dc = GetDC(a);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(a, dc);
    return c;
  }

  // 8 x 8 RLE8 frames, each one solid colour of the palette, 250 ms apart.
  std::string solid_clip(std::vector<std::uint32_t> colours) {
    spec_t s;
    s.width = s.height = 8;
    s.compression = 1;
    s.frame_us = 250000;
    s.palette = colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
      s.frames.push_back(rle8(std::vector<std::string>(8, std::string(8, static_cast<char>(i)))));
    return build(s);
  }

  HWND frame = nullptr;
};

constexpr COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
const std::vector<std::uint32_t> rgb{0xFF0000, 0x00FF00, 0x0000FF};

TEST_F(animate_test, autoplay_runs_at_the_clips_rate_and_repeats) {
  HWND a = animation(ACS_AUTOPLAY | ACS_TIMER);
  ASSERT_TRUE(open(a, file("rgb.avi", solid_clip(rgb))));
  EXPECT_EQ(pixel(a, 3, 3), red);
  kit.run_for(249);
  EXPECT_EQ(pixel(a, 3, 3), red);
  kit.run_for(1);
  EXPECT_EQ(pixel(a, 3, 3), green);
  kit.run_for(250);
  EXPECT_EQ(pixel(a, 3, 3), blue);
  kit.run_for(250);
  EXPECT_EQ(pixel(a, 3, 3), red);
}

TEST_F(animate_test, stop_play_a_range_and_seek) {
  HWND a = animation(0);
  EXPECT_FALSE(play(a, 1, 0, 0xFFFF));  // no clip
  ASSERT_TRUE(open(a, file("rgb.avi", solid_clip(rgb))));
  kit.run_for(1000);
  EXPECT_EQ(pixel(a, 3, 3), red);  // opened without ACS_AUTOPLAY: the first frame, still

  EXPECT_TRUE(play(a, 1, 1, 0xFFFF));
  EXPECT_EQ(pixel(a, 3, 3), green);
  kit.run_for(250);
  EXPECT_EQ(pixel(a, 3, 3), blue);
  kit.run_for(750);
  EXPECT_EQ(pixel(a, 3, 3), blue);  // one pass, ending on the last frame of the range

  EXPECT_TRUE(play(a, 1, 0, 0));  // a seek
  EXPECT_EQ(pixel(a, 3, 3), red);
  EXPECT_TRUE(play(a, 2, 0, 1));
  kit.run_for(250 * 3);
  EXPECT_EQ(pixel(a, 3, 3), green);
  kit.run_for(1000);
  EXPECT_EQ(pixel(a, 3, 3), green);

  EXPECT_TRUE(play(a, -1, 0, 2));
  kit.run_for(250);
  EXPECT_TRUE(SendMessageA(a, ACM_STOP, 0, 0));
  kit.run_for(1000);
  EXPECT_EQ(pixel(a, 3, 3), green);

  EXPECT_FALSE(play(a, 1, 3, 3));  // past the last frame
  EXPECT_FALSE(play(a, 1, 2, 1));
  EXPECT_EQ(pixel(a, 3, 3), green);
}

TEST_F(animate_test, frame_is_placed_and_its_background_replaced) {
  // The top-left pixel of the first frame (red here) is the clip's background.
  spec_t s;
  s.width = s.height = 8;
  s.palette = rgb;
  std::vector<std::string> rows(8, std::string(8, '\0'));
  rows[4] = std::string(8, '\1');
  s.frames = {raw8(rows)};
  const std::string clip = file("bar.avi", build(s));

  HWND sized = animation(0, RECT{0, 0, 40, 40});
  ASSERT_TRUE(open(sized, clip));
  RECT r;
  GetClientRect(sized, &r);
  EXPECT_EQ(r.right, 8);  // without ACS_CENTER the control takes the clip's size
  EXPECT_EQ(r.bottom, 8);
  EXPECT_EQ(pixel(sized, 0, 0), red);

  HWND centred = animation(ACS_CENTER | ACS_TRANSPARENT, RECT{50, 0, 90, 40});
  ASSERT_TRUE(open(centred, clip));
  GetClientRect(centred, &r);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(pixel(centred, 2, 2), RGB(255, 255, 255));  // the parent's brush around the frame
  EXPECT_EQ(pixel(centred, 16, 16), face);              // the clip's background in the parent's colour
  EXPECT_EQ(pixel(centred, 16, 20), green);
}

TEST_F(animate_test, damaged_or_missing_clips_are_refused_and_leave_the_control_closed) {
  HWND a = animation(ACS_CENTER | ACS_AUTOPLAY);
  const std::string good = solid_clip(rgb);
  std::string cut = good.substr(0, good.size() - 5);
  struct case_t {
    const char* what;
    LPARAM name;
  };
  const std::string damaged = file("cut.avi", cut), missing = kit.folder() + "/none.avi";
  const std::string text = file("text.avi", "RIFF");
  const case_t cases[] = {
      {"truncated", reinterpret_cast<LPARAM>(damaged.c_str())},
      {"not a clip", reinterpret_cast<LPARAM>(text.c_str())},
      {"missing", reinterpret_cast<LPARAM>(missing.c_str())},
      {"a resource number", 101},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(open(a, file("rgb.avi", good))) << c.what;
    EXPECT_EQ(pixel(a, 20, 20), red) << c.what;
    EXPECT_FALSE(SendMessageA(a, ACM_OPENA, 0, c.name)) << c.what;
    EXPECT_EQ(pixel(a, 20, 20), RGB(255, 255, 255)) << c.what;
    EXPECT_FALSE(play(a, 1, 0, 0)) << c.what;
  }
  ASSERT_TRUE(open(a, file("rgb.avi", good)));
  EXPECT_TRUE(SendMessageA(a, ACM_OPENA, 0, 0));  // closes
  EXPECT_EQ(pixel(a, 20, 20), RGB(255, 255, 255));
  kit.run_for(1000);  // the closed clip's timer is gone
}

// Two frames of a small clip of our own: a ball crossing a striped field, RLE8 delta frames, each
// drawn centred in the control exactly as its rows say, the rest in the parent's background.
TEST_F(animate_test, two_frames_of_a_clip_draw_pixel_for_pixel) {
  spec_t s;
  s.width = 32;
  s.height = 24;
  s.compression = 1;
  s.frame_us = 100000;
  s.palette = {0xF0F0F0, 0x3060C0, 0xE03020, 0x202020};
  std::vector<std::string> field;
  for (int y = 0; y < 24; ++y) field.push_back(std::string(32, static_cast<char>(y / 4 % 2)));
  auto with_ball = [&](int cx) {
    auto rows = field;
    for (int y = 8; y < 16; ++y)
      for (int x = cx - 4; x < cx + 4; ++x)
        if ((x - cx) * (x - cx) + (y - 12) * (y - 12) < 16) rows[y][x] = (x == cx - 4 || y == 8) ? 3 : 2;
    return rows;
  };
  const std::vector<std::string> frames[] = {with_ball(8), with_ball(16)};
  s.frames = {rle8(frames[0]), rle8(frames[1])};
  HWND a = animation(ACS_CENTER | ACS_AUTOPLAY, RECT{10, 10, 110, 70});
  ASSERT_TRUE(open(a, file("ball.avi", build(s))));
  const POINT origin{(100 - 32) / 2, (60 - 24) / 2};  // the clip centred in the 100 x 60 control
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    kit.pump_until_idle();
    HDC dc = GetDC(a);
    int wrong = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        const int cx = x - origin.x, cy = y - origin.y;
        const bool in_clip = cx >= 0 && cy >= 0 && cx < 32 && cy < 24;
        const std::uint32_t rgb = in_clip ? s.palette[static_cast<std::size_t>(frames[n][cy][cx])] : 0xFFFFFF;
        const COLORREF expected = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
        if (GetPixel(dc, x, y) != expected && ++wrong <= 5)
          ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << GetPixel(dc, x, y) << ", not " << expected;
      }
    ReleaseDC(a, dc);
    EXPECT_EQ(wrong, 0);
    kit.run_for(100);
  }
}

}  // namespace
