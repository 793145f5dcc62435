// Multirate propagation: the sample rate of every signal-processing device, spread from presets,
// serial-port devices and a fallback along the links of each connected part.
#include "ox/pdd/multirate.h"

#include <algorithm>
#include <cmath>

#include "ox/exception.h"
#include "ox/graph/components.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Infinity and NaN fail as well as zero and negative numbers.
bool positive_finite(double value) {
  return std::isfinite(value) && value > 0.0;
}

}  // namespace

// The tolerance is relative because rates reach a device through chains of multiplications and
// divisions that round. At 48000 it is about 0.00005.
bool sample_rates_equal(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Spreads rates along the links during the breadth-first search. The vertex numbers index devices
// and rates alike, and the edge data indexes the links' port pairs. A rate of 0.0 means not set
// yet. The visitor keeps references to its arguments, so they must outlive it, and the caller
// reads the results from rates.
visitor_mr_t::visitor_mr_t(const std::vector<device_t*>& devices, const device_graph_t& links,
                           const formats_t& formats, std::vector<double>& rates)
    : handled_(links.edges.size(), false), devices_(devices), links_(links), formats_(formats), rates_(rates) {}

// A port absent from the table is an error, while an unusable ratio counts as 1.
double visitor_mr_t::ratio(const port_t& port) const {
  const auto found = formats_.find(&port);
  verify(found != formats_.end(), "multirate: no signal format for " + port.path_get());
  const double value = found->second.sample_rate_ratio;
  return positive_finite(value) ? value : 1.0;
}

void visitor_mr_t::examine_edge(const graph::edge_t& e, const graph::graph_t&) {
  if (e.data < 0 || static_cast<std::size_t>(e.data) >= handled_.size())
    throw exception_t("visitor_mr_t: edge %d is not a link of the part", e.data);
  // A link can be met from either end, but is worked out only once, from the end the search
  // reaches first.
  if (handled_[static_cast<std::size_t>(e.data)]) return;
  handled_[static_cast<std::size_t>(e.data)] = true;

  const auto& [source, other] = links_.port_pairs.at(static_cast<std::size_t>(e.data));
  const device_t& u = *devices_.at(e.source);
  // The search may walk a link against its stored direction, so the source port can belong to
  // either end of the edge.
  const bool forward = source->device == &u;
  const port_t& pu = forward ? *source : *other;
  const port_t& pv = forward ? *other : *source;

  const double x = rates_.at(e.source);
  // Zero cannot be told from an unset rate, so it is reported rather than silently passed on.
  if (x == 0.0) error_report(format("Sample rate of zero (%s)", u.path_get().c_str()), report_subjects_t(u));
  // Going forward, 48000 with a source ratio of 0.5 and a far ratio of 1 offers 24000. Going
  // backward, the divisions turn 24000 into 48000 again.
  const double offered = forward ? ratio(pv) * (x * ratio(pu)) : x / ratio(pu) / ratio(pv);

  double& y = rates_.at(e.target);
  // The first offer sets the rate. Later offers, and those reaching a device that started with a
  // rate, are only compared with it.
  if (y == 0.0) {
    y = offered;
  } else if (!sample_rates_equal(y, offered)) {
    error_report(format("Sample rate wiring error: cannot connect %.0f rate signal to %.0f rate device (%s)", offered,
                        y, pv.path_get().c_str()),
                 report_subjects_t(pu, pv));
  }
}

void vorn_system_ci_t::multirate_propagate() {
  verify(system_properties.get(), "multirate: the system settings are not read");
  verify(vector_size > 0, "multirate: the vector size is 0");
  const std::string system_rate_text = system_properties->value_get("sample_rate", "48000");
  // The rate at which a device gets one sample per vector: 48000 with vectors of 32 gives 1500.
  const double lowest = sample_rate / vector_size;

  std::vector<device_t*> dsp_devices;
  for (const auto& record : devices)
    if (record->device->family == "vorn_dsp") dsp_devices.push_back(record->device.get());
  // These links serve only to find the connected parts, so they are built without port pairs.
  const device_graph_t all_links(dsp_devices, 0, port_domain_all);
  std::vector<graph::component_t> parts;
  graph::components(static_cast<std::int32_t>(dsp_devices.size()), all_links.edges, parts, false);

  for (const graph::component_t& part : parts) {
    std::vector<device_t*> part_devices;
    // The position in part_devices becomes the device's vertex number for the rest of this part,
    // in rates, starts and links.
    for (graph::vertex_t v : part.vertices) part_devices.push_back(dsp_devices.at(v));

    // A ratio that is no positive number would scale rates to nothing or divide by zero.
    visitor_mr_t::formats_t formats;
    for (device_t* device : part_devices) {
      bool bad_ratio = false;
      for (const port_t* port : device->ports) {
        // The reference leads into the map, so the correction below is what the visitor later
        // reads.
        signal_format_t& f = formats.try_emplace(port, *port).first->second;
        if (!positive_finite(f.sample_rate_ratio)) {
          bad_ratio = true;
          f.sample_rate_ratio = 1.0;
        }
      }
      // Reported once per device, however many of its ports are affected.
      if (bad_ratio)
        error_report(format("Sample rate ratio '%s' is not a positive number (%s)",
                            device->value_get("sample_rate_ratio", "").c_str(), device->path_get().c_str()),
                     report_subjects_t(*device));
    }

    std::vector<double> rates(part_devices.size(), 0.0);
    std::vector<graph::vertex_t> starts;
    std::int64_t fallback = -1;
    for (std::size_t j = 0; j < part_devices.size(); ++j) {
      const device_t& device = *part_devices[j];
      const auto vertex = static_cast<graph::vertex_t>(j);
      // A preset comes first, then the unit's rate for serial ports. Every device with such a rate
      // is a start, so contradictions between them show up as wiring errors.
      const std::string preset = device.value_get("device_sample_rate", "");
      const std::int32_t kind = port_kind_get(device);
      if (!preset.empty()) {
        rates[j] = from_string_double(preset);
        starts.push_back(vertex);
      } else if (kind == port_kind_receiver_serial_port || kind == port_kind_transmitter_serial_port) {
        const std::string role = device.value_get("role", "");
        if (role.empty()) throw exception_t("serial device not preassigned");
        const vorn_ci_t* unit = role_find(role);
        verify(unit, "multirate: serial device " + device.path_get() + " names no unit");
        // Chip B takes its rate from the unit's audio-network card.
        rates[j] = device.chip_index_get() == 1 ? from_string_double(unit->value_get("tv_sample_rate"))
                                                : from_string_double(unit->value_get("sample_rate", system_rate_text));
        starts.push_back(vertex);
      } else if (fallback < 0 && !(device.wired_sides_get() & 2)) {
        fallback = static_cast<std::int64_t>(j);
      }
    }
    if (starts.empty()) {
      if (fallback < 0) throw exception_t("Multirate propagation: could not find suitable edge device");
      // The system's own rate stands in when nothing in the part states one.
      rates[static_cast<std::size_t>(fallback)] = sample_rate;
      starts.push_back(static_cast<graph::vertex_t>(fallback));
    }

    // Built again for this part alone, because the edges need the part's own numbering and the
    // visitor needs the port pairs.
    const device_graph_t links(part_devices, device_graph_t::port_pairs_flag, port_domain_all);
    const graph::graph_t graph(static_cast<std::int32_t>(part_devices.size()), links.edges, true);
    visitor_mr_t visitor(part_devices, links, formats, rates);
    graph.breadth_first_search(starts, visitor);

    for (std::size_t j = 0; j < part_devices.size(); ++j) {
      device_t& device = *part_devices[j];
      verify(device.device_ci, "multirate: " + device.path_get() + " has no record");
      // Stored under the same property the preset is read from, so a later run would find each
      // device preset.
      device.device_ci->xproperty_set("device_sample_rate", to_string_double(rates[j]), "frequency",
                                      std::string("Device sample rate"));
      // Checked after the rate is stored, and for every device, including those that began with a
      // preset.
      if (lowest > rates[j])
        error_report(format("Sample rate of %.0f is too low (%s)", rates[j], device.path_get().c_str()),
                     report_subjects_t(device));
    }
  }
}

}  // namespace ox::pdd
