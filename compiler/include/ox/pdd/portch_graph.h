// The port and channel graph: one vertex per (port, channel) of the signal-processing devices and
// one edge per way a sample can travel, inside a device from an input to an output and along a
// connection from its driving port to the others. Bus devices carry many channels on one port,
// so the delay passes can follow each channel through them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ox/graph/graph.h"

namespace ox::pdd {

class device_t;
class port_t;

class portch_graph_t {
 public:
  using pair_t = std::pair<port_t*, std::int32_t>;  // (port, channel counted from 0)

  // Appends a vertex and maps the pair to it; a pair added again maps to its newest vertex.
  std::int32_t vertex_add(port_t* port, std::int32_t channel);
  // Appends the edge between the vertices of two pairs. A pair that is no vertex (a port of a
  // device outside the graph, a channel beyond the port's count) adds nothing: false.
  bool edge_add(const pair_t& from, const pair_t& to);
  // Throws ox::exception_t for an index outside the vertex list.
  const pair_t& vertex_get(std::int32_t index) const;
  // The vertex of a pair, -1 when it is none.
  std::int32_t index_get(const pair_t& pair) const;

  std::int32_t vertex_count() const { return static_cast<std::int32_t>(vertices_.size()); }
  const std::vector<pair_t>& vertices() const { return vertices_; }
  // Per vertex, the device of its port when the port is in the audio domain, else null: what a
  // walk over many edges needs of a vertex, without reaching for its port.
  const std::vector<const device_t*>& audio_devices() const { return audio_devices_; }
  // In the order added; each edge's data is its position.
  const std::vector<graph::edge_t>& edges() const { return edges_; }

 private:
  // The index map: open addressing with linear probing, looked up by identity only, so nothing
  // depends on the order of addresses. An empty slot has index -1.
  struct slot_t {
    const port_t* port = nullptr;
    std::int32_t channel = 0;
    std::int32_t index = -1;
  };
  // The pair's slot, or the empty one where it would go.
  std::size_t slot_find(const port_t* port, std::int32_t channel) const;
  void slots_grow();

  std::vector<pair_t> vertices_;
  std::vector<const device_t*> audio_devices_;
  std::vector<graph::edge_t> edges_;
  std::vector<slot_t> slots_ = std::vector<slot_t>(64);
  std::uint32_t slot_shift_ = 64 - 6;  // 64 - log2 of the slot count
  std::size_t slots_used_ = 0;
};

// The device's vertices and the edges inside it. Transmitters ("channel_count" n): a sink on
// channel 0, other ports on channels 0..n-1, audio input j feeding channel j of every output.
// Receivers: the reverse, channel j of every input (for a link receiver with an MLOR input, its
// link inputs only) feeding audio output j. Other devices: every port on channel 0; a device whose
// "combiner" reads true (default "false") feeds every audio input to every audio output, any
// other feeds audio input k to audio output k by port index. A bus device without
// "channel_count" throws the property set's error; a non-combiner with fewer audio inputs than
// outputs is reported and throws "Compile aborted due to above error".
void portch_graph_device_add(const device_t& device, portch_graph_t& graph);

// The edges along the connections of the device's source ports, channel by channel (every
// channel of a transmitter, channel 0 of anything else), to every other port of the connection
// except flow-break ports and, behind an MLOR send, link receivers' MLOR inputs. Run after
// every device of the graph is added.
void portch_graph_connections_add(const device_t& device, portch_graph_t& graph);

}  // namespace ox::pdd
