/*
 * Checks the small utilities against exact results: the checksum register, argument maps,
 * stopwatch, clipboard, text files, path search and console output. Tests that touch files use a
 * fixture that makes a folder, points XDG_RUNTIME_DIR at it, and undoes both afterwards. Console
 * tests hand the console a pipe's write end and read the other end back, or pass -1 and collect
 * what reaches the debug sink. The clock source and the debug sink are shared by the whole
 * process, so the tests that replace them put something else in place before they end.
 */
#include "ox/args_map.h"
#include "ox/clipboard.h"
#include "ox/console.h"
#include "ox/crc32.h"
#include "ox/stopwatch.h"
#include "ox/text.h"
#include "ox/text_file.h"

#include "plat/debug.h"
#include "plat/time.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A private temporary folder, also used as the runtime folder.
class temp_folder_test : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test's name keep runs that happen side by side out of each other's
    // folder.
    folder_ = fs::temp_directory_path() /
              ("ox-foundation-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all);  // a runtime folder must be private
    env_.set("XDG_RUNTIME_DIR", folder_);
  }
  void TearDown() override {
    // The variable goes back first, so that it does not name a folder that is already gone.
    env_.restore();
    fs::remove_all(folder_);
  }
  plat::testkit::environment_t env_;
  std::string path(const char* name) const { return (folder_ / name).string(); }
  static std::string bytes_of(const std::string& file) { return plat::testkit::read_file(file); }
  static void write_bytes(const std::string& file, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so callers can read it back at once.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  fs::path folder_;
};

}  // namespace

TEST(crc32, register_without_final_complement) {
  ox::crc32_t crc;
  EXPECT_EQ(crc.value(), 0xFFFFFFFFu);
  // The usual published CRC-32 of these nine digits is 0xCBF43926; its complement is 0x340BC6D9,
  // because the register is returned as it stands.
  EXPECT_EQ(crc.update("123456789", 9), 0x340BC6D9u);

  ox::crc32_t text_crc;
  EXPECT_EQ(text_crc.update(std::string("abc")), 0x58A297AFu);  // the NUL is folded in
  ox::crc32_t c_text_crc;
  EXPECT_EQ(c_text_crc.update("abc"), 0x58A297AFu);

  ox::crc32_t bytes;
  // Feeding single bytes must leave the same register as one call over the whole block, so data
  // can be split at will.
  for (char c : std::string("123456789")) bytes.update(static_cast<std::uint8_t>(c));
  EXPECT_EQ(bytes.value(), 0x340BC6D9u);
  bytes.set(0xFFFFFFFFu);
  EXPECT_EQ(bytes.update("123456789", 9), 0x340BC6D9u);
}

