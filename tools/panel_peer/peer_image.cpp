/*
 * Reads the images that a publisher leaves in a named shared region with three slots. R names the
 * slot to read, and 0 means none; poll checks that slot, prints its checksum and sets R back to 0,
 * which hands the buffer back. Each slot holds a 12-byte header, the n_ image bytes, a sequence
 * number, a page number and a busy byte. Hold, dump and set requests act on the same object that
 * poll is reading.
 */
#include "peer_image.h"

#include "ox/crc32.h"
#include "plat/base.h"
#include "plat/handle_table.h"
#include "plat/kernel.h"

#include <cstdio>
#include <stdexcept>

namespace peer {

image_reader_t::image_reader_t(const panel_t& panel) : n_(panel.image_bytes) {
  const std::string name = panel.image_base + "_shared_region";
  const auto size = image_region_size(n_);
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name.c_str());
  if (!mapping_) throw std::runtime_error("cannot create " + name);
  // Must come straight after the creation, since later calls may change the last error.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  base_ = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(size)));
  if (!base_) throw std::runtime_error("cannot map " + name);
  event_ = CreateEventA(nullptr, FALSE, FALSE, (panel.image_base + "_event").c_str());
  if (!event_) throw std::runtime_error("cannot create " + panel.image_base + "_event");
  // A region that was already there keeps its slots and indexes, so an image published before this
  // start can still be read.
  if (!existed) {
    for (std::int32_t k = 1; k <= 3; ++k) {
      const std::int32_t header[3] = {12, n_, n_};
      std::memcpy(slot(k), header, sizeof header);
    }
    store(w(), 1);
    store(r(), 0);
  }
  say("buffer " + name + (existed ? " existed" : " created"));
}

image_reader_t::~image_reader_t() {
  CloseHandle(event_);
  UnmapViewOfFile(base_);
  CloseHandle(mapping_);
}

void image_reader_t::poll(DWORD milliseconds) {
  // The outcome is ignored: R is checked after a timeout too, so a missed signal only delays an
  // image.
  WaitForSingleObject(event_, milliseconds);
  const std::int32_t k = load(r());
  if (held_ || k < 1 || k > 3) return;  // held_ after R: a hold ordered before a publish is seen
  unsigned char* s = slot(k);
  // R is left as it is, so the next poll tries the same slot again. With n_ = 153600 this byte is
  // at 153620.
  if (s[20 + n_] != 0) return;  // being written
  ox::crc32_t crc;
  crc.update(s + 12, static_cast<std::size_t>(n_));
  std::int32_t sequence, page;
  std::memcpy(&sequence, s + 12 + n_, 4);
  std::memcpy(&page, s + 16 + n_, 4);
  {
    std::lock_guard<std::mutex> lock(dump_mutex_);
    if (!dump_path_.empty()) {
      if (FILE* f = std::fopen(dump_path_.c_str(), "wb")) {
        std::fwrite(s + 12, 1, static_cast<std::size_t>(n_), f);
        std::fclose(f);
      }
    }
  }
  char line[96];
  std::snprintf(line, sizeof line, "image %d %d %d %08x", k, sequence, page, crc.value());
  store(r(), 0);  // before the line, so that whoever reads it may publish again
  say(line);
}

void image_reader_t::dump_to(const std::string& path) {
  std::lock_guard<std::mutex> lock(dump_mutex_);
  dump_path_ = path;
}

bool image_reader_t::set(const std::string& field, std::int32_t value) {
  if (field == "W" || field == "R") {
    store(field == "W" ? w() : r(), value);
    return true;
  }
  static const char* const headers[] = {"data_offset", "data_capacity", "data_length"};
  for (int h = 0; h < 3; ++h)
    for (std::int32_t k = 1; k <= 3; ++k)
      if (field == headers[h] + std::to_string(k)) {
        // Header fields are four bytes each, so data_length2 is at slot 2 plus 8. The value is
        // stored unchecked, and poll still reads n_ bytes from offset 12 whatever the header says.
        store(slot(k) + 4 * h, value);
        return true;
      }
  return false;
}

}  // namespace peer
