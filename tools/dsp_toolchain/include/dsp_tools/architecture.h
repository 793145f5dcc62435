// The architecture file the linker places segments by:
//   # comment lines
//   .system NAME;
//   .processor=ADSP21161;
//   .segment /pm|/dm /ram /begin=0xHEX /end=0xHEX /width=32|48 [/uninit|/cheap|/cstack] NAME;
//   .endsys;
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsp_tools {

struct ach_segment_t {
  std::string name;
  bool pm = false;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;  // last word; begin - 1 for a segment of no words
  unsigned width = 32;
  std::string kind;  // "uninit", "cheap", "cstack" or empty
  int line = 0;

  std::uint64_t words() const { return std::uint64_t{end} + 1 - begin; }
};

struct architecture_t {
  std::string system;
  std::string processor;
  std::vector<ach_segment_t> segments;  // in file order

  const ach_segment_t* segment_find(std::string_view name) const;
};

// A region of the processor's address space that segments must lie in.
struct region_window_t {
  std::string_view name;
  std::uint32_t begin;
  std::uint32_t end;  // one past the last word
};

// block0, block1, external SDRAM for code and for data, and the echo-canceller pseudo-region.
const std::vector<region_window_t>& region_windows();

// Reads and checks the file: directives in the order above, names of at most 8 characters, each
// segment once, every range inside one region window (the length records "heap_len" and
// "stak_len" excepted) and no two ranges of one width overlapping. Throws error_t naming file and
// line.
architecture_t architecture_read(const std::string& text, const std::string& file);

}  // namespace dsp_tools