TEST(args_map, words_values_and_quotes) {
  // The second a is dropped, so the first value of a name wins. Words without a name are numbered
  // among themselves: c becomes anon_0 and the quoted "q r" anon_1, whatever stands between them.
  ox::args_map_t args("a=1 b=\"x y\" c a=2 \"q r\"");
  EXPECT_EQ(args, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x y"}, {"anon_0", "c"}, {"anon_1", "q r"}}));
  EXPECT_EQ(args.value("b"), "x y");
  // A missing name reads as empty text, just like a name given without a value; has() tells the
  // two apart.
  EXPECT_EQ(args.value("missing"), "");
  EXPECT_FALSE(args.has("missing"));
}

// A word with an unclosed quote or with nothing before its equals sign is left out, while a name
// with nothing after the sign is kept with empty text. A closing quote ends the word even without
// a space, so a="1"b gives a and a separate b.
TEST(args_map, edge_cases) {
  struct case_t {
    const char* text;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"a=\"x", {}},
      {"", {}},
      {"   ", {}},
      {"/personality=big tail", {{"/personality", "big"}, {"anon_0", "tail"}}},
      {"=v k=w", {{"k", "w"}}},
      {"\"open", {}},
      {"x=\"\" y=", {{"x", ""}, {"y", ""}}},
      {"a=\"1\"b c", {{"a", "1"}, {"anon_0", "b"}, {"anon_1", "c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::args_map_t(c.text), c.expected) << c.text;
}

TEST(args_map, process_command_line_skips_program_name) {
  std::string line = ox::args_map_t::process_command_line();
  EXPECT_FALSE(line.empty());
  ox::args_map_t args;  // the test program is started without name=value words of its own
  // The second prefix allows for the test runner's own switches, such as --gtest_filter=name,
  // which have the name=value form.
  for (const auto& [name, value] : args) EXPECT_TRUE(name.starts_with("anon_") || name.starts_with("--")) << name;
}

namespace {
ULONGLONG fake_ns = 0;
ULONGLONG fake_clock() { return fake_ns; }
}  // namespace

TEST(stopwatch, elapsed_and_timeout_on_the_counter) {
  // The fake clock has to be in place before the watch and the timeout are built, since both
  // measure from their construction.
  plat::set_clock_source(fake_clock);
  fake_ns = 1'000'000'000;
  ox::stopwatch_t watch;
  ox::timeout_t timeout(100.0);
  EXPECT_DOUBLE_EQ(ox::stopwatch_t::counts_per_ms(), 1'000'000.0);
  // At 1,000,000 counts per millisecond this is 40 ms, which leaves 60 of the timeout's 100.
  fake_ns += 40'000'000;
  EXPECT_DOUBLE_EQ(watch.elapsed_ms(), 40.0);
  EXPECT_DOUBLE_EQ(watch.elapsed_seconds(), 0.04);
  // The limit is inclusive: exactly 40 ms counts as elapsed.
  EXPECT_TRUE(watch.has_elapsed(40.0));
  EXPECT_FALSE(watch.has_elapsed(40.5));
  EXPECT_DOUBLE_EQ(timeout.remaining_ms(), 60.0);
  // A copy carries its own starting point, so restarting the original does not touch it.
  ox::stopwatch_t copy = watch;
  watch.restart();
  EXPECT_DOUBLE_EQ(watch.elapsed_ms(), 0.0);
  EXPECT_DOUBLE_EQ(copy.elapsed_ms(), 40.0);
  // Now 140 ms have passed since the timeout began; what remains stops at zero and does not become
  // -40.
  fake_ns += 100'000'000;
  EXPECT_DOUBLE_EQ(timeout.remaining_ms(), 0.0);
  EXPECT_TRUE(timeout.has_expired());
  plat::set_clock_source(nullptr);
}

TEST_F(temp_folder_test, clipboard_text_round_trip) {
  std::string text = "before";
  // A failed read must leave the caller's string as it was.
  EXPECT_FALSE(ox::get_clipboard_text(text));
  EXPECT_EQ(text, "before");
  ASSERT_TRUE(ox::set_clipboard_text("line 1\r\nline 2"));
  ASSERT_TRUE(ox::get_clipboard_text(text));
  EXPECT_EQ(text, "line 1\r\nline 2");
}

TEST_F(temp_folder_test, text_file_round_trip_keeps_bytes) {
  for (const std::string& bytes : {std::string("a\r\nb\r\n"), std::string("a\r\nb"), std::string(""),
                                   std::string("lone\rcr\r\n")}) {
    const std::string file = path("t.txt");
    write_bytes(file, bytes);
    // Reading appends to the string. The five-character prefix proves it and is cut off again
    // before writing.
    std::string text = "kept:";
    ASSERT_TRUE(ox::read_text_file(file, text));
    ASSERT_TRUE(text.starts_with("kept:"));
    ASSERT_TRUE(ox::write_text_file(file, text.substr(5)));
    EXPECT_EQ(bytes_of(file), bytes);
  }
}

TEST_F(temp_folder_test, text_files_lf_missing_and_tokens) {
  const std::string file = path("lf.txt");
  write_bytes(file, "x\ny");
  std::string text;
  ASSERT_TRUE(ox::read_text_file(file, text));
  EXPECT_EQ(text, "x\ny");
  ASSERT_TRUE(ox::write_text_file(file, text));
  EXPECT_EQ(bytes_of(file), "x\r\ny");  // written as a text-mode file writes it

  EXPECT_FALSE(ox::read_text_file(path("missing.txt"), text));
  EXPECT_FALSE(ox::write_text_file(path("no/such/folder/f.txt"), "x"));
  // The one entry is lf.txt, so the failed write left nothing behind. This count has to come
  // before out.txt is created.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);  // no leftovers

  ox::tokens_t lines;
  write_bytes(file, "one\r\n\r\ntwo words\r\n");
  ASSERT_TRUE(lines.load_file(file));
  // The blank line yields no token, and saving therefore does not bring it back; the space inside
  // "two words" does not split it.
  EXPECT_EQ(lines.tokens(), (std::vector<std::string>{"one", "two words"}));
  EXPECT_EQ(lines.file_name(), file);
  ASSERT_TRUE(lines.save_file(path("out.txt")));
  EXPECT_EQ(bytes_of(path("out.txt")), "one\r\ntwo words\r\n");
  // A failed load also discards the two tokens held from before.
  EXPECT_FALSE(lines.load_file(path("missing.txt")));
  EXPECT_EQ(lines.count(), 0u);
}

TEST_F(temp_folder_test, find_on_path_takes_first_readable) {
  fs::create_directories(folder_ / "a");
  fs::create_directories(folder_ / "b");
  write_bytes(path("b/tool"), "x");
  std::string found = "unchanged";
  EXPECT_TRUE(ox::find_on_path("tool", {path("a") + "/", path("b") + "/"}, found));
  EXPECT_EQ(found, path("b") + "/tool");
  found = "unchanged";
  EXPECT_FALSE(ox::find_on_path("none", {path("a") + "/", path("b") + "/"}, found));
  EXPECT_EQ(found, "unchanged");
}

namespace {

// Captures what a console buffer sends to a pipe, one read per send.
struct pipe_t {
  int fds[2];
  pipe_t() { EXPECT_EQ(::pipe(fds), 0); }
  ~pipe_t() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  // The write end must be closed before reading, or read() would wait for more data instead of
  // returning 0. The -1 keeps the destructor from closing the descriptor twice.
  std::string drain() {
    ::close(fds[1]);
    fds[1] = -1;
    std::string all;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }
};

}  // namespace

TEST(console, writes_to_its_output_when_open) {
  pipe_t pipe;
  {
    ox::console_t out(pipe.fds[1]);
    out << "value " << 42 << std::endl;
    out << "rest";
  }  // destruction sends what is still collected
  EXPECT_EQ(pipe.drain(), "value 42\nrest");
}

// The kiosk's worker and the control link's polling threads log while the program's thread does.
TEST(console, threads_writing_at_once_lose_and_repeat_nothing) {
  // Together the writers send 8 * 400 lines of 21 bytes, 67,200 in all, which is more than the
  // 65,536 a Linux pipe holds by default.
  constexpr int threads = 8, lines = 400;
  pipe_t pipe;
  std::thread reader;
  std::string all;
  {
    ox::console_t out(pipe.fds[1]);
    reader = std::thread([&] {  // the pipe would fill before the writers are done
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
      writers.emplace_back([&out, t] {
        const std::string line = "thread " + std::to_string(t) + " says a line\n";
        for (int k = 0; k < lines; ++k) out << line;
        out << std::flush;
      });
    // The writers use the console by reference, so they must end before the block destroys it.
    // Closing the write end afterwards lets the reader finish, and joining the reader makes the
    // collected text complete.
    for (auto& w : writers) w.join();
  }
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  std::map<std::string, int> seen;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) ++seen[line];
  // A torn or mixed line would show up as an additional key, a lost or repeated one as a count
  // other than 400.
  ASSERT_EQ(seen.size(), std::size_t(threads)) << "lines broken or mixed";
  for (const auto& [line, count] : seen) EXPECT_EQ(count, lines) << line;
}

TEST(console, debugger_output_in_pieces_of_80) {
  std::vector<std::string> messages;
  auto previous = plat::set_debug_sink([&](const char* text) { messages.emplace_back(text); });
  {
    ox::console_t out(-1);  // a process without standard output
    out << "abc" << std::flush;
    ASSERT_EQ(messages, (std::vector<std::string>{"abc"}));
    messages.clear();
    out << std::string(100, 'x') << std::flush;
    // The area holds 80 characters. The 81st finds it full and goes out alone, and the flush sends
    // the remaining 19.
    EXPECT_EQ(messages, (std::vector<std::string>{std::string(80, 'x'), "x", std::string(19, 'x')}));
    messages.clear();
    out << std::flush;  // an empty area still makes one (empty) call
    EXPECT_EQ(messages, std::vector<std::string>{""});
  }
  plat::set_debug_sink(previous);
}

namespace {

// Runs during static initialisation, before main and, since the test's objects are linked ahead
// of the library, before the library's own initialisers unless the console is set up first.
const bool console_usable_before_main = [] {
  if (!ox::console.rdbuf()) return false;
  ox::console << "";
  return ox::console.good();
}();

}  // namespace

TEST(console, global_console_exists_before_main) { EXPECT_TRUE(console_usable_before_main); }
