// System cursors, program cursors from bundled art, and the current cursor.
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

#include <cstdint>
#include <vector>

namespace {

// A 2x2 32-bit cursor file with its hot spot at (1, 0).
std::vector<std::uint8_t> tiny_cursor() {
  std::vector<std::uint8_t> b;
  auto u16 = [&](unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
  u16(0); u16(2); u16(1);                        // reserved, cursor, one image
  b.push_back(2); b.push_back(2); b.push_back(0); b.push_back(0);
  u16(1); u16(0);                                // hot spot
  u32(40 + 16 + 8); u32(22);                     // image size and offset
  u32(40); u32(2); u32(4); u16(1); u16(32);      // header: 2 wide, 2 high twice (colour and mask)
  for (int i = 0; i < 6; ++i) u32(0);
  for (int i = 0; i < 4; ++i) u32(0xFF000000);   // black pixels
  for (int i = 0; i < 2; ++i) u32(0);            // mask rows, all opaque
  return b;
}

class cursor_test : public wnd_test::window_test {};

TEST_F(cursor_test, system_cursors_are_stable_handles_with_their_hot_spots) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  EXPECT_EQ(plat::cursor::system_id(wait), 32514u);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(wait, &info));
  EXPECT_EQ(info.xHotspot, 16u);
  // an id that is no system cursor, and a system id asked of a module, are not found
  EXPECT_EQ(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(std::uintptr_t{1})), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000}), IDC_ARROW), nullptr);
}

TEST_F(cursor_test, program_cursors_load_by_name_from_registered_art) {
  EXPECT_EQ(LoadCursorA(nullptr, "WIRE"), nullptr);
  auto art = tiny_cursor();
  ASSERT_TRUE(plat::cursor::register_art("WIRE", art.data(), art.size()));
  HCURSOR wire = LoadCursorA(nullptr, "wire");
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, "WIRE"), wire);
  EXPECT_EQ(plat::cursor::system_id(wire), 0u);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(wire, &info));
  EXPECT_EQ(info.xHotspot, 1u);
  EXPECT_EQ(info.yHotspot, 0u);
  // bytes that hold no cursor are refused and the name keeps its art
  const char junk[] = "not a cursor";
  EXPECT_FALSE(plat::cursor::register_art("WIRE", junk, sizeof junk));
  EXPECT_EQ(LoadCursorA(nullptr, "WIRE"), wire);
}

TEST_F(cursor_test, set_cursor_returns_the_previous_one_for_restoring) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  SetCursor(arrow);
  HCURSOR old = SetCursor(wait);
  EXPECT_EQ(old, arrow);
  EXPECT_EQ(GetCursor(), wait);
  SetCursor(old);
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(SetCursor(nullptr), arrow);  // hidden
  EXPECT_EQ(GetCursor(), nullptr);
}

}  // namespace
