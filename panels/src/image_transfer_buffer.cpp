/*
 * Runs the writer's side of a three-slot image buffer in shared memory. A slot is acquired that is
 * neither the last one published nor the one named by the read field, the caller fills it, and
 * publishing its number makes it the newest and signals the event. Both index fields can be
 * changed by another process, so they are accessed atomically and range-checked before they select
 * a slot.
 */
#include "panels/image_transfer_buffer.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "plat/base.h"
#include "plat/kernel.h"

#include <atomic>
#include <cstring>

namespace panels {

namespace {

std::int32_t load(std::int32_t* p) { return std::atomic_ref<std::int32_t>(*p).load(std::memory_order_acquire); }
void store(std::int32_t* p, std::int32_t v) { std::atomic_ref<std::int32_t>(*p).store(v, std::memory_order_release); }

}  // namespace

// The result always differs from both r and w, so neither of those slots is overwritten. With r =
// 2 and w = 1 the index is 3*2 + 1 - 1 = 6, which gives slot 3. Out-of-range values are replaced
// first, which keeps the index within 0 to 11.
int choose_slot(std::int32_t r, std::int32_t w) {
  // Indexed by 3*R + W - 1.
  static constexpr int table[12] = {2, 3, 1, 2, 3, 2, 3, 3, 1, 2, 1, 1};
  if (w < 1 || w > 3) w = 1;
  if (r < 0 || r > 3) r = 0;
  return table[3 * r + w - 1];
}

void image_buffer_core_t::announce(bool created, const std::string& region_name) {
  if (!created) {
    ox::console << "Shared region " << region_name << " already exists" << std::endl;
    return;
  }
  ox::console << "Shared region " << region_name << " did not exist, has been created" << std::endl;
  for (int k = 1; k <= 3; ++k) {
    unsigned char* slot = slot_address(k);
    stamp(slot);
    std::memset(slot + 12, 0, static_cast<std::size_t>(n_));
  }
  // Stored after the slots are laid out, with release order, so a process that sees these values
  // also sees the headers and zeroed pixels.
  store(w(), 1);
  store(r(), 0);
}

HANDLE image_buffer_core_t::open_event(const std::string& event_name) {
  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, event_name.c_str());
  // Fetched straight after the call, since the console output below could change the thread's last
  // error.
  const DWORD error = GetLastError();
  if (!h) {
    if (error == ERROR_INVALID_HANDLE)
      ox::console << "Kernel object " << event_name << " already exists but is not an event" << std::endl;
    throw ox::exception_t("Failed to create event " + event_name);
  }
  ox::console << "Event " << event_name
              << (error == ERROR_ALREADY_EXISTS ? " already exists" : " did not exist, has been created") << std::endl;
  return h;
}

void image_buffer_core_t::stamp(unsigned char* slot) {
  // Three 32-bit fields take 12 bytes, so the pixel data starts at slot + 12.
  const std::int32_t header[3] = {12, n_, n_};
  std::memcpy(slot, header, sizeof header);
}

int image_buffer_core_t::acquire(unsigned char*& address) {
  const int slot = choose_slot(load(r()), load(w()));
  address = slot_address(slot);
  stamp(address);
  return slot;
}

void image_buffer_core_t::publish(int slot, HANDLE event) {
  store(w(), slot);
  std::int32_t none = 0;
  // Only a read field of 0 is replaced by the new slot; a slot number already there stays, and
  // choose_slot keeps avoiding it.
  std::atomic_ref<std::int32_t>(*r()).compare_exchange_strong(none, slot, std::memory_order_seq_cst);
  SetEvent(event);
}

}  // namespace panels
