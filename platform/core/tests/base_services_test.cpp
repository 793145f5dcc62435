/*
 * Tests the Windows-style base services through their public calls: message text, memory blocks,
 * text conversion, GUIDs, time, random numbers, debug output and the clipboard. Where the reason
 * for a failure is checked, GetLastError is read before another service call can replace it. Tests
 * that swap process-wide state, such as the clock source, the debug sink or XDG_RUNTIME_DIR, put
 * it back so that later tests do not inherit it.
 */
#include "plat/testkit_env.h"
#include "plat/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

TEST(format_message, system_text_in_allocated_buffer) {
  LPSTR text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer to fill
  // in, hence the cast and the size of 0. The caller then owns the text and frees it with
  // LocalFree.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, ERROR_ACCESS_DENIED, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, n), "Access is denied.\r\n");
  EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(format_message, unknown_code_and_small_buffer_fail) {
  char buffer[8];
  // Both failures return 0, so only the last error tells an unknown code from a buffer that is too
  // short.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 987654, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, buffer, sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(memory_blocks, sizes_zeroing_and_foreign_pointers) {
  // GHND includes GMEM_ZEROINIT, which is why the ten bytes must read 0 below.
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);

  // Not blocks: a freed block, a pointer at the start of a small heap object, a stack address.
  // Each is refused without reading memory in front of it.
  auto small = std::make_unique<char[]>(1);
  char on_stack[4] = {};
  for (void* foreign : {static_cast<void*>(block), static_cast<void*>(small.get()), static_cast<void*>(on_stack)}) {
    // Cleared for each pointer, so an error left by the previous round cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GlobalLock(foreign), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(foreign), 0u);
    EXPECT_EQ(GlobalFree(foreign), foreign);  // a second free is refused, not a double free
  }
}

TEST(text_conversion, utf8_to_utf16_and_back) {
  const char* text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a, e-acute, euro, an emoji
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  EXPECT_EQ(needed, 6);  // four characters, one of them a surrogate pair, and the NUL
  char16_t wide[6];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 6), 6);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], 0xE9);
  EXPECT_EQ(wide[2], 0x20AC);
  // The emoji is U+1F600. Less 0x10000 that is 0xF600: the upper ten bits, 0x3D, give 0xD83D and
  // the lower ten, 0x200, give 0xDE00.
  EXPECT_EQ(wide[3], 0xD83D);
  EXPECT_EQ(wide[4], 0xDE00);
  EXPECT_EQ(wide[5], 0);

  char back[16];
  // The characters take 1 + 2 + 3 + 4 bytes in UTF-8, and the NUL makes 11. It is counted because
  // a length of -1 means the input runs up to and including its terminator.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, sizeof back, nullptr, nullptr), 11);
  EXPECT_STREQ(back, text);
}

TEST(text_conversion, errors) {
  char16_t wide[4];
  // Without the NUL, explicit length: nothing is terminated.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 4), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcde", 5, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The same kind of bad input has two outcomes: with MB_ERR_INVALID_CHARS the call fails, without
  // it U+FFFD is written. In the truncated case below, the count of 3 is the letter plus two units
  // for the two leftover bytes.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xe2\x82", 3, wide, 4), 3);  // truncated sequence
  EXPECT_EQ(wide[1], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A high surrogate must be followed by a low one; here an ordinary letter follows, so strict
  // conversion has to fail.
  const char16_t lone[] = {0xD800, u'x'};
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// Each row converts the plain text "ab", so a failure can come only from the flags, the code page
// or the used-default pointer, not from the characters.
TEST(text_conversion, flags_and_default_characters_as_the_interface_takes_them) {
  const char16_t lone[] = {u'a', 0xDC00};
  BOOL used = TRUE;
  struct case_t {
    const char* what;
    bool widen;
    UINT code_page;
    DWORD flags;
    BOOL* used;
    DWORD error;  // ERROR_SUCCESS: converts
  } cases[] = {
      {"no flags", true, CP_UTF8, 0, nullptr, ERROR_SUCCESS},
      {"unknown flag", true, CP_UTF8, 0x100, nullptr, ERROR_INVALID_FLAGS},
      {"unknown flag, ANSI", true, CP_ACP, 0x100, nullptr, ERROR_INVALID_FLAGS},
      {"precomposed, UTF-8", true, CP_UTF8, MB_PRECOMPOSED, nullptr, ERROR_INVALID_FLAGS},
      {"precomposed, ANSI", true, CP_ACP, MB_PRECOMPOSED, nullptr, ERROR_SUCCESS},
      {"precomposed and composite", true, CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, nullptr, ERROR_INVALID_FLAGS},
      {"invalid input refused, UTF-8", true, CP_UTF8, MB_ERR_INVALID_CHARS, nullptr, ERROR_SUCCESS},
      {"narrowing, no flags", false, CP_UTF8, 0, nullptr, ERROR_SUCCESS},
      {"narrowing, unknown flag", false, CP_ACP, 0x1, nullptr, ERROR_INVALID_FLAGS},
      {"narrowing, composite check, UTF-8", false, CP_UTF8, WC_COMPOSITECHECK, nullptr, ERROR_INVALID_FLAGS},
      {"narrowing, no best fit, UTF-8", false, CP_UTF8, WC_NO_BEST_FIT_CHARS, nullptr, ERROR_INVALID_FLAGS},
      {"narrowing, no best fit, ANSI", false, CP_ACP, WC_NO_BEST_FIT_CHARS, nullptr, ERROR_SUCCESS},
      {"narrowing, used default, UTF-8", false, CP_UTF8, 0, &used, ERROR_INVALID_PARAMETER},
      {"narrowing, used default, ANSI", false, CP_ACP, 0, &used, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows that convert expect ERROR_SUCCESS afterwards, so the code left by an earlier failing
    // row must be cleared first.
    SetLastError(ERROR_SUCCESS);
    char16_t wide[8];
    char narrow[8];
    const int n = c.widen ? MultiByteToWideChar(c.code_page, c.flags, "ab", 2, wide, 8)
                          : WideCharToMultiByte(c.code_page, c.flags, u"ab", 2, narrow, 8, nullptr, c.used);
    // The length is given as 2, so no NUL is counted and success is exactly 2 units.
    EXPECT_EQ(n, c.error == ERROR_SUCCESS ? 2 : 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The ANSI code pages report the default character for what UTF-8 cannot carry.
  char narrow[8];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, 2, narrow, 8, "?", &used), 2);
  EXPECT_TRUE(used);
  EXPECT_EQ(std::string(narrow, 2), "a?");
}

TEST(guid, version_4_and_unique) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), 0);
    // The top four bits of Data3 carry the version and the top two bits of Data4[0] the variant,
    // binary 10. Masking with 0xC0 leaves 0x80 whatever the random low bits are.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    // The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding, so comparing raw bytes compares
    // the values.
    seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_NE(CoCreateGuid(nullptr), 0);
}

