// Enhanced metafiles on the clipboard: copied in one process, replayed in another.
#include "../src/clipboard_emf.h"
#include "gdi_test_support.h"

#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/gdi.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

using gdi_test::canvas_t;

namespace {

constexpr const char* child_variable = "OX_CLIPBOARD_EMF_CHILD";
constexpr COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), white = RGB(255, 255, 255);

// A page picture framed at pixels (10, 20)-(210, 120): a red rectangle, a blue bitmap copied in,
// and a line of text.
HENHMETAFILE record_page() {
  const RECT frame{265, 529, 5556, 3175};  // hundredths of a millimetre
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, &frame, "page\0\0");
  if (!rec) return nullptr;
  HBRUSH brush = CreateSolidBrush(red);
  const RECT box{30, 40, 80, 70};
  FillRect(rec, &box, brush);
  DeleteObject(brush);

  canvas_t tile(10, 10, blue);
  BitBlt(rec, 150, 30, 10, 10, tile.dc(), 0, 0, SRCCOPY);

  SetBkMode(rec, TRANSPARENT);
  TextOutA(rec, 100, 50, "Page 1", 6);
  return CloseEnhMetaFile(rec);
}

int dark_pixels(const canvas_t& c, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const COLORREF p = c.at(x, y);
      n += GetRValue(p) < 128 && GetGValue(p) < 128 && GetBValue(p) < 128;
    }
  return n;
}

// The checks both processes make on the page played at its own size (200 x 100).
void expect_page(HENHMETAFILE emf) {
  ASSERT_NE(emf, nullptr);
  EXPECT_EQ(GetObjectType(emf), OBJ_ENHMETAFILE);
  canvas_t c(200, 100);
  const RECT into{0, 0, 200, 100};
  ASSERT_TRUE(PlayEnhMetaFile(c.dc(), emf, &into));
  EXPECT_EQ(c.at(20, 20), red);  // the frame's top-left is the picture's (0, 0)
  EXPECT_EQ(c.at(69, 49), red);
  EXPECT_EQ(c.at(70, 50), white);
  EXPECT_EQ(c.at(145, 15), blue);
  EXPECT_EQ(c.at(5, 5), white);
  EXPECT_GT(dark_pixels(c, 90, 25, 199, 60), 20);  // the text
}

std::string stored_page() {
  HENHMETAFILE emf = record_page();
  std::string bytes;
  EXPECT_TRUE(plat::gdi::metafile_to_bytes(emf, bytes));
  DeleteEnhMetaFile(emf);
  return bytes;
}

TEST(clipboard_emf, a_copied_page_is_read_by_another_process_of_the_user) {
  plat::testkit::session_t session;  // isolates the runtime folder; the child inherits it
  HENHMETAFILE emf = record_page();
  ASSERT_NE(emf, nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(CF_ENHMETAFILE, emf), emf);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetObjectType(emf), 0u);  // the clipboard released the handle once stored
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));

  const std::string command = std::string(child_variable) + "=1 '" +
                              std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' --gtest_brief=1 --gtest_also_run_disabled_tests"
                              " --gtest_filter=clipboard_emf.DISABLED_child_reads_the_page";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child process did not read the page back";

  // Here too, read from the store and played at twice the size: bounds kept, picture scaled.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HENHMETAFILE back = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  expect_page(back);
  canvas_t twice(400, 200);
  const RECT into{0, 0, 400, 200};
  ASSERT_TRUE(PlayEnhMetaFile(twice.dc(), back, &into));
  EXPECT_EQ(twice.at(41, 41), red);
  EXPECT_EQ(twice.at(139, 99), red);
  EXPECT_EQ(twice.at(141, 101), white);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetObjectType(back), 0u);  // the clipboard's handle goes with its data
  ASSERT_TRUE(CloseClipboard());
}

// Runs only as the child process of the test above: disabled, so that the suite's own run neither
// runs nor skips it.
TEST(clipboard_emf, DISABLED_child_reads_the_page) {
  if (!std::getenv(child_variable)) GTEST_SKIP() << "runs as a child process";
  ASSERT_TRUE(OpenClipboard(nullptr));
  expect_page(static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE)));
  ASSERT_TRUE(CloseClipboard());
}

// As the page copy makes it: no frame given, so the picture is what was drawn.
TEST(clipboard_emf, a_picture_without_a_frame_is_bounded_by_its_drawing_on_both_sides) {
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  HBRUSH brush = CreateSolidBrush(red);
  const RECT box{300, 200, 340, 230};
  FillRect(rec, &box, brush);
  DeleteObject(brush);
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  std::string bytes;
  ASSERT_TRUE(plat::gdi::metafile_to_bytes(emf, bytes));
  HENHMETAFILE back = plat::gdi::metafile_from_bytes(bytes);
  for (HENHMETAFILE picture : {emf, back}) {
    ASSERT_NE(picture, nullptr);
    canvas_t c(40, 30);
    const RECT into{0, 0, 40, 30};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc(), picture, &into));
    EXPECT_EQ(c.count(red), 40 * 30);  // the box fills the whole picture
    DeleteEnhMetaFile(picture);
  }

  // Far from the origin, as a large page draws.
  rec = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  brush = CreateSolidBrush(red);
  const RECT far_box{20000, 9000, 20040, 9030};
  FillRect(rec, &far_box, brush);
  DeleteObject(brush);
  HENHMETAFILE far = CloseEnhMetaFile(rec);
  {
    canvas_t c(40, 30);
    const RECT into{0, 0, 40, 30};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc(), far, &into));
    EXPECT_EQ(c.count(red), 40 * 30);
    DeleteEnhMetaFile(far);
  }

  // Nothing drawn: a one-pixel picture, still stored and read back.
  HENHMETAFILE empty = CloseEnhMetaFile(CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(plat::gdi::metafile_to_bytes(empty, bytes));
  DeleteEnhMetaFile(empty);
  HENHMETAFILE empty_back = plat::gdi::metafile_from_bytes(bytes);
  EXPECT_NE(empty_back, nullptr);
  DeleteEnhMetaFile(empty_back);
}

