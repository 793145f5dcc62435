// The shared-memory layouts as the panel servers see them, from the layout tables alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace peer {

// Ring: 21 entries of E bytes, then capacity, write index, read index, items written, items read.
inline constexpr std::int32_t ring_entries = 21;
inline constexpr std::int32_t ring_region_size(std::int32_t e) { return ring_entries * e + 20; }
enum ring_field_t : std::int32_t { capacity = 0, write_index = 4, read_index = 8, items_written = 12, items_read = 16 };

// Image buffer: three slots of N + 24 bytes (data_offset, data_capacity, data_length, N image
// bytes, sequence, page_index, writing byte, 3 padding), then W and R.
inline constexpr std::int64_t slot_size(std::int32_t n) { return std::int64_t{n} + 24; }
inline constexpr std::int64_t image_region_size(std::int32_t n) { return 3 * slot_size(n) + 8; }

// 32-bit fields of shared memory; the other process may change them at any moment.
inline std::int32_t load(unsigned char* at, std::memory_order order = std::memory_order_acquire) {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(at)).load(order);
}
inline void store(unsigned char* at, std::int32_t v, std::memory_order order = std::memory_order_release) {
  std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(at)).store(v, order);
}

// What the peer serves: names and sizes of one panel.
struct panel_t {
  std::string image_base;  // + "_shared_region", + "_event"
  std::string ring_base;   // + "_sharedRegion", + "_newItemsAvailable", + "_newFreeSlotsAvailable"
  std::int32_t image_bytes;
  std::int32_t record_size;
};

// Output lines go out whole from either thread.
void say(const std::string& line);

}  // namespace peer
