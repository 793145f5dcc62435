// Delay alignment: inputs that must stay in step are marked by their devices' "align_group".
// Pass 1 collects the marked inputs into groups (and, when compensating, puts a
// "delay_alignment" device in front of each); pass 2 measures how many samples late each marked
// input is and, when compensating, sets the delay devices so every input of a group matches the
// slowest. The passes are members of the system (system.h); this is what they share.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "ox/graph/graph.h"
#include "ox/pdd/device_latency.h"

namespace ox::pdd {

class code_generator_if;
class device_t;
class port_t;
class portch_graph_t;

struct delay_entry_t {
  device_t* delay_device = nullptr;  // null when measuring
  port_t* sink = nullptr;            // the marked input
};

struct delay_group_t {
  std::vector<delay_entry_t> entries;  // insertion order
  std::vector<device_t*> members;      // insertion order
};

// By group name, compared byte by byte; a "device" group is keyed by its device's ruid.
using delay_group_table_t = std::map<std::string, delay_group_t>;

// A shortest delay no path has set.
inline constexpr std::uint32_t delay_unset = std::numeric_limits<std::uint32_t>::max();

// The longest and shortest delay in samples from the starts to each vertex of a port and channel
// graph, in unsigned arithmetic, following the graph's edges in topological order
// (graph::topo_sort, depth-first). An edge inside a device costs the device's latency, an edge
// between two devices one vector when the code generator says the target port's input is
// delayed; an edge with a bus port at either end costs nothing.
struct delay_times_t {
  // Latency scripts run within the budget.
  delay_times_t(const portch_graph_t& graph, const std::list<graph::edge_t>& sorted_edges, double sample_rate,
                std::uint32_t vector_size, code_generator_if& code_generator, latency_budget_t& latency_budget);

  std::vector<std::uint32_t> longest;
  std::vector<std::uint32_t> shortest;
};

}  // namespace ox::pdd
