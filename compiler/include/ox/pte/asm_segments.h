// The segments of one DSP's assembly source: which one is open, how many words each holds so far
// and where each starts (set by the architecture file), and the net emitter that lays out the
// audio buffers of the DSP's connections in them.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace ox::pte {

class pte_imp_t;
class dsp_ti_t;
class connection_ti_t;
class port_ti_t;

struct asm_segment_t {
  std::int32_t bus = 0;  // 0: data memory ("/dm"), otherwise program memory ("/pm")
  std::string name;
  std::int32_t size = 0;  // words written so far
  std::uint32_t address = 0;

  // Equal names and buses; equal names on different buses throw "asm_segment_t::operator==() --
  // segments '<this>' and '<other>' differ only by bus".
  bool operator==(const asm_segment_t& other) const;
};

class asm_segment_manager_t {
public:
  // The entry of that name, inserted empty (bus 0, no name, size 0, address 0) when missing.
  asm_segment_t& entry_get(const std::string& name);
  // Overwrites (or inserts) the entry of the segment's name with all four fields.
  void segment_set(const asm_segment_t& segment);
  // Throw "No segment, '<name>'".
  asm_segment_t& find(const std::string& name);
  std::uint32_t address_get(const std::string& name);
  void address_set(const std::string& name, std::uint32_t address);

  // False when no segment is open, else the open entry == segment.
  bool is_current(const asm_segment_t& segment) const;
  // Opens the table's entry of the segment's name, closing the open one first; nothing is written
  // when it is open already. The table entry's bus is written, not the argument's.
  void segment_begin(const asm_segment_t& segment, std::ostream& out);
  // Writes ".endseg;" whether or not a segment is open.
  void segment_end(std::ostream& out);
  // Throw "asm_segment_manager_t::<operation>() -- current is NULL\n".
  asm_segment_t& current_get();
  void add_to_current(std::int32_t words);

  std::map<std::string, asm_segment_t> segments;
  asm_segment_t* current = nullptr;
};

// The data-bus segment of that name, for segment_begin.
inline asm_segment_t dm_segment(const std::string& name) { return {0, name, 0, 0}; }
inline asm_segment_t pm_segment(const std::string& name) { return {1, name, 0, 0}; }

// "<device instance name>_<port ruid>".
std::string net_label_get(const port_ti_t& endpoint);
// The audio buffers of every connection of the DSP, in its net list order.
void nets_emit(std::ostream& out, pte_imp_t& imp, dsp_ti_t& dsp);
// One net: its labels, export and buffer, one in "seg_net_dm" or one per half in "seg_net_0_dm"
// and "seg_net_1_dm" for a DMA net, with alignment and clobber-zone pads for link-port channels.
// Throws "net <ruid> is odd sized; this is illegal" before writing anything.
void net_emit(std::ostream& out, dsp_ti_t& dsp, const connection_ti_t& net);

// The vector lengths a connection may have: 4, 6, 8, 12, 16, 24 and 32.
bool vector_length_allowed(std::int32_t length);

}  // namespace ox::pte
