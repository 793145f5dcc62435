// Shared-memory regions and the events beside them.
#include "panels/shared_memory_region.h"
#include "panels_fixture.h"

#include "ox/exception.h"
#include "plat/kernel.h"
#include "quorin/windows/event.h"

#include <gmock/gmock.h>

#include <climits>
#include <stdexcept>

namespace {

using region_test = panels_fixture_t;

// Both objects are alive together and carry the same name. The first must find its 4096 bytes
// zeroed before it writes, so the zero check comes before the mark at byte 100.
TEST_F(region_test, first_opener_creates_zeroed_memory_and_later_openers_share_it) {
  NewOrExistingSharedMemoryRegion_t first(unique("r"), 4096);
  EXPECT_TRUE(first.created());
  auto* bytes = static_cast<unsigned char*>(first.base());
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  bytes[100] = 0x5A;

  NewOrExistingSharedMemoryRegion_t second(unique("r"), 4096);
  EXPECT_FALSE(second.created());
  EXPECT_EQ(second.name(), unique("r"));
  EXPECT_EQ(static_cast<unsigned char*>(second.base())[100], 0x5A);
  // Byte 100 went from the first mapping to the second; this write goes the other way, which a
  // private copy made at opening would not show.
  static_cast<unsigned char*>(second.base())[7] = 1;
  EXPECT_EQ(bytes[7], 1);
}

TEST_F(region_test, at_refuses_every_access_outside_the_region) {
  NewOrExistingSharedMemoryRegion_t region(unique("r"), 64);
  auto* base = static_cast<char*>(region.base());
  // An access is inside when offset and length are both non-negative and their sum is at most 64.
  // So 60 + 4 passes, 61 + 4 = 65 fails, and an empty access may stand at 64 but not at 65. The
  // pair 8, -8 fails although its sum is 0. INT_MAX + 1 does not fit in 32 bits, so a plain 32-bit
  // sum cannot decide it.
  struct case_t {
    std::int32_t offset, length;
    bool inside;
  };
  const case_t cases[] = {
      {0, 0, true},       {64, 0, true},   {60, 4, true},        {0, 64, true},      {63, 1, true},
      {61, 4, false},     {0, 65, false},  {65, 0, false},       {-1, 0, false},     {-1, 1, false},
      {0, -1, false},     {8, -8, false},  {INT_MAX, 1, false},  {1, INT_MAX, false}, {INT_MIN, 0, false},
  };
  for (const auto& c : cases) {
    if (c.inside) {
      EXPECT_EQ(region.at(c.offset, c.length), base + c.offset) << c.offset << " " << c.length;
    } else {
      // The ox::exception_t handler stands first so that this type counts as a failure, whatever
      // its text. Another std::exception goes on to the message check.
      try {
        region.at(c.offset, c.length);
        ADD_FAILURE() << c.offset << " " << c.length;
      } catch (const ox::exception_t&) {
        ADD_FAILURE() << "a standard exception, not the system's";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Attempt to access memory past end of mapped region");
      }
    }
  }
}

TEST_F(region_test, close_is_harmless_twice_and_leaves_nothing_to_reach) {
  SharedMemoryRegion_t region(unique("r"), 64);
  EXPECT_EQ(region.base(), nullptr);
  // The constructor maps nothing, so even the empty access at 0, which an open region allows, is
  // refused before open().
  EXPECT_THROW(region.at(0, 0), std::out_of_range);
  region.open();
  EXPECT_TRUE(region.created());
  ASSERT_NE(region.base(), nullptr);
  region.close();
  region.close();
  EXPECT_EQ(region.base(), nullptr);
  EXPECT_FALSE(region.created());
  EXPECT_THROW(region.at(0, 0), std::out_of_range);
  // Reopened after the last holder closed: created afresh.
  region.open();
  EXPECT_TRUE(region.created());
}

TEST_F(region_test, an_existing_smaller_region_fails_to_map_and_keeps_its_contents) {
  NewOrExistingSharedMemoryRegion_t small(unique("r"), 4096);
  // The last byte is marked to show that the failed larger opening leaves the old region intact to
  // its end.
  static_cast<unsigned char*>(small.base())[4095] = 9;
  try {
    NewOrExistingSharedMemoryRegion_t larger(unique("r"), 8192);
    ADD_FAILURE();
  } catch (const ox::exception_t& e) {
    // The text carries the region's name, the size asked for and the system's own error text.
    EXPECT_EQ(std::string(e.what()), "MapViewOfFile failed : " + unique("r") + " 8192 Access is denied.");
  }
  EXPECT_EQ(static_cast<unsigned char*>(small.base())[4095], 9);
  // The name is still usable after the failure: the original size maps and finds the same
  // contents.
  NewOrExistingSharedMemoryRegion_t same(unique("r"), 4096);
  EXPECT_FALSE(same.created());
  EXPECT_EQ(static_cast<unsigned char*>(same.base())[4095], 9);
}

TEST_F(region_test, a_name_held_by_another_kind_fails_to_create) {
  // Events and file mappings share one namespace of kernel object names, so this event blocks a
  // mapping of the same name. The handle stays open until after the loop because the name lives
  // only as long as the object.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, unique("r").c_str());
  ASSERT_NE(event, nullptr);
  for (std::int32_t size : {64, 0, -1}) {
    // Size 64 is valid and fails for its name alone; 0 and -1 get a free name, so there the size
    // is the cause.
    const std::string name = size == 64 ? unique("r") : unique("s");
    try {
      NewOrExistingSharedMemoryRegion_t region(name, size);
      ADD_FAILURE() << size;
    } catch (const ox::exception_t&) {
      ADD_FAILURE() << "a standard exception, not the system's";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "CreateFileMapping failed : " + name);
    }
  }
  CloseHandle(event);
}

TEST_F(region_test, a_named_event_that_exists_keeps_its_reset_mode) {
  using namespace quorin::windows;
  event_t manual(not_signalled, manual_reset, unique("e").c_str());
  EXPECT_FALSE(manual.already_existed());
  // For an existing name the system ignores the reset mode and first state asked for and opens the
  // object as it is.
  auto_reset_event_t second(not_signalled, unique("e").c_str());
  EXPECT_TRUE(second.already_existed());
  SetEvent(second.handle());
  // Still manual: a wait does not reset it.
  EXPECT_EQ(WaitForSingleObject(second.handle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual.handle(), 0), WAIT_OBJECT_0);

  auto_reset_event_t automatic(signalled, unique("a").c_str());
  // The roles are turned round: this opener asks for a manual, unsignalled event but gets a
  // signalled one that resets itself. The first wait therefore succeeds and uses up the signal,
  // and the second times out.
  event_t again(not_signalled, manual_reset, unique("a").c_str());
  EXPECT_TRUE(again.already_existed());
  EXPECT_EQ(WaitForSingleObject(again.handle(), 0), WAIT_OBJECT_0);  // the first one's state
  EXPECT_EQ(WaitForSingleObject(again.handle(), 0), WAIT_TIMEOUT);   // and its automatic reset
}

}  // namespace
