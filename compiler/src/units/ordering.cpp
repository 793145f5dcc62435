// Allocation and execution order of one DSP chip.
#include "ox/pdd/ordering.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <list>
#include <unordered_map>

#include "ox/graph/topo_sort.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/model.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/records.h"
#include "ox/pdd/report_subjects.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

const std::string allocation_order = "allocation_order";
const std::string execution_order = "execution_order";

// Transfer devices carry their channels on consecutive nets. The forwarder relays its input as
// it comes and is not one of them.
bool carries_channels(std::int32_t kind) {
  // The range test relies on the numeric order of the kinds: a new kind placed between the serial
  // receiver and the link transmitter would count as carrying channels.
  return (kind >= port_kind_receiver_serial_port && kind <= port_kind_transmitter_link_port) ||
         kind == port_kind_receiver_link_ext_port || kind == port_kind_receiver_link_link_port;
}

// The chains that transfer devices make of a chip's connections: each connection with the ones
// before and after it. Looked up by identity; walked in the connections' design order.
class link_table_t {
 public:
  // A null previous marks a possible chain head and a null next a possible tail; both are final
  // only after all transfer devices have been walked.
  struct link_t {
    connection_t* connection;
    connection_t* previous = nullptr;
    connection_t* next = nullptr;
  };

  // The connection's entry, made when missing. Entries never move (a deque keeps references).
  link_t& get(connection_t* connection) {
    // The size is read before the push, so it is the index the new entry will fill. A known
    // connection keeps its old index.
    const auto [found, added] = index_.try_emplace(connection, links_.size());
    if (added) links_.push_back({connection});
    return links_[found->second];
  }

  bool empty() const { return links_.empty(); }
  std::size_t size() const { return links_.size(); }

  // The entries in the order of the system's connection list, so that chain heads are met and
  // subjects named the same way in every run; a connection the system does not list (none in a
  // compile) comes after, in the order first met.
  std::vector<link_t*> design_ordered() {
    // The largest size_t marks a connection not yet found in the system's list.
    std::vector<std::size_t> rank(links_.size(), std::numeric_limits<std::size_t>::max());
    std::size_t position = 0;
    if (links_.size() > 1)
      if (const vorn_system_ci_t* system = vorn_system_ci_t::current())
        for (const auto& record : system->connections_get()) {
          const auto found = index_.find(record->connection.get());
          if (found != index_.end()) rank[found->second] = position;
          ++position;
        }
    // The position is now one past the last listed rank, so unlisted entries sort behind the
    // listed ones. With 5 records, an unlisted entry at index 2 gets rank 7. No two ranks are
    // equal, so the unstable sort below still gives one fixed order.
    for (std::size_t k = 0; k < rank.size(); ++k)
      if (rank[k] == std::numeric_limits<std::size_t>::max()) rank[k] = position + k;

    std::vector<std::size_t> order(links_.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    std::vector<link_t*> out;
    out.reserve(order.size());
    for (std::size_t k : order) out.push_back(&links_[k]);
    return out;
  }

 private:
  std::deque<link_t> links_;
  std::unordered_map<const connection_t*, std::size_t> index_;
};

}  // namespace

// Restarts numbering at 0 around the given numbers. They are sorted because take_run passes over
// them with a cursor that only moves forward; duplicates do no harm.
void order_counter_t::reset(std::vector<std::int32_t> taken) {
  std::sort(taken.begin(), taken.end());
  taken_ = std::move(taken);
  next_ = 0;
  cursor_ = 0;
}

// Returns the first of a run of consecutive free numbers, moving the start past each taken number
// that falls inside the run. With 2 and 5 taken, a first run of 3 tries 0, then 3, and settles on
// 6, leaving the next search at 9. Free numbers jumped over, here 0, 1, 3 and 4, are not offered
// again until a reset.
std::int32_t order_counter_t::take_run(std::int32_t length) {
  for (;;) {
    while (cursor_ < taken_.size() && taken_[cursor_] < next_) ++cursor_;
    if (cursor_ == taken_.size() || taken_[cursor_] >= next_ + length) break;
    // Widened before the addition, so stepping past the largest 32-bit number does not overflow.
    next_ = std::int64_t{taken_[cursor_]} + 1;
  }
  const std::int64_t first = next_;
  next_ += length;
  return static_cast<std::int32_t>(first);
}

void connection_allocation_order_set(connection_t& connection, std::int32_t number) {
  verify(connection.connection_ci, "connection_allocation_order_set: " + connection.ruid + " has no record");
  connection.connection_ci->xproperty_set(allocation_order, to_string_int(number), "int", std::string());
}

