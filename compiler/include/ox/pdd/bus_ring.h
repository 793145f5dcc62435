// KLOR bus records. A KLOR is drawn as one virtual device with N numbered inputs and outputs: a
// signal wired into input i on one unit is available at output i on every unit of the bus. One
// `klor_bus_t` per KLOR device records the units it joins, the probe channels it must carry and,
// per unit, which ports send and receive each channel.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ox/pdd/processor_unit.h"

namespace ox::pdd {

class connection_t;
class device_t;
class port_t;

using unit_set_t = std::set<vorn_t*, unit_less_t>;

// What one unit sends and receives on a bus; every table has one entry per bus channel.
struct klor_node_t {
  std::vector<std::int32_t> channels;                   // channels sourced on this unit, ascending
  std::vector<std::vector<port_t*>> send_inputs;        // DSP 0 and 1: the send input of each channel
  std::vector<std::vector<port_t*>> receive_outputs;    // DSP 0 to 5: the receive output of each channel
  std::vector<std::vector<std::int32_t>> dsp_channels;  // DSP 0 to 5: channels the chip's own devices send
};

struct klor_bus_t {
  // Lists the units in role-name order and points each unit's record back to this bus.
  klor_bus_t(device_t* klor, const std::string& name, const unit_set_t& units);
  klor_bus_t(const klor_bus_t&) = delete;
  klor_bus_t& operator=(const klor_bus_t&) = delete;

  // Sizes every table for n channels: channel_node to n nulls, and for every unit 2 send and 6
  // receive vectors of n null ports and 6 empty chip channel lists. Earlier contents are lost.
  void channels_size(std::int32_t n);

  device_t* klor;
  std::string name;  // "KLOR <n>"
  std::vector<vorn_t*> nodes;
  std::map<vorn_t*, klor_node_t, unit_less_t> node_tables;
  std::vector<connection_t*> probe_connections;  // probe signals that must cross this bus
  std::map<port_t*, std::int32_t> port_channel;  // channel of each channel source and remote sink
  std::vector<vorn_t*> channel_node;             // the unit each channel's source lies on
};

}  // namespace ox::pdd
