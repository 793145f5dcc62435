// Clipboard formats beside text: handles converted to stored bytes and back.
#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/testkit_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A stand-in handle format: the handle is a heap string; "bad" cannot be stored and stored bytes
// starting with '!' do not read back.
constexpr UINT CF_SAMPLE = 0x0301;
// Counts the handles the clipboard has let go of, which lets the tests follow who owns a handle at
// each step.
int released = 0;

// The caller owns the new string until SetClipboardData accepts it; after a refusal the test has
// to delete it.
HANDLE sample(const char* text) { return new std::string(text); }
const std::string& text_of(HANDLE h) { return *static_cast<std::string*>(h); }

class clipboard_formats_test : public ::testing::Test {
protected:
  // The converter is registered once and serves all tests of the suite, while SetUp resets the
  // release count for each.
  static void SetUpTestSuite() {
    plat::clipboard::register_converter(
        CF_SAMPLE, {[](HANDLE h, std::string& bytes) {
                      if (text_of(h) == "bad") return false;
                      // The prefix makes stored bytes differ from the handle's text, so a round
                      // trip passes only if both conversions ran: "picture" is stored as
                      // "S:picture".
                      bytes = "S:" + text_of(h);
                      return true;
                    },
                    [](const std::string& bytes) -> HANDLE {
                      // Searching backwards from position 0 can match only at the start, so this
                      // is a prefix test. Bytes without the prefix give null, which means
                      // unreadable.
                      if (bytes.rfind("S:", 0) != 0) return nullptr;
                      return new std::string(bytes.substr(2));
                    },
                    [](HANDLE h) {
                      ++released;
                      delete static_cast<std::string*>(h);
                    }});
  }
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("plat-clipfmt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    env_.set("XDG_RUNTIME_DIR", folder_);
    released = 0;
  }
  void TearDown() override {
    env_.restore();
    std::filesystem::remove_all(folder_);
  }
  // Must be called with the clipboard open. The size includes the NUL, and the block is not freed
  // here because an accepted one belongs to the clipboard.
  void put_text(const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
    ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
  }
  std::filesystem::path folder_;
  plat::testkit::environment_t env_;
};

TEST_F(clipboard_formats_test, a_converted_format_is_stored_beside_text_and_read_back_as_a_new_handle) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  put_text("words");
  HANDLE mine = sample("picture");
  EXPECT_EQ(SetClipboardData(CF_SAMPLE, mine), mine);
  EXPECT_EQ(released, 1);  // stored, so the clipboard let go of the handle
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_SAMPLE));

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE first = GetClipboardData(CF_SAMPLE);
  ASSERT_NE(first, nullptr);
  // The original handle was already released, so this text was rebuilt from the stored bytes.
  EXPECT_EQ(text_of(first), "picture");
  HANDLE second = GetClipboardData(CF_SAMPLE);  // the first is the clipboard's and goes
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(released, 2);
  EXPECT_STREQ(static_cast<const char*>(GetClipboardData(CF_TEXT)), "words");

  ASSERT_TRUE(EmptyClipboard());  // releases what was handed out and clears every format
  // One release came from storing, one from replacing the first handle read, and one from dropping
  // the second.
  EXPECT_EQ(released, 3);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_SAMPLE));
  EXPECT_EQ(GetClipboardData(CF_SAMPLE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(clipboard_formats_test, failures_keep_the_data_with_its_owner_and_report_why) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE bad = sample("bad");
  // The converter refuses this text, so nothing is stored and the handle must not be released.
  EXPECT_EQ(SetClipboardData(CF_SAMPLE, bad), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(released, 0);  // still the caller's
  delete static_cast<std::string*>(bad);

  HANDLE unknown = sample("x");
  EXPECT_EQ(SetClipboardData(0x0302, unknown), nullptr);  // no converter for it
  delete static_cast<std::string*>(unknown);
  // Windows lets a null handle promise data for later; here it is refused.
  EXPECT_EQ(SetClipboardData(CF_SAMPLE, nullptr), nullptr);

  // Bytes another process left that do not read back.
  std::ofstream(folder_ / "ox-clipboard-769.bin") << "garbage";
  // The format number appears in decimal in the file name, and 0x0301 is 769. Availability does
  // not depend on the content, so the format is reported present although reading it fails.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_SAMPLE));
  EXPECT_EQ(GetClipboardData(CF_SAMPLE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(clipboard_formats_test, emptying_clears_formats_this_process_does_not_know_and_nothing_else) {
  std::ofstream(folder_ / "ox-clipboard-4242.bin") << "from a process with another converter";
  std::ofstream(folder_ / "ox-clipboard-x.bin") << "not a format file";
  std::ofstream(folder_ / "ox-clipboard.txt.123") << "another process's text being written";
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard is emptied without this process having stored anything, so what disappears is
  // decided by file name alone.
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  // Only this name has a number between the prefix and ".bin". The other two resemble it but must
  // survive, one having a letter there and the other a different ending.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "ox-clipboard-4242.bin"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "ox-clipboard-x.bin"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "ox-clipboard.txt.123"));
}

}  // namespace
