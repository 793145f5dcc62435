// The image triple buffer, written here and read through its shared bytes as a peer would.
#include "panels/image_transfer_buffer.h"
#include "panels_fixture.h"

#include "ox/exception.h"
#include "plat/base.h"
#include "plat/kernel.h"

#include <gmock/gmock.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

using image_buffer_test = panels_fixture_t;
// Image bytes in one slot: 320 x 240 pixels of two bytes.
constexpr std::int32_t touch_n = 153600;
using touch_writer_t = tessin::ImageWriter_T<touch_n>;

// A slot is a 12-byte header, 153600 image bytes and a 12-byte descriptor, 153624 in all. Three
// slots and the two 32-bit indices W and R give 3 x 153624 + 8 = 460880.
static_assert(touch_writer_t::region_size == 460880);
// The same sum for 1024 x 768 pixels of three bytes: 3 x (2359296 + 24) + 8.
static_assert(mobile_display::ImageWriter_T<2359296>::region_size == 7077968);
static_assert(mobile_display::ImageWriter_T<460800>::region_size == 1382480);
// The descriptor follows the image without padding, 12 + 153600. Peers find it by offset, so a
// shift here would break them.
static_assert(offsetof(touch_writer_t::buffer_t, descriptor) == 153612);

// Offsets of the touch panel's region.
enum : std::size_t { w_at = 460872, r_at = 460876 };
// Slots count from 1: slot 2 starts at 153624 and slot 3 at 307248, which ends at 460872, where W
// lies.
constexpr std::size_t slot_at(int k) { return static_cast<std::size_t>(k - 1) * 153624; }

// Reads the region by plain offsets instead of the writer's types, so a changed layout shows up as
// a failure. While it lives it also keeps the region alive after the writer has gone.
struct peer_t {
  explicit peer_t(const std::string& base) : region(base + "_shared_region", 460880) {}
  std::int32_t get(std::size_t at) const { return get32(region.base(), at); }
  void set(std::size_t at, std::int32_t v) { put32(region.base(), at, v); }
  unsigned char* bytes() const { return static_cast<unsigned char*>(region.base()); }
  NewOrExistingSharedMemoryRegion_t region;
};

TEST_F(image_buffer_test, a_fresh_region_is_laid_out_and_announced) {
  std::unique_ptr<touch_writer_t> writer;
  const auto lines = console_lines([&] { writer = std::make_unique<touch_writer_t>(unique("TSN_Image_1")); });
  EXPECT_THAT(lines, testing::ElementsAre(
                         "Shared region " + unique("TSN_Image_1") + "_shared_region did not exist, has been created",
                         "Event " + unique("TSN_Image_1") + "_event did not exist, has been created"));
  peer_t peer(unique("TSN_Image_1"));
  EXPECT_FALSE(peer.region.created());
  // One byte more than the region has is refused, which pins its size exactly.
  EXPECT_THROW(NewOrExistingSharedMemoryRegion_t(unique("TSN_Image_1") + "_shared_region", 460881), ox::exception_t);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(peer.get(slot_at(k)), 12) << k;
    EXPECT_EQ(peer.get(slot_at(k) + 4), touch_n) << k;
    EXPECT_EQ(peer.get(slot_at(k) + 8), touch_n) << k;
    // The first and last image byte, then the first byte of each of the three descriptor fields.
    for (std::size_t at : {12, 153611, 153612, 153616, 153620}) EXPECT_EQ(peer.bytes()[slot_at(k) + at], 0) << k << " " << at;
  }
  // With W at 1 and R at 0 the first send goes to slot 2.
  EXPECT_EQ(peer.get(w_at), 1);
  EXPECT_EQ(peer.get(r_at), 0);

  std::unique_ptr<touch_writer_t> second;
  const auto again = console_lines([&] { second = std::make_unique<touch_writer_t>(unique("TSN_Image_1")); });
  EXPECT_THAT(again, testing::ElementsAre("Shared region " + unique("TSN_Image_1") + "_shared_region already exists",
                                          "Event " + unique("TSN_Image_1") + "_event already exists"));
}

