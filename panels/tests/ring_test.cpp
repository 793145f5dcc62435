// The inter-process ring, read here and written through its shared bytes as a peer would.
#include "panels/ring_buffer.h"
#include "panels_fixture.h"

#include "ox/exception.h"
#include "plat/base.h"
#include "plat/kernel.h"

#include <gmock/gmock.h>

#include <climits>
#include <functional>
#include <memory>

namespace {

using ring_test = panels_fixture_t;
using touch_ring_t = InterProcessLockFreeRingBufferReader_T<TessinTouchEventInfo_t>;
using message_ring_t = InterProcessLockFreeRingBufferReader_T<MobileDisplayMessageInfo_t>;

// The touch ring's fields by their fixed offsets.
enum : std::size_t { capacity_at = 252, write_at = 256, read_at = 260, written_at = 264, items_read_at = 268 };

// The peer's view of a touch ring: the same region, opened by name.
struct peer_t {
  // The size is 21 entries of 12 bytes, 252 in all, plus five 32-bit fields, giving 272. The tests
  // build the ring before the peer, so the ring is the one that creates and lays out the region.
  explicit peer_t(const std::string& base) : region(base + "_sharedRegion", 272) {}
  std::int32_t get(std::size_t at) const { return get32(region.base(), at); }
  void set(std::size_t at, std::int32_t v) { put32(region.base(), at, v); }
  // Entry i holds type 100 + i, x i, y -i.
  void mark_entries() {
    // All 21 slots are marked, so a record read from a wrong slot shows itself by its numbers:
    // slot 18 holds 118, 18, -18.
    for (int i = 0; i < 21; ++i) {
      set(12 * i, 100 + i);
      set(12 * i + 4, i);
      set(12 * i + 8, -i);
    }
  }
  NewOrExistingSharedMemoryRegion_t region;
};

// Runs the step and gives the text of an ox::exception_t, or an empty string if nothing was
// thrown. An exception of an unrelated type passes through and fails the test.
std::string what(const std::function<void()>& step) {
  try {
    step();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "";
}

TEST_F(ring_test, layout_of_both_record_sizes) {
  // Held by pointer so that the ring built inside the lambda outlives it; the checks below need
  // its region and events to exist.
  std::unique_ptr<touch_ring_t> ring;
  const auto lines = console_lines([&] { ring = std::make_unique<touch_ring_t>(unique("t")); });
  EXPECT_THAT(lines, testing::ElementsAre("Ring region " + unique("t") + "_sharedRegion did not exist, has been created"));
  NewOrExistingSharedMemoryRegion_t touch(unique("t") + "_sharedRegion", 272);
  EXPECT_FALSE(touch.created());
  // 272 bytes map and 273 do not, which pins the exact size of the region.
  EXPECT_THROW(NewOrExistingSharedMemoryRegion_t(unique("t") + "_sharedRegion", 273), ox::exception_t);
  EXPECT_EQ(get32(touch.base(), 252), 21);
  for (std::size_t at : {256, 260, 264, 268}) EXPECT_EQ(get32(touch.base(), at), 0) << at;
  for (const char* suffix : {"_newItemsAvailable", "_newFreeSlotsAvailable"}) {
    // Creating an event under an existing name opens that one and sets ERROR_ALREADY_EXISTS. The
    // error is read at once, before another call can replace it. The wait then shows that a new
    // ring signals neither event.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, (unique("t") + suffix).c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << suffix;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << suffix;
    CloseHandle(event);
  }

  message_ring_t messages(unique("m"));
  // Records of 16 bytes move the fields: 21 * 16 = 336 is where the capacity stands, and five
  // fields bring the size to 356.
  NewOrExistingSharedMemoryRegion_t m(unique("m") + "_sharedRegion", 356);
  EXPECT_THROW(NewOrExistingSharedMemoryRegion_t(unique("m") + "_sharedRegion", 357), ox::exception_t);
  EXPECT_EQ(get32(m.base(), 336), 21);
  // Entry 2 starts at byte 32, and its last field is at 32 + 12 = 44. With write index 3 and read
  // index 2, that entry is the only one waiting.
  put32(m.base(), 16 * 2, 7);
  put32(m.base(), 16 * 2 + 12, 99);
  put32(m.base(), 340, 3);  // write index
  put32(m.base(), 344, 2);  // read index
  MobileDisplayMessageInfo_t record{};
  messages.pop(record);
  EXPECT_EQ(record.type, 7);
  EXPECT_EQ(record.unused, 99);
  EXPECT_EQ(get32(m.base(), 344), 3);
  EXPECT_EQ(get32(m.base(), 352), 1);  // items read
  EXPECT_EQ(get32(m.base(), 348), 0);  // items written: the writer's
}

TEST_F(ring_test, a_fresh_ring_is_empty) {
  touch_ring_t ring(unique("t"));
  EXPECT_EQ(ring.count(), 0);
  TessinTouchEventInfo_t record{};
  // An empty ring answers in two ways: pop and peek throw, each with its own text, while try_peek
  // returns false. discard_all simply has nothing to do.
  EXPECT_EQ(what([&] { ring.pop(record); }), "No item available");
  EXPECT_FALSE(ring.try_peek(record));
  EXPECT_EQ(what([&] { ring.peek(&record, 1); }), "Not enough items available");
  ring.discard_all();
  EXPECT_EQ(ring.count(), 0);
}

TEST_F(ring_test, pops_wrap_around_the_end) {
  touch_ring_t ring(unique("t"));
  peer_t peer(unique("t"));
  peer.mark_entries();
  // The count is write minus read, plus the capacity when negative: 3 - 18 + 21 = 6. The reader's
  // running total starts at 40 to show that it is added to, not set.
  peer.set(read_at, 18);
  peer.set(items_read_at, 40);
  peer.set(write_at, 3);
  EXPECT_EQ(ring.count(), 6);
  std::vector<int> taken;
  while (ring.count() > 0) {
    TessinTouchEventInfo_t record{};
    ring.pop(record);
    // The three fields must agree with each other, which shows that they came from one slot.
    EXPECT_EQ(record.x, record.type - 100);
    EXPECT_EQ(record.y, -record.x);
    taken.push_back(record.x);
  }
  EXPECT_THAT(taken, testing::ElementsAre(18, 19, 20, 0, 1, 2));
  // The read index went from 20 to 0 and on to 3, while the total grew by six to 46. The write
  // index belongs to the peer and stays put.
  EXPECT_EQ(peer.get(read_at), 3);
  EXPECT_EQ(peer.get(items_read_at), 46);
  EXPECT_EQ(peer.get(write_at), 3);
}

TEST_F(ring_test, discard_and_peek) {
  touch_ring_t ring(unique("t"));
  peer_t peer(unique("t"));
  peer.mark_entries();
  peer.set(read_at, 19);
  peer.set(write_at, 3);
  EXPECT_EQ(ring.count(), 5);
  ring.discard_all();
  EXPECT_EQ(ring.count(), 0);
  // Discarding moves the read index up to the write index and adds the 5 dropped records to the
  // total, as if they had been popped.
  EXPECT_EQ(peer.get(read_at), 3);
  EXPECT_EQ(peer.get(items_read_at), 5);

  peer.set(read_at, 19);
  peer.set(write_at, 1);
  TessinTouchEventInfo_t three[3] = {};
  // With read 19 and write 1 there are 1 - 19 + 21 = 3 records, in slots 19, 20 and 0. The copy
  // has to cross the end of the array, and neither index may move.
  ring.peek(three, 3);
  EXPECT_EQ(three[0].x, 19);
  EXPECT_EQ(three[1].x, 20);
  EXPECT_EQ(three[2].x, 0);
  EXPECT_EQ(peer.get(read_at), 19);
  EXPECT_EQ(peer.get(write_at), 1);
  TessinTouchEventInfo_t four[4] = {};
  EXPECT_EQ(what([&] { ring.peek(four, 4); }), "Not enough items available");
  // Asking for no records is allowed and throws nothing.
  ring.peek(four, 0);
  TessinTouchEventInfo_t one{};
  EXPECT_TRUE(ring.try_peek(one));
  EXPECT_EQ(one.x, 19);
  EXPECT_EQ(ring.count(), 3);

  // A full ring holds 20.
  peer.set(read_at, 5);
  peer.set(write_at, 4);
  // 4 - 5 + 21 = 20. One of the 21 slots stays free because equal indices already mean an empty
  // ring; a full 21 could not be told from none.
  EXPECT_EQ(ring.count(), 20);
}

TEST_F(ring_test, pops_take_what_a_look_found_then_look_again) {
  touch_ring_t ring(unique("t"));
  peer_t peer(unique("t"));
  peer.mark_entries();
  peer.set(write_at, 2);
  // This look finds two records, and the reader may take those without looking again. The third
  // arrives afterwards, so the third pop must read the write index anew to find it.
  EXPECT_EQ(ring.count(), 2);
  peer.set(write_at, 3);  // one more arrives while the first two are taken
  TessinTouchEventInfo_t record{};
  for (int expected : {0, 1, 2}) {
    ring.pop(record);
    EXPECT_EQ(record.x, expected);
  }
  EXPECT_EQ(what([&] { ring.pop(record); }), "No item available");
  EXPECT_EQ(peer.get(read_at), 3);
  EXPECT_EQ(peer.get(items_read_at), 3);

  // A record already seen complete is still taken after the writer damages the ring; then the
  // next look finds the damage.
  peer.set(write_at, 4);
  // The look must come before the damage: it is what lets the next pop take slot 3 in spite of the
  // bad capacity.
  EXPECT_EQ(ring.count(), 1);
  peer.set(capacity_at, 99);
  ring.pop(record);
  EXPECT_EQ(record.x, 3);
  // The new index promises two more records, but with the capacity at 99 the new look refuses
  // them. Pop and count both meet the damage, yet one line is reported.
  peer.set(write_at, 6);
  const auto lines = console_lines([&] {
    EXPECT_EQ(what([&] { ring.pop(record); }), "No item available");
    EXPECT_EQ(ring.count(), 0);
  });
  EXPECT_THAT(lines, testing::ElementsAre(testing::StartsWith("Ring region " + unique("t") + "_sharedRegion is corrupt")));
}

TEST_F(ring_test, a_later_opener_keeps_what_waits) {
  touch_ring_t first(unique("t"));
  peer_t peer(unique("t"));
  peer.mark_entries();
  peer.set(write_at, 2);
  std::unique_ptr<touch_ring_t> second;
  const auto lines = console_lines([&] { second = std::make_unique<touch_ring_t>(unique("t")); });
  EXPECT_THAT(lines, testing::ElementsAre("Ring region " + unique("t") + "_sharedRegion already exists"));
  // Opening an existing ring must not lay it out again: resetting the indices would lose the two
  // waiting records.
  EXPECT_EQ(second->count(), 2);
  EXPECT_EQ(peer.get(12), 101);
}

TEST_F(ring_test, a_corrupt_ring_counts_nothing_and_touches_no_field_of_the_writer) {
  struct case_t {
    std::int32_t capacity, write, read;
    int count;                // what count gives
    std::int32_t read_after;  // the read index left behind
    bool reported;
  };
  // A bad capacity or write index makes the ring count as empty, and the read index is left alone.
  // If only the read index is bad, it takes the writer's value, so 22 becomes 5 and the ring is
  // empty. A read index equal to the capacity is no damage: 21 counts as 0, giving 5 records, and
  // stays 21 in memory.
  const case_t cases[] = {
      {21, 5, 21, 5, 21, false},          // between the reader's two stores: 21 reads as 0
      {21, 5, 2, 3, 2, false},            // sane
      {22, 5, 2, 0, 2, true},             // capacity
      {0, 0, 0, 0, 0, false},             // not laid out yet: empty, nothing to take or report
      {0, 5, 2, 0, 2, true},              //
      {-21, 5, 2, 0, 2, true},            //
      {21, 21, 2, 0, 2, true},            // write index past the end
      {21, -1, 2, 0, 2, true},            //
      {21, INT_MIN, INT_MAX, 0, INT_MAX, true},
      {21, 5, 22, 0, 5, true},            // only the reader's index is bad: put back to the writer's
      {21, 5, -3, 0, 5, true},            //
  };
  touch_ring_t ring(unique("t"));
  peer_t peer(unique("t"));
  for (const auto& c : cases) {
    peer.set(capacity_at, c.capacity);
    peer.set(write_at, c.write);
    peer.set(read_at, c.read);
    // 77 and 9 are marks in the two totals. They must survive the whole case, so neither the
    // repair of the read index nor discard_all on an empty ring may count records as read.
    peer.set(written_at, 77);
    peer.set(items_read_at, 9);
    int count = -1;
    const auto lines = console_lines([&] {
      count = ring.count();
      ring.count();  // one line per ring until it is sane again
    });
    const std::string tag = std::to_string(c.capacity) + " " + std::to_string(c.write) + " " + std::to_string(c.read);
    EXPECT_EQ(count, c.count) << tag;
    EXPECT_EQ(lines.size(), c.reported ? 1u : 0u) << tag;
    if (c.reported && !lines.empty()) {
      EXPECT_THAT(lines[0], testing::StartsWith("Ring region " + unique("t") + "_sharedRegion is corrupt")) << tag;
    }
    EXPECT_EQ(peer.get(read_at), c.read_after) << tag;
    // Whatever made the count 0, the other calls must behave as on an empty ring. The field checks
    // come after them so that they cover these calls too.
    if (c.count == 0) {
      TessinTouchEventInfo_t record{};
      EXPECT_EQ(what([&] { ring.pop(record); }), "No item available") << tag;
      EXPECT_EQ(what([&] { ring.peek(&record, 1); }), "Not enough items available") << tag;
      EXPECT_FALSE(ring.try_peek(record)) << tag;
      ring.discard_all();
    }
    EXPECT_EQ(peer.get(capacity_at), c.capacity) << tag;
    EXPECT_EQ(peer.get(write_at), c.write) << tag;
    EXPECT_EQ(peer.get(written_at), 77) << tag;
    EXPECT_EQ(peer.get(items_read_at), 9) << tag;
    // Sane again before the next case, so each case reports afresh.
    peer.set(capacity_at, 21);
    peer.set(write_at, 0);
    peer.set(read_at, 0);
    // The reader notices that the ring is sane only by looking, so the stores above are not enough
    // to let it report again.
    ring.count();
  }
}

TEST_F(ring_test, the_reader_count_wraps_without_overflow) {
  touch_ring_t ring(unique("t"));
  peer_t peer(unique("t"));
  // Two records wait. The pop takes the total from INT_MAX to INT_MIN and the discard adds one
  // more. Signed overflow is undefined in C++, so the wrap cannot rest on a plain 32-bit signed
  // addition.
  peer.set(items_read_at, INT_MAX);
  peer.set(write_at, 2);
  TessinTouchEventInfo_t record{};
  ring.pop(record);
  EXPECT_EQ(peer.get(items_read_at), INT_MIN);
  ring.discard_all();
  EXPECT_EQ(peer.get(items_read_at), INT_MIN + 1);
}

}  // namespace