// A device that already has a number keeps it and uses none from the counter, so design numbers
// survive and a device may turn up in more than one pass.
void device_execution_order_set(device_t& device, order_counter_t& counter) {
  if (device.property_exists(execution_order)) return;
  verify(device.device_ci, "device_execution_order_set: " + device.path_get(true) + " has no record");
  device.device_ci->xproperty_set(execution_order, to_string_int(counter.take()), "int", std::string());
}

// Numbers the chip's connections in three steps: link those on consecutive ports of each transfer
// device, give each resulting chain consecutive numbers, then number the other audio connections.
// Devices that share connections must agree on their neighbours. If one device carries a, b, c and
// another b, c, the chain a, b, c serves both; if the other carries b, d, then b would need two
// successors and "prev link" is reported.
void dsp_ci_t::allocation_order_resolve() {
  link_table_t links;
  std::string reason;
  bool failed = false;
  report_subjects_t subjects;
  const auto fail = [&](const char* why, const connection_t& subject) {
    subjects.connection_add(subject);
    reason = why;
    failed = true;
  };

  // Every port of every transfer device is looked at, even after a fault, so the report names
  // all of them.
  std::vector<port_t*> ports;
  for (device_t* device : chip->devices) {
    if (!carries_channels(port_kind_get(*device))) continue;
    ports.clear();
    device->domain_ports_get(ports, port_domain_audio, true);
    // Null for the device's first port, which has no neighbour to link to and is only checked
    // against links made by earlier devices.
    connection_t* previous = nullptr;
    for (port_t* port : ports) {
      connection_t* connection = port->connection;
      verify(connection, port->path_get() + " - unnconnected port");
      link_table_t::link_t& link = links.get(connection);
      if (previous) {
        if (!link.previous)
          link.previous = previous;
        else if (link.previous != previous)
          fail("mid link", *previous);
        link_table_t::link_t& before = links.get(previous);
        if (!before.next)
          before.next = connection;
        else if (before.next != connection)
          fail("prev link", *connection);
      } else if (link.previous && links.get(link.previous).next != connection) {
        fail("1rst link", *connection);
      }
      // Links must agree in both directions: the connection that follows this one has to name it
      // as its predecessor, or a walk along the chain would not match a walk back.
      if (link.next && links.get(link.next).previous != connection) fail("next link", *connection);
      previous = connection;
    }
  }

  // Numbers the design gave are never handed out again; a chain gets a run of free numbers.
  std::vector<std::int32_t> preset;
  // Numbers are collected from all the chip's connections, not just the linked ones, since both
  // numbering steps below draw from the same counter.
  for (connection_t* connection : chip->connections) {
    const std::string number = connection->value_get(allocation_order, "");
    if (!number.empty()) preset.push_back(from_string_int(number, 0));
  }
  order_counter_t numbers;
  numbers.reset(std::move(preset));
  if (!failed && !links.empty()) {
    const std::vector<link_table_t::link_t*> ordered = links.design_ordered();
    std::size_t numbered = 0;
    for (const link_table_t::link_t* head : ordered) {
      // Chains are walked from their heads only, so each one is numbered from its first
      // connection.
      if (head->previous) continue;
      // A numbered connection met again closes a loop (or was numbered by the design).
      std::vector<connection_t*> chain;
      for (connection_t* c = head->connection; c; c = links.get(c).next) {
        if (c->property_exists(allocation_order)) {
          reason = "loop";
          failed = true;
          break;
        }
        chain.push_back(c);
      }
      // Happens when the head itself already has a number; there is nothing to reserve a run for.
      if (chain.empty()) continue;
      // The whole run is reserved at once, after the walk, because a number given by the design
      // could otherwise fall in the middle of the chain.
      std::int32_t number = numbers.take_run(static_cast<std::int32_t>(chain.size()));
      for (connection_t* c : chain) connection_allocation_order_set(*c, number++);
      numbered += chain.size();
    }
    // A closed ring has no head, so the loop above never reaches it and the count falls short.
    // With a chain a, b and a ring c, d, only 2 of 4 links are numbered, and c and d are named in
    // the report. Links numbered by the design are not counted either.
    if (numbered != links.size()) {
      reason = "size";
      failed = true;
      for (const link_table_t::link_t* link : ordered)
        if (!link->connection->property_exists(allocation_order)) subjects.connection_add(*link->connection);
    }
  }

  if (failed) {
    std::string text = "Cannot resolve transfer device connection ordering, " + reason + " (" + path_get() + ") ";
    subjects.text_get(text);
    error_report(text, subjects);
  }

  // The remaining audio connections come last and take single numbers, as they have no neighbours
  // to stay next to. The first port's domain decides for the whole connection. This step also runs
  // after a reported failure.
  for (connection_t* connection : chip->connections) {
    if (connection->ports.empty() || connection->ports.front()->domain != "vorn_dsp_audio") continue;
    if (connection->property_exists(allocation_order)) continue;
    connection_allocation_order_set(*connection, numbers.take());
  }
}

