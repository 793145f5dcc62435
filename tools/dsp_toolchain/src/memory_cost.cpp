/*
 * Describes one object's memory use as XML text: one element per segment with its word size,
 * length and block, then the externs whose names begin with _ox. Word size and block are first
 * derived from the segment's content and bus, and a match in the fixed table replaces both.
 */
#include "dsp_tools/memory_cost.h"

#include <string_view>

namespace dsp_tools {

namespace {

struct known_segment_t {
  std::string_view name;
  int word_size;
  int block;  // 0 block0, 1 block1, 2 external code, 3 external data, 4 the echo-canceller pseudo-region
};

// The fixed segments, under the names the assembler sees (the 8-character aliases).
constexpr known_segment_t known_segments[] = {
    {"seg_dmda", 4, 1}, {"seg_pmda", 4, 0}, {"seg_addm", 4, 1}, {"seg_adpm", 4, 0}, {"seg_apw0", 4, 1},
    {"seg_apw1", 4, 1}, {"seg_apr0", 4, 1}, {"seg_apr1", 4, 1}, {"seg_ainf", 4, 1}, {"seg_rl00", 6, 0},
    {"seg_rl01", 6, 0}, {"seg_rl10", 6, 0}, {"seg_rl11", 6, 0}, {"seg_ndm", 4, 1},  {"seg_n0dm", 4, 1},
    {"seg_n1dm", 4, 1}, {"seg_dbuf", 4, 1}, {"seg_pbuf", 4, 0}, {"seg_dtcb", 4, 1}, {"seg_ptcb", 4, 0},
    {"seg_dram", 4, 3}, {"seg_pmco", 6, 0}, {"s_dramin", 8, 2}, {"s_dramco", 8, 2}, {"seg_aec", 4, 4},
};

}  // namespace

std::string memory_cost_write(const object_t& object) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<object_memory>\n  <segments>\n";
  for (const auto& s : object.segments) {
    // A segment outside the table gets 6 when it holds an instruction and 4 otherwise; seg_pmco is
    // in the table, so it stays at 6 even with no code.
    int word_size = s.has_code() ? 6 : 4;
    int block = s.pm ? 0 : 1;
    for (const auto& k : known_segments)
      if (k.name == s.name) {
        word_size = k.word_size;
        block = k.block;
      }
    out += "    <segment name=\"" + s.name + "\" word_size=\"" + std::to_string(word_size) + "\" length=\"" +
           std::to_string(s.words) + "\" address=\"0\" block=\"" + std::to_string(block) + "\"/>\n";
  }
  out += "  </segments>\n  <external_references>\n";
  for (const auto& e : object.externs)
    if (e.compare(0, 3, "_ox") == 0) out += "    <external_reference name=\"" + e + "\"/>\n";
  out += "  </external_references>\n</object_memory>\n";
  return out;
}

}  // namespace dsp_tools
