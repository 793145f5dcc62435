// The reader's side of a panel's image buffer.
#pragma once

#include "peer_layout.h"
#include "plat/types.h"

#include <atomic>
#include <mutex>
#include <string>

namespace peer {

class image_reader_t {
public:
  // Opens or creates the region and the event; lays the buffer out when it created it.
  explicit image_reader_t(const panel_t& panel);
  ~image_reader_t();

  // Waits for the event up to `milliseconds`, then takes slot R when it is 1..3 and not being
  // written: prints "image <slot> <sequence> <page index> <crc>" and gives the slot back (R = 0).
  // While held, R is neither read nor given back.
  void poll(DWORD milliseconds);
  void hold(bool on) { held_ = on; }
  // From now on each image taken is written raw to the file (replacing it) before its line.
  void dump_to(const std::string& path);
  // W, R, or data_offset<k>, data_capacity<k>, data_length<k> of slot k.
  bool set(const std::string& field, std::int32_t value);

private:
  unsigned char* slot(std::int32_t k) const { return base_ + (k - 1) * slot_size(n_); }
  unsigned char* w() const { return base_ + 3 * slot_size(n_); }
  unsigned char* r() const { return w() + 4; }

  std::int32_t n_;
  HANDLE mapping_ = nullptr;
  unsigned char* base_ = nullptr;
  HANDLE event_ = nullptr;
  std::atomic<bool> held_{false};
  std::mutex dump_mutex_;
  std::string dump_path_;
};

}  // namespace peer
