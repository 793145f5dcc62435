// Cycle breakers and the search for feedback loops nobody cut.
#include "ox/exception.h"
#include "ox/graph/graph.h"
#include "ox/pdd/design_checks.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/system.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Marks a vertex that no tree edge has reached, such as a root of the search.
const graph::edge_t no_edge{0, static_cast<graph::vertex_t>(-1), static_cast<graph::vertex_t>(-1), -1};

bool wired(const connection_t* connection) {
  return connection && !connection->unwired;
}

}  // namespace

visitor_feedback_t::visitor_feedback_t(std::int32_t vertex_count)
    : tree_edges(static_cast<std::size_t>(vertex_count), no_edge) {}

void visitor_feedback_t::tree_edge(const graph::edge_t& e, const graph::graph_t&) {
  tree_edges[e.target] = e;
}

// An edge to a vertex still on the search path closes a loop. Following the tree edges back from
// its source collects the rest: with path 0, 1, 2 and closing edge 2 to 0, the loop is 2-0, 1-2,
// 0-1. A self-loop holds just its own edge.
void visitor_feedback_t::gray_target(const graph::edge_t& e, const graph::graph_t&) {
  std::vector<graph::edge_t>& loop = loops.emplace_back();
  loop.push_back(e);
  for (graph::vertex_t v = e.source; v != e.target;) {
    const graph::edge_t& up = tree_edges[v];
    loop.push_back(up);
    v = up.source;
  }
}

// Takes each breaker out of the signal path by joining its two connections. The result is true
// once some breaker had both sides wired, even if others were skipped with an error.
bool vorn_system_ci_t::cycle_breakers_apply() {
  bool result = false;
  for (const auto& record : devices) {
    device_t& breaker = *record->device;
    if (breaker.family != "vorn_dsp_virtual" || breaker.type != "cycle_break") continue;
    port_t* input = breaker.type_port_find(port_type_sink);
    port_t* output = breaker.type_port_find(port_type_source);
    if (!input || !output) {
      error_report(format("Cycle Breaker needs one input and one output (%s)", breaker.path_get().c_str()),
                   report_subjects_t(breaker));
      continue;
    }
    connection_t* a = input->connection;
    connection_t* b = output->connection;
    const bool both_wired = wired(a) && wired(b);
    const bool both_unwired = !wired(a) && !wired(b);
    if (both_wired) result = true;

    input->connection_set(nullptr);
    if (a == b) {
      // A breaker wired into itself feeds nothing: it only leaves the connection.
      output->connection_set(nullptr);
      // Also reached when both sides have no connection, hence the null test. Other ports may
      // still use the connection, so it goes only when empty.
      if (a && a->ports.empty()) connection_delete(*a);
      continue;
    }
    // What the breaker fed is now fed by whatever drove its input.
    if (b) {
      for (port_t* fed : b->driven_ports_get()) {
        // The mark moves the break from the breaker to the ports it fed; a half-wired breaker
        // breaks nothing. Without an input connection, a is null and these ports end up with none.
        fed->flow_break = both_wired;
        fed->connection_set(a);
      }
      connection_delete(*b);
    }
    // Must follow the transfer, because the fed ports sit on this connection by now.
    if (both_unwired && a) connection_delete(*a);
  }
  return result;
}

bool vorn_system_ci_t::signal_feedback_check() {
  std::vector<device_t*> dsp_devices;
  for (const auto& record : devices)
    if (record->device->family == "vorn_dsp") dsp_devices.push_back(record->device.get());
  const device_graph_t links(dsp_devices, device_graph_t::port_pairs_flag | device_graph_t::flow_break_flag,
                             port_domain_all);
  const auto vertex_count = static_cast<std::int32_t>(dsp_devices.size());
  const graph::graph_t graph(vertex_count, links.edges, false);
  visitor_feedback_t visitor(vertex_count);
  graph.depth_first_search(visitor);

  // There is one loop per closing edge, not one per possible cycle; cutting all closing edges
  // still leaves no cycle.
  for (const auto& loop : visitor.loops) {
    report_subjects_t loop_subjects, cut_subjects;
    for (const graph::edge_t& e : loop) {
      const auto& [source, sink] = links.port_pairs[static_cast<std::size_t>(e.data)];
      loop_subjects.port_pair_add(*source, *sink);
    }
    // The front entry is the edge that closed the loop, so the break lands there, in the example
    // above on 2 to 0. Only the sink port is marked; the connection itself stays.
    const auto& [source, sink] = links.port_pairs[static_cast<std::size_t>(loop.front().data)];
    sink->flow_break = true;
    cut_subjects.port_pair_add(*source, *sink);
    warning_report("Feedback cycle detected: insert a Cycle Breaker if you want to control the break location",
                   loop_subjects);
    warning_report("- cycle break auto-inserted (don't worry, signal path is not broken!)", cut_subjects);
  }
  return !visitor.loops.empty();
}

}  // namespace ox::pdd
