// A ring of fixed-size records in a named shared-memory region, written by a panel server in
// another process and read here. Layout (32-bit little-endian integers, E the record size, C the
// capacity, one more than the usable entries):
//
//   0        C records, entry i at i*E
//   C*E      capacity      C, written at creation
//   C*E+4    write_index   next entry the writer fills (writer's)
//   C*E+8    read_index    next entry the reader takes (reader's)
//   C*E+12   items_written writer's counter, never read here
//   C*E+16   items_read    records taken by the reader
//
// The writer may write anything at any moment, so each look at the shared fields reads each one
// once, checks it and works on the checked copy only. A ring whose capacity is not C or whose indices
// leave 0..C-1 (a read index of C reads as 0: a reader stopped between two stores) is corrupt:
// it counts 0 records, pop and peek throw, and one console line reports it until it is sane
// again. When only the read index is bad, the reader puts it back to the write index. An empty
// ring answers the same whatever its capacity says, so the capacity is checked only when there is
// something to take.
#pragma once

#include "panels/panel_records.h"
#include "panels/shared_memory_region.h"
#include "quorin/windows/event.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace panels {

// The reader's operations over a laid-out ring, independent of the record type.
class ring_reader_core_t {
public:
  ring_reader_core_t(void* ring, std::int32_t record_size, std::int32_t capacity, std::string region_name);

  // Zero entries, capacity C, indices and counters 0.
  void lay_out();
  int count();
  // Throws ox::exception_t "No item available" when the ring is empty (or corrupt). Records that
  // count or an earlier pop saw waiting are taken without reading the shared indices again.
  void pop(void* record);
  void discard_all();
  // Copies the n oldest records without taking them; ox::exception_t "Not enough items available"
  // when fewer wait. n <= 0 copies nothing.
  void peek(void* destination, int n);
  bool try_peek(void* record);

  const std::string& region_name() const { return region_name_; }

private:
  struct state_t {
    bool sane;
    std::int32_t write;
    std::int32_t read;
  };
  state_t load();
  state_t known(const state_t& s);
  std::int32_t waiting(const state_t& s) const;
  void advance_read(std::int32_t read, std::int32_t n);
  std::int32_t* field(int k) const;

  unsigned char* ring_;
  std::int32_t record_size_;
  std::int32_t capacity_;
  std::string region_name_;
  bool reported_ = false;
  state_t known_{false, 0, 0};  // what the last look at the shared indices found
};

// Writes "Ring region <name> did not exist, has been created" and lays the ring out, or
// "Ring region <name> already exists" and leaves it as it is.
void announce_ring(bool created, ring_reader_core_t& core);

}  // namespace panels

template <class Record, int Usable = 20>
class InterProcessLockFreeRingBuffer_T {
  static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % 4 == 0);

public:
  static constexpr std::int32_t capacity = Usable + 1;
  static constexpr std::int32_t region_size = capacity * static_cast<std::int32_t>(sizeof(Record)) + 20;

  // Opens or creates the region <base>_sharedRegion and the events <base>_newItemsAvailable and
  // <base>_newFreeSlotsAvailable; lays the ring out when this process created the region.
  explicit InterProcessLockFreeRingBuffer_T(const std::string& base_name)
      : region(base_name + "_sharedRegion", region_size),
        ring(region.at(0, region_size)),
        new_items_event(quorin::windows::not_signalled, (base_name + "_newItemsAvailable").c_str()),
        new_free_slots_event(quorin::windows::not_signalled, (base_name + "_newFreeSlotsAvailable").c_str()),
        core_(ring, sizeof(Record), capacity, region.name()) {
    panels::announce_ring(region.created(), core_);
  }
  virtual ~InterProcessLockFreeRingBuffer_T() = default;

  int count() { return core_.count(); }
  void pop(Record& record) { core_.pop(&record); }
  void discard_all() { core_.discard_all(); }
  void peek(Record* destination, int n) { core_.peek(destination, n); }
  bool try_peek(Record& record) { return core_.try_peek(&record); }

protected:
  NewOrExistingSharedMemoryRegion_t region;
  void* ring;
  quorin::windows::auto_reset_event_t new_items_event;
  quorin::windows::auto_reset_event_t new_free_slots_event;

private:
  panels::ring_reader_core_t core_;
};

// The reader's role; `Varnu` is always the reader.
template <class Record, int Usable = 20>
class InterProcessLockFreeRingBufferReader_T : public InterProcessLockFreeRingBuffer_T<Record, Usable> {
public:
  using InterProcessLockFreeRingBuffer_T<Record, Usable>::InterProcessLockFreeRingBuffer_T;
};

extern template class InterProcessLockFreeRingBuffer_T<TessinTouchEventInfo_t>;
extern template class InterProcessLockFreeRingBuffer_T<MobileDisplayMessageInfo_t>;
