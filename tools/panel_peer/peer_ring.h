// The writer's side of a panel ring.
#pragma once

#include "peer_layout.h"
#include "plat/types.h"

#include <vector>

namespace peer {

class ring_writer_t {
public:
  // Opens or creates the region and both events; lays the ring out when it created it.
  explicit ring_writer_t(const panel_t& panel);
  ~ring_writer_t();

  // By the protocol: fill entry W, then W = (W + 1) mod 21; waits up to 2 s while the ring is
  // full. False when it stayed full.
  bool write(const std::vector<std::int32_t>& fields);
  // Fills entry W and moves W on whether or not the reader has taken the entry.
  void overrun(const std::vector<std::int32_t>& fields);
  // Writes half a record into entry W and kills the process.
  [[noreturn]] void die_mid_write(const std::vector<std::int32_t>& fields);
  // Any ring field by name: capacity, write_index, read_index, items_written, items_read.
  bool set(const std::string& field, std::int32_t value);

private:
  std::int32_t own_write_index() const;
  void fill(std::int32_t entry, const std::vector<std::int32_t>& fields);
  unsigned char* field(ring_field_t f) const { return base_ + ring_entries * e_ + f; }

  std::int32_t e_;
  HANDLE mapping_ = nullptr;
  unsigned char* base_ = nullptr;
  HANDLE new_items_ = nullptr;
  HANDLE new_free_slots_ = nullptr;
};

}  // namespace peer