namespace {
// Stands still until a test changes it, which makes exact counter values predictable.
ULONGLONG fake_now = 0;
ULONGLONG fake_clock() { return fake_now; }
}  // namespace

TEST(time, counters_follow_the_clock_source) {
  LARGE_INTEGER frequency{}, a{}, b{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1'000'000'000);
  plat::set_clock_source(fake_clock);
  fake_now = 5'000'000'000ull;
  QueryPerformanceCounter(&a);
  EXPECT_EQ(GetTickCount(), 5000u);
  // 5,001,500,000 ns is 5001.5 ms. The tick count drops the half and reads 5001, while the
  // performance counter keeps the full difference.
  fake_now += 1'500'000;
  QueryPerformanceCounter(&b);
  EXPECT_EQ(b.QuadPart - a.QuadPart, 1'500'000);
  EXPECT_EQ(GetTickCount(), 5001u);
  // Null brings back the real clock. Its values are unpredictable, so only their order is checked,
  // and equal readings are allowed.
  plat::set_clock_source(nullptr);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_LE(a.QuadPart, b.QuadPart);
}

TEST(crt, windows_rand_sequence) {
  // The first values of the Windows generator after seeding with 1.
  std::thread([] {
    EXPECT_EQ(plat::win_rand(), 41);  // a new thread starts at seed 1
    EXPECT_EQ(plat::win_rand(), 18467);
    EXPECT_EQ(plat::win_rand(), 6334);
  }).join();
  plat::win_srand(1);
  EXPECT_EQ(plat::win_rand(), 41);
  plat::win_srand(12345);
  // The limits start at opposite ends, so the first draw replaces them as needed.
  int lowest = plat::win_rand_max, highest = 0;
  for (int i = 0; i < 10000; ++i) {
    int v = plat::win_rand();
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_GE(lowest, 0);
  EXPECT_LE(highest, 32767);
  // Guards against a generator stuck in a narrower range: 767 of the 32768 values lie above 32000,
  // so about 234 of 10000 even draws should. The fixed seed makes the outcome repeatable.
  EXPECT_GT(highest, 32000);
}

TEST(debug_output, sink_takes_the_text) {
  std::string seen;
  auto previous = plat::set_debug_sink([&](const char* text) { seen += text; });
  OutputDebugStringA("abc");
  OutputDebugStringA(nullptr);
  // Restored before the test returns, because the sink holds a reference to the local string.
  plat::set_debug_sink(previous);
  EXPECT_EQ(seen, "abc");
}

// Points the clipboard at a private folder through XDG_RUNTIME_DIR. The process id in the name
// keeps test processes running at the same time apart.
class clipboard_test : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("plat-clip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    // The runtime directory is meant to be accessible to its owner only, so the permissions are
    // set rather than left to the umask.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    env_.set("XDG_RUNTIME_DIR", folder_);
  }
  void TearDown() override {
    env_.restore();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  plat::testkit::environment_t env_;
};

TEST_F(clipboard_test, text_round_trip_and_open_rules) {
  HGLOBAL refused = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr);  // not open
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  // A refused block still belongs to the caller. The block accepted further down passes to the
  // clipboard, so it is not freed here.
  GlobalFree(refused);

  ASSERT_TRUE(OpenClipboard(nullptr));
  BOOL other_thread_opened = TRUE;
  // Opening is exclusive between threads, not just processes: the second thread is refused while
  // this one has the clipboard open.
  std::thread([&] { other_thread_opened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(other_thread_opened);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(block), "hello", 6);
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
  ASSERT_TRUE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "hello");
  EXPECT_TRUE(CloseClipboard());
  // The first close ended this thread's hold, so a second has nothing to close and reports
  // failure.
  EXPECT_FALSE(CloseClipboard());
}
