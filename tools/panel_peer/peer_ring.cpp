/*
 * Runs the writing end of a ring in shared memory, both by the protocol and, on request, against
 * it. The constructor maps the region and leaves an existing one as it finds it, so a restarted
 * writer carries on from the indices stored there. A normal write fills the entry first and
 * publishes it by moving the write index. The other calls skip parts of that sequence to overrun
 * the reader, stop halfway through a record or plant bad values.
 */
#include "peer_ring.h"

#include "plat/base.h"
#include "plat/handle_table.h"
#include "plat/kernel.h"

#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace peer {

ring_writer_t::ring_writer_t(const panel_t& panel) : e_(panel.record_size) {
  const std::string name = panel.ring_base + "_sharedRegion";
  const std::int32_t size = ring_region_size(e_);
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name.c_str());
  if (!mapping_) throw std::runtime_error("cannot create " + name);
  // Read straight after the create call, since a later system call may replace the last error.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  base_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(size)));
  if (!base_) throw std::runtime_error("cannot map " + name);
  new_items_ = CreateEventA(nullptr, FALSE, FALSE, (panel.ring_base + "_newItemsAvailable").c_str());
  new_free_slots_ = CreateEventA(nullptr, FALSE, FALSE, (panel.ring_base + "_newFreeSlotsAvailable").c_str());
  if (!new_items_ || !new_free_slots_) throw std::runtime_error("cannot create the events of " + panel.ring_base);
  if (!existed) {
    // Zeroed indices are equal, which means an empty ring, so only the capacity needs a value of
    // its own.
    std::memset(base_, 0, static_cast<std::size_t>(size));
    store(field(capacity), ring_entries);
  }
  say("ring " + name + (existed ? " existed" : " created"));
}

ring_writer_t::~ring_writer_t() {
  CloseHandle(new_free_slots_);
  CloseHandle(new_items_);
  UnmapViewOfFile(base_);
  CloseHandle(mapping_);
}

std::int32_t ring_writer_t::own_write_index() const {
  // Our own index, unless someone wrote garbage into it (we may have been asked to).
  const std::int32_t w = load(field(write_index), std::memory_order_relaxed);
  // Values such as 21 or -1 become 0, which keeps the entry address inside the region.
  return w >= 0 && w < ring_entries ? w : 0;
}

void ring_writer_t::fill(std::int32_t entry, const std::vector<std::int32_t>& fields) {
  unsigned char* at = base_ + entry * e_;
  // Fields the caller leaves out read as zero instead of keeping bytes of an older record; fields
  // beyond the entry size are dropped.
  std::memset(at, 0, static_cast<std::size_t>(e_));
  for (std::size_t i = 0; i < fields.size() && static_cast<std::int32_t>(4 * i) < e_; ++i) std::memcpy(at + 4 * i, &fields[i], 4);
}

bool ring_writer_t::write(const std::vector<std::int32_t>& fields) {
  const std::int32_t w = own_write_index();
  const std::int32_t next = (w + 1) % ring_entries;
  for (int waited = 0;; ++waited) {
    std::int32_t r = load(field(read_index));
    if (r == ring_entries) r = 0;  // the reader between its two stores
    // The ring is full when the next index meets the read index, so one entry stays free: with
    // read index 0, writing stops at write index 20, with 20 records waiting.
    if (next != r) break;
    if (waited == 2000) return false;
    Sleep(1);
  }
  fill(w, fields);
  // The release store comes after the fill, so a reader that loads the new index with acquire also
  // sees the whole record.
  store(field(write_index), next);
  store(field(items_written), load(field(items_written), std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  SetEvent(new_items_);
  return true;
}

void ring_writer_t::overrun(const std::vector<std::int32_t>& fields) {
  const std::int32_t w = own_write_index();
  fill(w, fields);
  // Neither the item count nor the event is touched here. If the new index lands on the read
  // index, a full ring looks empty.
  store(field(write_index), (w + 1) % ring_entries);
}

void ring_writer_t::die_mid_write(const std::vector<std::int32_t>& fields) {
  unsigned char* at = base_ + own_write_index() * e_;
  // Stepping the limit by 8 while copying 4 bytes stops about halfway: a 16-byte entry gets two
  // fields. The write index stays put, so the entry remains unpublished.
  for (std::size_t i = 0; i < fields.size() && static_cast<std::int32_t>(8 * i) < e_; ++i) std::memcpy(at + 4 * i, &fields[i], 4);
  say("dying");
  kill(getpid(), SIGKILL);
  _exit(137);
}

bool ring_writer_t::set(const std::string& name, std::int32_t value) {
  static const std::pair<const char*, ring_field_t> fields[] = {{"capacity", capacity},
                                                                {"write_index", write_index},
                                                                {"read_index", read_index},
                                                                {"items_written", items_written},
                                                                {"items_read", items_read}};
  for (const auto& [n, f] : fields)
    if (name == n) {
      // The value is stored without a range check, so out-of-range indices and capacities can be
      // planted.
      store(field(f), value);
      return true;
    }
  return false;
}

}  // namespace peer
