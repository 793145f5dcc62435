// The wiring check of sample formats: each link's source format against what its input takes,
// with formats that follow an input or a source resolved in signal order.
#include <algorithm>
#include <unordered_map>

#include "ox/exception.h"
#include "ox/graph/topo_sort.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/signal_format.h"
#include "ox/pdd/system.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

using entries_t = std::vector<signal_format_t::entry_t>;
using working_t = std::unordered_map<const port_t*, entries_t>;

entries_t& entries_of(working_t& working, const port_t& port) {
  const auto found = working.find(&port);
  if (found == working.end())
    throw exception_t("signal format check: %s is not a port of a signal-processing device", port.path_get().c_str());
  return found->second;
}

bool open_input(const port_t& port) {
  return !port.connection || port.connection->unwired;
}

// An output entry that follows an input takes the format that input has received by now; an
// input that has received nothing must be one the design left open, and then takes anything.
void source_resolve(working_t& working, const port_t& source) {
  entries_t& entries = entries_of(working, source);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    signal_format_t::entry_t& x = entries[i];
    if (x.format != signal_format_input_dependent) continue;
    if (!x.input)
      throw exception_t("signal format check: missing input dependency for %s/%d", source.path_get().c_str(),
                        static_cast<int>(i));
    const entries_t& input = entries_of(working, *x.input);
    if (x.channel < 0 || static_cast<std::size_t>(x.channel) >= input.size())
      throw exception_t("signal format check: %s/%d follows position %d of %s, which has %zu", source.path_get().c_str(),
                        static_cast<int>(i), x.channel, x.input->path_get().c_str(), input.size());
    x.format = input[static_cast<std::size_t>(x.channel)].format;
    if (x.format == signal_format_source_dependent) {
      x.format = signal_format_float_or_fixed;
      if (!open_input(*x.input))
        throw exception_t("signal format check: should already have traversed %s", x.input->path_get().c_str());
    }
  }
}

}  // namespace

void vorn_system_ci_t::signal_format_check() {
  std::vector<device_t*> dsp_devices;
  working_t working;
  for (const auto& record : devices) {
    device_t* device = record->device.get();
    if (device->family != "vorn_dsp") continue;
    dsp_devices.push_back(device);
    for (const port_t* port : device->ports) working.try_emplace(port, signal_format_t(*port).formats);
  }

  const device_graph_t links(dsp_devices, device_graph_t::port_pairs_flag | device_graph_t::flow_break_flag,
                             port_domain_all);
  std::list<graph::vertex_t> order;
  std::list<graph::edge_t> sorted_edges;
  graph::topo_sort(static_cast<std::int32_t>(dsp_devices.size()), links.edges, order, &sorted_edges, false);

  for (const graph::edge_t& e : sorted_edges) {
    const auto& [source, target] = links.port_pairs.at(static_cast<std::size_t>(e.data));
    source_resolve(working, *source);
    const entries_t& sent = entries_of(working, *source);
    entries_t& taken = entries_of(working, *target);
    // Positions both ports have; linked ports normally have as many.
    for (std::size_t j = 0; j < std::min(sent.size(), taken.size()); ++j) {
      const signal_format_t::entry_t& x = sent[j];
      signal_format_t::entry_t& y = taken[j];
      if (y.format == signal_format_source_dependent) {
        y.format = x.format;
      } else if (y.format != x.format && x.format != signal_format_float_or_fixed) {
        error_report(format("Cannot connect %s signal to %s port (%s)", x.text_get(false).c_str(),
                            y.text_get(false).c_str(), target->path_get().c_str()),
                     report_subjects_t(*source, *target));
      }
    }
  }
}

}  // namespace ox::pdd