// Starts the chip's execution order. Ordinary devices come first, sorted along the audio flow,
// then serial transmitters, then serial receivers. It resets the counter that the other ordering
// methods of this class go on using, so it must run before them.
void dsp_ci_t::devices_order(std::vector<device_t*>& mlor_receivers) {
  std::vector<device_t*> ordinary, serial_receivers, serial_transmitters, mlor_in, mlor_out;
  std::vector<std::int32_t> taken;
  for (device_t* device : chip->devices) {
    switch (port_kind_get(*device)) {
      case port_kind_none:
        ordinary.push_back(device);
        break;
      case port_kind_receiver_serial_port:
        serial_receivers.push_back(device);
        break;
      case port_kind_transmitter_serial_port:
        serial_transmitters.push_back(device);
        break;
      case port_kind_receiver_external_port:
      case port_kind_receiver_link_ext_port:
        mlor_in.push_back(device);
        break;
      case port_kind_transmitter_external_port:
        mlor_out.push_back(device);
        break;
      // Link devices that end up here get their numbers in link_devices_order.
      default:
        break;
    }
    // Read for every kind of device, including those numbered by later passes, so that no pass
    // hands out a number the design has used.
    const std::string number = device->value_get(execution_order, "");
    if (!number.empty()) taken.push_back(from_string_int(number, 0));
  }
  execution_counter.reset(std::move(taken));

  // Graph vertices are positions in the ordinary list, so the list must stay unchanged until the
  // sorted order has been applied.
  const device_graph_t links(ordinary, device_graph_t::flow_break_flag, port_domain_audio);
  std::list<graph::vertex_t> order;
  graph::topo_sort(static_cast<std::int32_t>(ordinary.size()), links.edges, order, nullptr, false);
  for (graph::vertex_t v : order) device_execution_order_set(*ordinary[v], execution_counter);
  for (device_t* device : serial_transmitters) device_execution_order_set(*device, execution_counter);
  for (device_t* device : serial_receivers) device_execution_order_set(*device, execution_counter);

  mlor_pass(mlor_out, mlor_in, mlor_receivers);
}

// The list may hold devices of several chips; only this chip's are numbered, in list order. The
// first of them that is not a link-ext receiver becomes the ring bridge end, and a bridge end
// already set is kept.
void dsp_ci_t::mlor_receivers_order(const std::vector<device_t*>& mlor_receivers) {
  for (device_t* device : mlor_receivers) {
    if (device->dsp != chip.get()) continue;
    device_execution_order_set(*device, execution_counter);
    if (!receiver_ring_bridge_end && port_kind_get(*device) != port_kind_receiver_link_ext_port)
      receiver_ring_bridge_end = device;
  }
}

void dsp_ci_t::klor_receivers_order(const std::vector<device_t*>& klor_receivers) {
  for (device_t* device : klor_receivers)
    if (device->dsp == chip.get()) device_execution_order_set(*device, execution_counter);
}

// Two walks put the link transmitters and forwarders ahead of the receivers, whatever their order
// on the chip. With the counter at 7 and a receiver listed before a transmitter, neither numbered
// yet, the transmitter gets 7 and the receiver 8. A link-ext receiver already numbered by
// mlor_receivers_order keeps that number.
void dsp_ci_t::link_devices_order() {
  for (device_t* device : chip->devices) {
    const std::int32_t kind = port_kind_get(*device);
    if (kind == port_kind_transmitter_link_port || kind == port_kind_forwarder_link_port)
      device_execution_order_set(*device, execution_counter);
  }
  for (device_t* device : chip->devices) {
    const std::int32_t kind = port_kind_get(*device);
    if (kind == port_kind_receiver_link_port || kind == port_kind_receiver_link_ext_port ||
        kind == port_kind_receiver_link_link_port)
      device_execution_order_set(*device, execution_counter);
  }
}

}  // namespace ox::pdd
