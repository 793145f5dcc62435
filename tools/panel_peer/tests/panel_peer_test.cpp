// The transfer's ring reader and image writer against panel_peer in a second process: both
// orders of opening, records and images both ways, and a peer that misbehaves.
#include "panels/image_transfer_buffer.h"
#include "panels/ring_buffer.h"
#include "peer_process.h"

#include "ox/crc32.h"
#include "ox/exception.h"
#include "plat/testkit_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using touch_ring_t = InterProcessLockFreeRingBufferReader_T<TessinTouchEventInfo_t>;
using message_ring_t = InterProcessLockFreeRingBufferReader_T<MobileDisplayMessageInfo_t>;
using touch_writer_t = tessin::ImageWriter_T<153600>;
using small_writer_t = mobile_display::ImageWriter_T<460800>;

using panels_test::peer_process_t;

// Gives the suite one temporary folder, shared by its tests and by the peers they start.
class panel_peer_test : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ox_panel_peer_test_XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the folder name is kept only
    // after the call has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    environment_.set("XDG_RUNTIME_DIR", folder_);  // handed down to the peers
  }
  static void TearDownTestSuite() {
    environment_.restore();
    std::error_code ignored;
    // The folder name is still empty when the setup failed, and then there is nothing to remove.
    // Errors while removing are dropped, so cleanup cannot fail the suite.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
  // The test's name becomes part of the object names, which keeps one test from finding the region
  // of another.
  static std::string uid() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  // A braced list is evaluated from left to right, so the three lines keep the order in which the
  // peer printed them.
  static std::vector<std::string> start_lines(peer_process_t& p) { return {p.line(), p.line(), p.line()}; }

  static std::string folder_;
  static plat::testkit::environment_t environment_;
};
std::string panel_peer_test::folder_;
plat::testkit::environment_t panel_peer_test::environment_;

// Sends an image of one byte value; the line the peer should print for it.
template <class Writer>
std::string send_image(Writer& writer, int expected_slot, std::int32_t sequence, std::int32_t page, unsigned char fill) {
  auto* slot = writer.acquire_slot();
  // The peer leaves a slot alone while this mark is set, so it goes up before the first byte
  // changes and comes down only after the sequence and page are in place.
  slot->descriptor.writing = 1;
  std::memset(slot->data, fill, sizeof slot->data);
  slot->descriptor.sequence = sequence;
  slot->descriptor.page_index = page;
  slot->descriptor.writing = 0;
  writer.publish();
  ox::crc32_t crc;
  // The checksum covers the whole data area, so one wrong byte in what the peer read changes the
  // expected line.
  crc.update(slot->data, sizeof slot->data);
  char line[96];
  std::snprintf(line, sizeof line, "image %d %d %d %08x", expected_slot, sequence, page, crc.value());
  return line;
}

// Every record that arrives within the time, popped as the handlers do (count, then pop).
template <class Ring, class Record>
std::vector<Record> drain(Ring& ring, std::size_t expected, int timeout_ms = 20000) {
  std::vector<Record> got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // On a timeout the result is shorter than expected, and callers check its size. It can also be
  // longer, because each counted batch is popped to its end.
  while (got.size() < expected && std::chrono::steady_clock::now() < until) {
    const int n = ring.count();
    // One of the 21 entries stays free, so a count above 20 cannot be right.
    EXPECT_LE(n, 20);
    for (int i = 0; i < n; ++i) {
      Record r{};
      ring.pop(r);
      got.push_back(r);
    }
    if (n == 0) usleep(1000);
  }
  return got;
}

