// The compiler's file owner: its exact failure texts, and where writes land.
#include "ox/exception.h"
#include "ox/pdd/file.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Drives ox::pdd::file_t against real files in a temporary folder named after the process id, so
// test processes running side by side do not share it. One test runs failing operations and
// compares the exception texts; the other writes, has the file closed and reads the bytes back to
// see where they landed.
class file_test : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("pdd_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string path(const char* name) const { return (root / name).string(); }
  static std::string bytes(const std::string& p) { return plat::testkit::read_file(p); }

  std::filesystem::path root;
};

TEST_F(file_test, failures_throw_the_exact_texts) {
  const struct {
    const char* what;
    std::function<void(ox::pdd::file_t&)> run;
    const char* text;
  } cases[] = {
      {"missing folder", [&](ox::pdd::file_t& f) { f.open(path("none/x.txt"), "w"); }, "error opening file"},
      {"missing file read", [&](ox::pdd::file_t& f) { f.open(path("none.txt"), "r"); }, "error opening file"},
      {"write unopened", [](ox::pdd::file_t& f) { f.write("a", 1); }, "file not open"},
      {"write at an offset unopened", [](ox::pdd::file_t& f) { f.write("a", 1, 0); }, "file not open"},
      {"negative offset",
       [&](ox::pdd::file_t& f) {
         // Opened first so that the offset is what fails, not the missing file. An offset of -1 is
         // accepted as the current position, so -2 is the nearest refused value.
         f.open(path("seek.bin"), "wb");
         f.write("a", 1, -2);
       },
       "position operation failed"},
  };
  for (const auto& c : cases) {
    // A new object per row keeps one failure from affecting the next.
    ox::pdd::file_t file;
    try {
      c.run(file);
      ADD_FAILURE() << c.what << ": nothing thrown";
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), c.text) << c.what;
    }
  }
}

TEST_F(file_test, writes_append_or_land_at_the_offset_and_text_mode_ends_lines_with_cr_lf) {
  {
    ox::pdd::file_t file;
    file.open(path("a.bin"), "wb");
    file.write("abcdef", 6);
    file.write("XY", 2, 0);   // overwrites from the start
    file.write("gh", 2, -1);  // at the current position, right after "XY"
    file.write("Z", 1, 7);    // past the end: the gap reads as zero
  }  // closed by its owner
  // The steps give abcdef, XYcdef, XYghef, then Z at offset 7 with a zero at 6. The length 8 is
  // passed because the literal would otherwise end at that zero.
  EXPECT_EQ(bytes(path("a.bin")), std::string("XYghef\0Z", 8));

  ox::pdd::file_t text;
  text.open(path("report.xml"), "w");
  text.write("<a>\n</a>\n", 9);
  text.open(path("other.txt"), "w");  // closes the first
  EXPECT_EQ(bytes(path("report.xml")), "<a>\r\n</a>\r\n");
  text.close();
  EXPECT_FALSE(text.is_open());
}

}  // namespace
