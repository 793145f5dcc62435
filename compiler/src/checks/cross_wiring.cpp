// Links between devices of different processor units, which only the KLOR may carry.
#include "ox/exception.h"
#include "ox/graph/components.h"
#include "ox/pdd/design_checks.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

// Both vectors stay the caller's: the search fills in units while it runs, and the check reads
// both afterwards. Each edge's data must lie in 0 to edge_count - 1, since it indexes the examined
// marks.
visitor_crosswiring_t::visitor_crosswiring_t(std::int32_t edge_count, std::vector<vorn_ci_t*>& units,
                                             std::vector<graph::edge_t>& offending)
    : examined_(static_cast<std::size_t>(edge_count)), units_(units), offending_(offending) {}

// Spreads units outward from the preassigned devices: a target without a unit takes the source's,
// and one with a different unit makes the edge offending. The source must already have a unit,
// which holds when the search starts only from assigned vertices.
void visitor_crosswiring_t::examine_edge(const graph::edge_t& e, const graph::graph_t&) {
  const auto payload = static_cast<std::size_t>(e.data);
  if (e.data < 0 || payload >= examined_.size() || e.source >= units_.size() || e.target >= units_.size())
    throw exception_t("visitor_crosswiring_t: edge %u -> %u with data %d outside the graph", e.source, e.target,
                      e.data);
  // The same link may come up again; only its first examination counts, so it is listed at most
  // once.
  if (examined_[payload]) return;
  examined_[payload] = true;
  vorn_ci_t* source = units_[e.source];
  if (!source) throw exception_t("cross_wiring_check: MISSING DEVICE ASSIGNMENT");
  // A reference, so that the claim is stored for later edges. In a chain A - x - B started from A
  // and then B, x takes A's unit and the link between B and x is offending.
  vorn_ci_t*& target = units_[e.target];
  if (!target)
    target = source;
  else if (target != source)
    offending_.push_back(e);
}

void vorn_system_ci_t::vorn_cross_wiring_check() {
  std::vector<device_t*> examined;
  for (const auto& record : devices) {
    const device_t& d = *record->device;
    if (d.family == "vorn_dsp" || (d.family == "vorn_dsp_virtual" && d.type == "probe"))
      examined.push_back(record->device.get());
  }
  // Parts form over audio and MLOR links alone, so links of other domains do not join them.
  const device_graph_t bus_free(examined, 0, port_domain_audio | port_domain_mlor);
  std::vector<graph::component_t> parts;
  graph::components(static_cast<std::int32_t>(examined.size()), bus_free.edges, parts, false);

  bool reported = false;
  for (const graph::component_t& part : parts) {
    std::vector<device_t*> members;
    std::vector<vorn_ci_t*> units;
    std::vector<graph::vertex_t> starts;
    for (graph::vertex_t v : part.vertices) {
      device_t* d = examined[v];
      vorn_ci_t* unit = d->role_preassigned ? role_find(d->value_get("role", "")) : nullptr;
      // Taken before the push, the size is this device's index in both members and units.
      if (unit) starts.push_back(static_cast<graph::vertex_t>(members.size()));
      members.push_back(d);
      units.push_back(unit);
    }
    if (starts.empty()) continue;

    const device_graph_t links(members, device_graph_t::port_pairs_flag, port_domain_all);
    const auto edge_count = static_cast<std::int32_t>(links.edges.size());
    const graph::graph_t graph(static_cast<std::int32_t>(members.size()), links.edges, true);
    std::vector<graph::edge_t> offending;
    visitor_crosswiring_t visitor(edge_count, units, offending);
    graph.breadth_first_search(starts, visitor);
    for (const graph::edge_t& e : offending) {
      const auto& [source, sink] = links.port_pairs[static_cast<std::size_t>(e.data)];
      error_report("Wiring between " + units[e.source]->name_get() + " and " + units[e.target]->name_get() +
                       " - use KLOR instead",
                   report_subjects_t(*source, *sink));
      reported = true;
    }
  }
  // Thrown only after every part is searched, so one run reports all offending links.
  if (reported) throw exception_t("aborted due to above error(s)");
}

}  // namespace ox::pdd