TEST_F(panel_peer_test, the_peer_opens_first_and_the_transfer_finds_its_objects) {
  peer_process_t peer("tessin", 7, uid());
  EXPECT_THAT(start_lines(peer), testing::ElementsAre("ring TSN_Touch_7_" + uid() + "_sharedRegion created",
                                                      "buffer TSN_Image_7_" + uid() + "_shared_region created", "ready"));
  touch_ring_t ring("TSN_Touch_7_" + uid());
  touch_writer_t writer("TSN_Image_7_" + uid());

  peer.send("record 2 10 20");
  peer.send("record 3 11 21");
  peer.send("record 4 12 22");
  EXPECT_TRUE(peer.sync().empty());
  const auto records = drain<touch_ring_t, TessinTouchEventInfo_t>(ring, 3);
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].type, 2 + i);
    EXPECT_EQ(records[i].x, 10 + i);
    EXPECT_EQ(records[i].y, 20 + i);
  }

  {
    // The three images are expected in slots 2, 3 and 1, wrapping after the last slot. Reading the
    // peer's line before the next send makes sure each image was taken before another is
    // published.
    const std::string expected = send_image(writer, 2, 0, 4, 0x11);
    EXPECT_EQ(peer.line(), expected);
  }
  {
    const std::string expected = send_image(writer, 3, 1, 4, 0x22);
    EXPECT_EQ(peer.line(), expected);
  }
  {
    const std::string expected = send_image(writer, 1, 2, -1, 0x33);
    EXPECT_EQ(peer.line(), expected);
  }
}

TEST_F(panel_peer_test, the_transfer_opens_first_and_the_peer_uses_its_objects) {
  // Both objects are built before the peer starts, which is why its start lines must say
  // "existed".
  message_ring_t ring("MobileDisplay_Touch_3_" + uid());
  small_writer_t writer("MobileDisplay_Image_3_" + uid());
  peer_process_t peer("mobile_small", 3, uid());
  EXPECT_THAT(start_lines(peer),
              testing::ElementsAre("ring MobileDisplay_Touch_3_" + uid() + "_sharedRegion existed",
                                   "buffer MobileDisplay_Image_3_" + uid() + "_shared_region existed", "ready"));
  peer.send("record 7 1 2 99");
  EXPECT_TRUE(peer.sync().empty());
  const auto records = drain<message_ring_t, MobileDisplayMessageInfo_t>(ring, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, 7);
  // The fourth value of the command lands in this field, so the check covers the record beyond its
  // first three values.
  EXPECT_EQ(records[0].unused, 99);
  {
    const std::string expected = send_image(writer, 2, 0, 1, 0x5A);
    EXPECT_EQ(peer.line(), expected);
  }
}

TEST_F(panel_peer_test, a_peer_killed_mid_write_leaves_the_reader_sound_and_a_restart_reuses_the_region) {
  // The reader and writer live outside the inner block, so this process keeps the region open
  // while one peer dies and another starts.
  touch_ring_t ring("TSN_Touch_1_" + uid());
  touch_writer_t writer("TSN_Image_1_" + uid());
  {
    peer_process_t peer("tessin", 1, uid());
    start_lines(peer);
    peer.send("record 2 1 1");
    peer.send("record 4 1 1");
    peer.send("die 3 9 9");
    EXPECT_EQ(peer.line(), "dying");
    const int status = peer.wait();
    // The status must show death by SIGKILL; an ordinary exit with code 137 would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  // The two whole records took entries 0 and 1. The third was started in entry 2 without moving
  // the write index, so it is not counted.
  EXPECT_EQ(ring.count(), 2);
  const auto before = drain<touch_ring_t, TessinTouchEventInfo_t>(ring, 2);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[1].type, 4);
  EXPECT_EQ(ring.count(), 0);

  // An image published while no peer runs waits in slot R for the next one.
  const std::string waiting = send_image(writer, 2, 0, 0, 0x77);
  peer_process_t restarted("tessin", 1, uid());
  EXPECT_THAT(start_lines(restarted),
              testing::ElementsAre("ring TSN_Touch_1_" + uid() + "_sharedRegion existed",
                                   "buffer TSN_Image_1_" + uid() + "_shared_region existed", "ready"));
  EXPECT_EQ(restarted.line(), waiting);
  // The restarted peer finds write index 2 in the region and puts this record into the same entry
  // 2 that was left half written.
  restarted.send("record 6 5 6");
  EXPECT_TRUE(restarted.sync().empty());
  const auto after = drain<touch_ring_t, TessinTouchEventInfo_t>(ring, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].type, 6);
  // The entry the dead peer half wrote was overwritten in full.
  EXPECT_EQ(after[0].y, 6);
}

