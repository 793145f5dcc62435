// The wire record's text and the triple buffer between the receive and GUI threads.
#include "quorin/lock_free_shared_buffer.h"
#include "quorin/vexa_kiosk_ipc/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace kipc = quorin::vexa_kiosk_ipc;

TEST(kiosk_message, codes_read_as_four_letters_and_text_stops_at_zero_or_260) {
  // memcmp looks at the bytes as they lie in memory, so this fixes the byte order of the code as
  // well as its value.
  EXPECT_EQ(std::memcmp(&kipc::code_load, "LOAD", 4), 0);
  EXPECT_EQ(std::memcmp(&kipc::code_ping, "PING", 4), 0);
  EXPECT_EQ(std::memcmp(&kipc::code_disconnect, "DISC", 4), 0);

  struct row_t {
    std::string sent;
    std::string name;
  };
  const row_t rows[] = {
      {"", ""},
      {"demo.qpa", "demo.qpa"},
      {std::string("ab\0cd", 5), "ab"},
      {std::string(260, 'n'), std::string(260, 'n')},   // no terminator: never read beyond the field
      {std::string(300, 'n'), std::string(260, 'n')},
  };
  for (const row_t& row : rows) EXPECT_EQ(kipc::make_message(kipc::code_load, row.sent).project_name(), row.name);

  EXPECT_FALSE(kipc::has_control_characters("C:\\Projects\\Hall A.qpa"));
  EXPECT_TRUE(kipc::has_control_characters("a\nb"));
  EXPECT_TRUE(kipc::has_control_characters("\x1b[2J"));
}

using name_t = std::array<char, 260>;
using buffer_t = quorin::lock_free_shared_buffer_T<name_t>;

// The array starts zeroed, so text shorter than 260 bytes ends in a zero, which the EXPECT_STREQ
// calls below need.
name_t name_of(const char* text) {
  name_t n{};
  std::memcpy(n.data(), text, std::min(std::strlen(text), n.size()));
  return n;
}

TEST(triple_buffer, the_writer_never_takes_the_readers_or_the_latest_slot) {
  // Rows are the reader's slot 0 to 3, columns the latest slot 1 to 3. Reader 3 with latest 1
  // leaves only slot 2; when both are 2, slots 1 and 3 are free and 3 is expected.
  const std::uint32_t expected[4][3] = {{2, 3, 1}, {2, 3, 2}, {3, 3, 1}, {2, 1, 1}};
  for (std::uint32_t reader = 0; reader < 4; ++reader)
    for (std::uint32_t latest = 1; latest <= 3; ++latest) {
      const std::uint32_t n = buffer_t::next_slot(reader, latest);
      EXPECT_EQ(n, expected[reader][latest - 1]) << reader << "," << latest;
      EXPECT_NE(n, reader);
      EXPECT_NE(n, latest);
    }
}

TEST(triple_buffer, reads_give_the_newest_complete_text) {
  buffer_t buffer;
  EXPECT_EQ(buffer.read()[0], '\0') << "the first read gives slot 1, empty";
  buffer.write(name_of("first"));
  buffer.write(name_of("second"));
  EXPECT_STREQ(buffer.read().data(), "second") << "two writes before a read: both readers see the newer";
  EXPECT_STREQ(buffer.read().data(), "second");
  buffer.write(name_of("third"));
  EXPECT_STREQ(buffer.read().data(), "third");
}

TEST(triple_buffer, a_concurrent_reader_never_sees_a_torn_or_older_text) {
  buffer_t buffer;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    name_t n;
    for (int i = 1; i <= 200000; ++i) {
      n.fill(static_cast<char>('a' + i % 26));
      n[0] = static_cast<char>(i & 0x7f);  // keeps a sequence visible in the first bytes
      // The whole counter goes into the bytes after the first, overwriting part of the fill; the
      // reader takes its sequence number from there.
      std::memcpy(n.data() + 1, &i, sizeof i);
      buffer.write(n);
    }
    done = true;
  });
  int last = 0;
  while (!done.load()) {
    const name_t n = buffer.read();
    int i = 0;
    std::memcpy(&i, n.data() + 1, sizeof i);
    // The writer counts from 1, so zero means the buffer still holds its empty first text.
    if (i == 0) continue;
    // Equal numbers are allowed, since the reader may get the same text several times between two
    // writes.
    ASSERT_GE(i, last) << "older text after a newer one";
    last = i;
    const char fill = static_cast<char>('a' + i % 26);
    // The fill must match the counter from the same copy: 27 gives 27 % 26 = 1, so 'b' in each
    // byte after the counter.
    for (std::size_t k = 1 + sizeof i; k < n.size(); ++k) ASSERT_EQ(n[k], fill) << "torn text";
  }
  writer.join();
  // The loop can end without having read the last write, so one more read after the join must give
  // it.
  int i = 0;
  const name_t final_name = buffer.read();
  std::memcpy(&i, final_name.data() + 1, sizeof i);
  EXPECT_EQ(i, 200000);
}
