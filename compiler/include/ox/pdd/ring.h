// KLOR rings: the connected group of DSP devices around one KLOR device, with the bus channels it
// carries. KLOR pass 1 builds one ring per group, cleans up and traces its channels (`wire`) and
// takes the KLOR device out of the signal path (`reroute`); KLOR pass 2 checks the rates, detaches
// the sinks on other units and builds the ring transport. The bus record of the same KLOR device
// (bus_ring.h) keeps the results for the later stages; the rings end with KLOR pass 2.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ox/graph/graph.h"
#include "ox/pdd/bus_ring.h"
#include "ox/pdd/processor_unit.h"

namespace ox::pdd {

class device_t;
class port_t;
class vorn_system_ci_t;

// Collects the units a start vertex is traceable to: the "role" of every role-preassigned device
// the search reaches. Vertex k is entry k of the device vector.
class port_trace_visitor_t : public graph::visitor_t {
 public:
  explicit port_trace_visitor_t(const std::vector<device_t*>& devices) : devices(&devices) {}

  void discover_vertex(graph::vertex_t v, const graph::graph_t& g) override;

  // Clears the role names, then searches everything reachable from start.
  void trace(const graph::graph_t& graph, graph::vertex_t start);
  // " a b": every role name, each behind one blank.
  std::string roles_text() const;

  const std::vector<device_t*>* devices;
  std::set<std::string> roles;  // byte-wise order
};

class ring_t {
 public:
  using port_trace_visitor_t = ox::pdd::port_trace_visitor_t;
  // Which ring took each unit; shared by the rings of one pass.
  using unit_ring_map_t = std::map<vorn_t*, ring_t*, unit_less_t>;

  struct channel_t {
    port_t* input = nullptr;   // the KLOR device's input of the channel
    port_t* output = nullptr;  // and its output
    port_t* source = nullptr;  // the port driving the input
    vorn_t* source_node = nullptr;
    // Sinks of the output on another unit than the source, with the unit each traces to (null
    // when the trace was ambiguous).
    std::vector<std::pair<port_t*, vorn_t*>> remote_sinks;
  };

  // Takes the group's devices (vertex positions into candidates, in the group's order): its
  // KLOR device, its DSP devices and, in role-name order, the units they are preassigned to.
  // Reports connected KLORs, units without KLOR hardware or already on another ring of the pass,
  // and a KLOR without any preassignment (which aborts when the KLOR is wired).
  ring_t(vorn_system_ci_t& system, const std::string& sample_rate, const std::vector<device_t*>& candidates,
         const std::vector<graph::vertex_t>& group, unit_ring_map_t& unit_ring);
  ring_t(const ring_t&) = delete;
  ring_t& operator=(const ring_t&) = delete;

  // The KLOR device's audio inputs and outputs by index; "KLOR: input/output channel count
  // discrepancy" unless each list has channel_count ports.
  void klor_ports_get(std::vector<port_t*>& inputs, std::vector<port_t*>& outputs) const;

  // Deletes the useless channels (undriven, fed from the KLOR itself, or a signal already on an
  // earlier channel), traces every kept channel's source and sinks to their units and fills the
  // bus's channel tables. Needs bus, sized for channel_count.
  void wire();
  // Hangs every sink of a channel on its source's connection and leaves the KLOR device unwired.
  void reroute();

  // Reports sources and remote sinks whose rate is not the ring's.
  void sample_rates_check();
  void remote_sinks_detach();
  // Inserts the send, receive and relay devices of the ring and their KLOR and MLOR links, and
  // fills the bus's send and receive tables and transfer lists.
  void transport_build();

  // Drops every reference to a device about to be deleted.
  void device_forget(const device_t& device);

  device_t* klor = nullptr;
  std::vector<vorn_t*> nodes;  // role-name order
  klor_bus_t* bus = nullptr;
  vorn_system_ci_t* system;
  std::string sample_rate;         // the system's, as written
  std::vector<device_t*> devices;  // the group's DSP devices, in the group's order
  std::unordered_map<const device_t*, std::int32_t> device_index;  // position in devices
  std::vector<channel_t> channels;
  std::int32_t channel_count = 0;  // lowered for every channel wire deletes

 private:
  void channels_clean(std::vector<port_t*>& kept_inputs, std::vector<port_t*>& kept_outputs);
  void sources_trace(const std::vector<port_t*>& kept_inputs, const graph::graph_t& graph,
                     port_trace_visitor_t& visitor);
  void sinks_trace(const std::vector<port_t*>& kept_outputs, const graph::graph_t& graph,
                   port_trace_visitor_t& visitor);
  const std::string& processor_word() const;
};

// The rings of one compile, in the order KLOR pass 1 made them.
using ring_set_t = std::list<std::unique_ptr<ring_t>>;

}  // namespace ox::pdd