TEST_F(panel_peer_test, garbage_random_records_and_flooding_never_upset_the_reader) {
  touch_ring_t ring("TSN_Touch_2_" + uid());
  touch_writer_t writer("TSN_Image_2_" + uid());
  peer_process_t peer("tessin", 2, uid());
  start_lines(peer);
  TessinTouchEventInfo_t record{};

  for (const char* garbage : {"set capacity 1000", "set capacity -21", "set write_index 21", "set write_index -1"}) {
    peer.send(garbage);
    peer.sync();
    // With a bad capacity or write index the reader must report nothing waiting, and a pop made
    // anyway must throw instead of returning a record.
    EXPECT_EQ(ring.count(), 0) << garbage;
    EXPECT_THROW(ring.pop(record), ox::exception_t) << garbage;
    // Restoring the capacity and setting both indices to 0 gives an empty ring, so each bad value
    // is tried from the same state.
    peer.send("set capacity 21");
    peer.send("set write_index 0");
    peer.send("set read_index 0");
    peer.sync();
  }
  // A read index the peer should never write is put back to the write index.
  peer.send("record 2 0 0");
  peer.send("set read_index 400");
  peer.sync();
  // Record 2 moved the write index to 1, so the repaired read index is 1 as well and that record
  // is lost. Record 3 then goes into entry 1 and is the only one counted.
  EXPECT_EQ(ring.count(), 0);
  peer.send("record 3 0 0");
  peer.sync();
  ASSERT_EQ(ring.count(), 1);
  ring.pop(record);
  EXPECT_EQ(record.type, 3);

  // The peer waits while 20 records wait, so all 200 arrive as the reader takes them.
  peer.send("random 200 7");
  // Draining has to come before the sync: with 20 records waiting and nobody reading, the peer's
  // write gives up after about 2 s.
  EXPECT_EQ((drain<touch_ring_t, TessinTouchEventInfo_t>(ring, 200).size()), 200u);
  EXPECT_TRUE(peer.sync().empty());

  peer.send("flood 1000");
  peer.sync();
  for (int i = 0; i < 3; ++i) {
    const int n = ring.count();
    // What seems to be waiting after a flood depends on where the write index stopped, so only the
    // range is checked. Every counted record must still pop without throwing.
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 20);
    for (int k = 0; k < n; ++k) ring.pop(record);
  }

  // Slot indices and a header the peer damaged.
  peer.send("set W 9");
  peer.send("set R 0");
  peer.send("set data_offset2 123456789");
  peer.send("set data_length2 -1");
  peer.sync();
  {
    // W now names no slot and the header of slot 2 holds an impossible offset and length, yet the
    // next image must arrive in slot 2 with the right checksum.
    const std::string expected = send_image(writer, 2, 0, 0, 0x44);
    EXPECT_EQ(peer.line(), expected);
  }
}

TEST_F(panel_peer_test, a_peer_holding_its_slot_never_sees_it_overwritten) {
  touch_writer_t writer("TSN_Image_4_" + uid());
  peer_process_t peer("tessin", 4, uid());
  start_lines(peer);
  peer.send("hold");
  // The sync makes sure the hold is in force before the first image is published; otherwise the
  // peer could take it at once.
  peer.sync();
  const std::string held = send_image(writer, 2, 0, 0, 0x10);
  // W moves on among the other two slots; R stays 2.
  for (int i = 1; i <= 4; ++i) {
    auto* slot = writer.acquire_slot();
    slot->descriptor.writing = 1;
    std::memset(slot->data, 0x20 + i, sizeof slot->data);
    slot->descriptor.writing = 0;
    writer.publish();
  }
  peer.send("release");
  // The checksum in this line belongs to fill 0x10. Had one of the later fills, 0x21 to 0x24,
  // reached slot 2, the line would differ.
  EXPECT_EQ(peer.line(), held);
  {
    const std::string expected = send_image(writer, 2, 5, 0, 0x30);
    // The next line must already be for sequence 5, so the four images published during the hold
    // are not reported afterwards.
    EXPECT_EQ(peer.line(), expected);
  }
}

}  // namespace