TEST(clipboard_emf, damaged_or_oversized_stored_forms_are_refused) {
  const std::string good = stored_page();
  ASSERT_GT(good.size(), 40u);
  {
    HENHMETAFILE back = plat::gdi::metafile_from_bytes(good);
    expect_page(back);
    DeleteEnhMetaFile(back);
  }
  auto with = [&](std::string bytes, std::size_t at, std::uint32_t value, bool big_endian = false) {
    char four[4];
    for (int i = 0; i < 4; ++i) four[i] = static_cast<char>(value >> (8 * (big_endian ? 3 - i : i)));
    return bytes.replace(at, 4, four, 4);
  };
  const std::uint32_t width = 400, height = 200;  // the page's 200 x 100 pixels, stored twice as fine
  ASSERT_EQ(good.substr(24, 8), with(with(std::string(8, '\0'), 0, width), 4, height));
  const std::size_t ihdr = 40 + 16;  // the PNG's width, then height, big-endian
  const std::string huge = with(with(with(with(good, 24, 65535), 28, 65535), ihdr, 65535, true), ihdr + 4, 65535, true);
  struct case_t {
    const char* name;
    std::string bytes;
  };
  const case_t cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 40)},
      {"cut in the picture", good.substr(0, good.size() / 2)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"a byte too many", good + "x"},
      {"other magic", with(good, 0, 0x4F58454Eu)},
      {"the earlier version", good.substr(0, 5) + '\x01' + good.substr(6)},
      {"empty bounds", with(good, 16, 10)},  // right = left
      {"bounds out of range", with(good, 8, 0x80000000u)},
      {"size unlike the picture's", with(good, 24, width + 1)},
      {"picture's size unlike ours", with(good, ihdr, width - 1, true)},
      {"too large to decode", huge},
      {"a picture byte changed", with(good, good.size() - 20, 0x5A5A5A5Au)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::gdi::metafile_from_bytes(c.bytes), nullptr);
  }
}

TEST(clipboard_emf, a_stored_script_is_never_run) {
  // The earlier form carried a cairo script that the reader played: one that writes a file.
  char pattern[] = "/tmp/clipboard_emf_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string planted = dir + "/written.png";
  const std::string script = "%!CairoScript\n<< /width 2 /height 2 /content //COLOR_ALPHA >> image (" + planted +
                             ") write-to-png\n";
  std::string bytes = "OXEMF\x01\r\n";
  for (std::int32_t v : {0, 0, 2, 2, 0, 0}) bytes.append(reinterpret_cast<const char*>(&v), 4);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char ch : script) hash = (hash ^ ch) * 0x100000001b3ull;
  for (std::uint64_t v : {static_cast<std::uint64_t>(script.size()), hash})
    bytes.append(reinterpret_cast<const char*>(&v), 8);
  bytes += script;
  EXPECT_EQ(plat::gdi::metafile_from_bytes(bytes), nullptr);
  EXPECT_FALSE(std::filesystem::exists(planted));
  // Nor in the current envelope, where the picture must be a PNG.
  std::string current = stored_page().substr(0, 32);
  const std::uint64_t length = script.size();
  current.append(reinterpret_cast<const char*>(&length), 8);
  EXPECT_EQ(plat::gdi::metafile_from_bytes(current + script), nullptr);
  EXPECT_FALSE(std::filesystem::exists(planted));
  std::filesystem::remove_all(dir);
}

TEST(clipboard_emf, a_picture_larger_than_the_limits_is_stored_smaller) {
  // 9000 x 300 pixels: stored no wider than the side limit, and played back whole.
  const RECT frame{0, 0, 238125, 7938};  // hundredths of a millimetre
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
  HBRUSH brush = CreateSolidBrush(red);
  const RECT box{0, 0, 9000, 300};
  FillRect(rec, &box, brush);
  DeleteObject(brush);
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  std::string bytes;
  ASSERT_TRUE(plat::gdi::metafile_to_bytes(emf, bytes));
  DeleteEnhMetaFile(emf);
  std::uint32_t width = 0, height = 0;
  std::memcpy(&width, bytes.data() + 24, 4);
  std::memcpy(&height, bytes.data() + 28, 4);
  EXPECT_EQ(width, plat::gdi::max_image_side);
  EXPECT_NEAR(static_cast<double>(width) / height, 30.0, 0.2);
  HENHMETAFILE back = plat::gdi::metafile_from_bytes(bytes);
  ASSERT_NE(back, nullptr);
  canvas_t c(90, 3);
  const RECT into{0, 0, 90, 3};
  ASSERT_TRUE(PlayEnhMetaFile(c.dc(), back, &into));
  EXPECT_EQ(c.count(red), 90 * 3);
  DeleteEnhMetaFile(back);
}

TEST(clipboard_emf, a_handle_that_is_no_metafile_is_not_stored) {
  std::string none;
  EXPECT_FALSE(plat::gdi::metafile_to_bytes(nullptr, none));
  HBRUSH not_a_metafile = CreateSolidBrush(red);
  EXPECT_FALSE(plat::gdi::metafile_to_bytes(reinterpret_cast<HENHMETAFILE>(not_a_metafile), none));
  DeleteObject(not_a_metafile);
}

}  // namespace