TEST_F(image_buffer_test, sends_go_to_slots_2_3_1_and_signal_the_event) {
  touch_writer_t writer(unique("b"));
  peer_t peer(unique("b"));
  // An auto-reset event: a successful wait uses up the signal, so each step below sees its own
  // publish. The writer already made the event, so this opens it by name.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, (unique("b") + "_event").c_str());
  struct step_t {
    int slot;
    std::int32_t w, r;
  };
  // R 0 and W 1 choose slot 2, and the first publish also turns R from 0 into 2. No reader moves R
  // afterwards, so R 2 and W 2 choose 3, then R 2 and W 3 choose 1.
  const step_t steps[] = {{2, 2, 2}, {3, 3, 2}, {1, 1, 2}};
  std::int32_t sequence = 0;
  for (const auto& s : steps) {
    auto* slot = writer.acquire_slot();
    EXPECT_EQ(reinterpret_cast<unsigned char*>(slot), peer.bytes() + slot_at(s.slot)) << s.slot;
    EXPECT_EQ(writer.acquire_slot(), slot);  // held until published
    // The flag is up while the image and descriptor change and goes down last, before the slot is
    // published.
    slot->descriptor.writing = 1;
    std::memset(slot->data, 0x40 + s.slot, touch_n);
    slot->descriptor.sequence = sequence++;
    slot->descriptor.page_index = -1;
    slot->descriptor.writing = 0;
    // Filling a slot must not wake the reader; the signal belongs to publish.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    writer.publish();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << s.slot;
    EXPECT_EQ(peer.get(w_at), s.w);
    EXPECT_EQ(peer.get(r_at), s.r);
    EXPECT_EQ(peer.bytes()[slot_at(s.slot) + 12], 0x40 + s.slot);
    EXPECT_EQ(peer.bytes()[slot_at(s.slot) + 12 + touch_n - 1], 0x40 + s.slot);
    EXPECT_EQ(peer.get(slot_at(s.slot) + 153612), sequence - 1);
    EXPECT_EQ(peer.get(slot_at(s.slot) + 153616), -1);
  }
  // The reader still holds slot 2: untouched since the first send.
  EXPECT_EQ(peer.bytes()[slot_at(2) + 100], 0x42);
  // A publish without a held slot hands nothing over.
  writer.publish();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

// The chosen slot is never the one being read (R) nor the one last written (W). R 1 and W 2 give
// 3, and when both are 1 the next slot, 2, is taken. Either index can hold anything a peer wrote,
// so values outside the range must still give a usable slot.
TEST_F(image_buffer_test, slot_table_with_values_out_of_range) {
  // Rows R = 0..3, columns W = 1..3.
  const int table[4][3] = {{2, 3, 1}, {2, 3, 2}, {3, 3, 1}, {2, 1, 1}};
  for (int r = 0; r <= 3; ++r)
    for (int w = 1; w <= 3; ++w) EXPECT_EQ(panels::choose_slot(r, w), table[r][w - 1]) << r << " " << w;
  struct case_t {
    std::int32_t r, w;
    int slot;
  };
  // A W outside 1..3 counts as 1 and an R outside 0..3 as 0. So R 2 with W 0 gives 3, like R 2
  // with W 1, and R -1 with W 3 gives 1, like R 0 with W 3.
  const case_t odd[] = {{0, 0, 2}, {0, 4, 2}, {0, -1, 2}, {0, INT_MAX, 2}, {-1, 3, 1},
                        {4, 3, 1}, {INT_MIN, 2, 3}, {2, 0, 3}, {1, 3, 2}, {2, 2, 3}};
  for (const auto& c : odd) EXPECT_EQ(panels::choose_slot(c.r, c.w), c.slot) << c.r << " " << c.w;
}

TEST_F(image_buffer_test, the_writer_stamps_the_header_a_peer_damaged) {
  touch_writer_t writer(unique("b"));
  peer_t peer(unique("b"));
  peer.set(w_at, 77);  // counts as 1
  peer.set(r_at, -5);  // counts as 0
  // The damage goes into slot 2 because that is what the two bad indices lead to.
  peer.set(slot_at(2), 1 << 30);
  peer.set(slot_at(2) + 4, -1);
  peer.set(slot_at(2) + 8, 7);
  auto* slot = writer.acquire_slot();
  ASSERT_EQ(reinterpret_cast<unsigned char*>(slot), peer.bytes() + slot_at(2));
  // The header is already mended here, before publish, so the writer does not rely on what it
  // found in shared memory.
  EXPECT_EQ(peer.get(slot_at(2)), 12);
  EXPECT_EQ(peer.get(slot_at(2) + 4), touch_n);
  EXPECT_EQ(peer.get(slot_at(2) + 8), touch_n);
  writer.publish();
  // W gets the number of the published slot, which also replaces the 77.
  EXPECT_EQ(peer.get(w_at), 2);
  EXPECT_EQ(peer.get(r_at), -5);  // only a 0 is replaced
}

TEST_F(image_buffer_test, an_existing_region_is_neither_cleared_nor_laid_out_again) {
  auto first = std::make_unique<touch_writer_t>(unique("b"));
  peer_t peer(unique("b"));
  peer.set(w_at, 3);
  peer.set(r_at, 1);
  peer.bytes()[slot_at(1) + 500] = 0xAB;
  first.reset();  // the peer still holds the region
  touch_writer_t second(unique("b"));
  EXPECT_EQ(peer.get(w_at), 3);
  EXPECT_EQ(peer.get(r_at), 1);
  EXPECT_EQ(peer.bytes()[slot_at(1) + 500], 0xAB);
  // R 1 and W 3 leave slot 2, so the second writer carries on from the indices it found instead of
  // starting afresh.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(second.acquire_slot()), peer.bytes() + slot_at(2));
}

TEST_F(image_buffer_test, an_event_name_held_by_another_kind_fails_and_releases_the_region) {
  // Named kernel objects of different kinds share one set of names, so this mapping keeps an event
  // of that name from being made.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, (unique("b") + "_event").c_str());
  ASSERT_NE(mapping, nullptr);
  std::string error;
  const auto lines = console_lines([&] {
    try {
      touch_writer_t writer(unique("b"));
    } catch (const ox::exception_t& e) {
      error = e.what();
    }
  });
  EXPECT_EQ(error, "Failed to create event " + unique("b") + "_event");
  EXPECT_THAT(lines, testing::ElementsAre(
                         "Shared region " + unique("b") + "_shared_region did not exist, has been created",
                         "Kernel object " + unique("b") + "_event already exists but is not an event"));
  NewOrExistingSharedMemoryRegion_t region(unique("b") + "_shared_region", 460880);
  // The region is new again, so the failed constructor let go of the one it had made. Had it kept
  // it, this would have opened the old one.
  EXPECT_TRUE(region.created());
  CloseHandle(mapping);
}

}  // namespace
