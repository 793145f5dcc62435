// A lock-free triple buffer of page images in a named shared-memory region, written here and read
// by a panel server in another process. Layout (32-bit little-endian integers, N image bytes):
//
//   (k-1)*(N+24)  slot k, k = 1..3 (a ByteBuffer_T)
//   3*(N+24)      W   slot published last (1..3), 1 at creation
//   3*(N+24)+4    R   slot reserved for the reader, 0 for none; 0 at creation
//
// The writer never writes the slot last published nor the slot the reader holds. The reader may
// write anything at any moment: values of W and R outside their ranges count as 1 and 0, and the
// writer stamps each slot's header itself rather than trusting what the region holds.
#pragma once

#include "panels/shared_memory_region.h"
#include "plat/handle_table.h"

#include <cstdint>
#include <string>

// One slot: header, image, descriptor. The descriptor of both kinds is sequence, page_index and
// the `writing` byte, padded to 12 bytes.
template <std::int32_t N, class Descriptor>
struct ByteBuffer_T {
  static_assert(N > 0 && N % 4 == 0 && sizeof(Descriptor) == 12);
  std::int32_t data_offset;    // 12
  std::int32_t data_capacity;  // N
  std::int32_t data_length;    // N
  std::uint8_t data[N];
  Descriptor descriptor;
};

namespace tessin {
struct ImageBufferDescriptor_t {
  std::int32_t sequence;    // the touch-panel counter, 0 for the first image sent
  std::int32_t page_index;  // the page's index, -1 for a page of no panel device
  std::uint8_t writing;     // 1 while the writer fills the slot
  std::uint8_t padding[3];
};
}  // namespace tessin

namespace mobile_display {
struct ImageBufferDescriptor_t {
  std::int32_t sequence;    // the screen variant's counter, 0 for the first image sent
  std::int32_t page_index;  // the page's index, -1 for a page of no panel device
  std::uint8_t writing;     // 1 while the writer fills the slot
  std::uint8_t padding[3];
};
}  // namespace mobile_display

namespace panels {

// The slot the writer takes, from the shared W and R: neither W nor R; the one after W when R is
// 0 or W. W outside 1..3 counts as 1 and R outside 0..3 as 0.
int choose_slot(std::int32_t r, std::int32_t w);

// The layout's operations, independent of N.
class image_buffer_core_t {
public:
  image_buffer_core_t(void* buffer, std::int32_t image_bytes) : buffer_(static_cast<unsigned char*>(buffer)), n_(image_bytes) {}

  // Writes "Shared region <name> did not exist, has been created" and lays the buffer out (slot
  // headers, images zero, W 1, R 0), or "Shared region <name> already exists".
  void announce(bool created, const std::string& region_name);
  // Creates the automatic-reset event, with its console line; throws ox::exception_t
  // "Failed to create event <name>".
  static HANDLE open_event(const std::string& event_name);

  // The slot to write next, its header stamped (data_offset 12, capacity and length N).
  int acquire(unsigned char*& address);
  // W = slot; R = slot when R is 0; signals the event.
  void publish(int slot, HANDLE event);

  unsigned char* slot_address(int slot) const { return buffer_ + static_cast<std::size_t>(slot - 1) * (n_ + 24); }
  std::int32_t* w() const { return reinterpret_cast<std::int32_t*>(buffer_ + 3 * static_cast<std::size_t>(n_ + 24)); }
  std::int32_t* r() const { return w() + 1; }

private:
  void stamp(unsigned char* slot);

  unsigned char* buffer_;
  std::int32_t n_;
};

}  // namespace panels

// Owns the region <base>_shared_region and the event <base>_event, and knows the layout.
template <std::int32_t N, class Descriptor>
class InteractsWithInterProcessLockFreeSharedBuffer_T {
public:
  using buffer_t = ByteBuffer_T<N, Descriptor>;
  static_assert(sizeof(buffer_t) == N + 24);
  static constexpr std::int32_t image_bytes = N;
  static constexpr std::int32_t region_size = 3 * (N + 24) + 8;

  explicit InteractsWithInterProcessLockFreeSharedBuffer_T(const std::string& base_name)
      : buffer(nullptr), region(base_name + "_shared_region", region_size) {
    buffer = static_cast<unsigned char*>(region.at(0, region_size));
    panels::image_buffer_core_t(buffer, N).announce(region.created(), region.name());
    event = panels::image_buffer_core_t::open_event(base_name + "_event");  // the region closes itself on a throw
  }
  virtual ~InteractsWithInterProcessLockFreeSharedBuffer_T() { CloseHandle(event); }
  InteractsWithInterProcessLockFreeSharedBuffer_T(const InteractsWithInterProcessLockFreeSharedBuffer_T&) = delete;
  InteractsWithInterProcessLockFreeSharedBuffer_T& operator=(const InteractsWithInterProcessLockFreeSharedBuffer_T&) = delete;

protected:
  unsigned char* buffer;
  NewOrExistingSharedMemoryRegion_t region;
  HANDLE event = INVALID_HANDLE_VALUE;
};

namespace panels {

// The writer: acquire_slot, fill the slot's image (`data`, N bytes) and descriptor, publish.
template <class Interacts>
class image_writer_T : public Interacts {
public:
  using buffer_t = typename Interacts::buffer_t;
  using Interacts::Interacts;

  // The slot to write: chosen (and its header stamped) when none is held, then the same until
  // publish.
  buffer_t* acquire_slot() {
    if (!held_address) held_slot = core().acquire(held_address);
    return reinterpret_cast<buffer_t*>(held_address);
  }
  // Hands the held slot to the reader and signals the event; nothing when no slot is held.
  void publish() {
    if (!held_address) return;
    core().publish(held_slot, this->event);
    held_address = nullptr;
  }

protected:
  int held_slot = 1;
  unsigned char* held_address = nullptr;

private:
  image_buffer_core_t core() const { return image_buffer_core_t(this->buffer, Interacts::image_bytes); }
};

}  // namespace panels

namespace tessin {
template <std::int32_t N>
class InteractsWithImageTransferBuffer_T : public InteractsWithInterProcessLockFreeSharedBuffer_T<N, ImageBufferDescriptor_t> {
public:
  using InteractsWithInterProcessLockFreeSharedBuffer_T<N, ImageBufferDescriptor_t>::InteractsWithInterProcessLockFreeSharedBuffer_T;
};
template <std::int32_t N>
class ImageWriter_T : public panels::image_writer_T<InteractsWithImageTransferBuffer_T<N>> {
public:
  using panels::image_writer_T<InteractsWithImageTransferBuffer_T<N>>::image_writer_T;
};
}  // namespace tessin

namespace mobile_display {
template <std::int32_t N>
class InteractsWithImageTransferBuffer_T : public InteractsWithInterProcessLockFreeSharedBuffer_T<N, ImageBufferDescriptor_t> {
public:
  using InteractsWithInterProcessLockFreeSharedBuffer_T<N, ImageBufferDescriptor_t>::InteractsWithInterProcessLockFreeSharedBuffer_T;
};
template <std::int32_t N>
class ImageWriter_T : public panels::image_writer_T<InteractsWithImageTransferBuffer_T<N>> {
public:
  using panels::image_writer_T<InteractsWithImageTransferBuffer_T<N>>::image_writer_T;
};
}  // namespace mobile_display
