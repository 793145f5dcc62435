// Delay alignment: the groups of marked inputs, the delay devices in front of them, and the
// measurement over the port and channel graph that sets those devices and writes "delay_report".
#include "ox/pdd/delay.h"

#include <algorithm>

#include "ox/exception.h"
#include "ox/graph/topo_sort.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/device_latency.h"
#include "ox/pdd/element_ops.h"
#include "ox/pdd/portch_graph.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

// Finds the longest and shortest delay in samples from any start of the graph to each vertex, in
// one walk over the edges. The edges must be in topological order: every edge into a vertex has to
// be handled before the first edge out of it, or a value is passed on before it is final.
delay_times_t::delay_times_t(const portch_graph_t& graph, const std::list<graph::edge_t>& sorted_edges,
                             double sample_rate, std::uint32_t vector_size, code_generator_if& code_generator,
                             latency_budget_t& latency_budget)
    : longest(static_cast<std::size_t>(graph.vertex_count()), 0u),
      shortest(static_cast<std::size_t>(graph.vertex_count()), delay_unset) {
  const auto& vertices = graph.vertices();
  // Parallel to vertices, and null where the port is not an audio port.
  const auto& audio_device = graph.audio_devices();
  // Per vertex, the run of neighbouring vertices of one device it belongs to. A device adds its
  // vertices together, so a run is usually the whole device.
  std::vector<std::uint32_t> run_of(vertices.size());
  std::uint32_t runs = 0;
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    // Vertices of devices A, A, B, A get the runs 0, 0, 1, 2. A device that is split up is merely
    // asked for its latency more than once.
    if (k == 0 || audio_device[k] != audio_device[k - 1]) ++runs;
    run_of[k] = runs - 1;
  }
  // A latency script runs in an engine of its own, so a device's latency is asked once per run.
  constexpr std::int64_t not_asked = -1;
  // The 64-bit type leaves room for -1 beside every 32-bit latency, including 0, which is a valid
  // answer.
  std::vector<std::int64_t> latency_of_run(runs, not_asked);

  for (const graph::edge_t& e : sorted_edges) {
    const std::size_t u = e.source, v = e.target;
    // An edge with a non-audio port at either end adds no delay.
    std::uint32_t d = 0;
    const device_t* from = audio_device[u];
    const device_t* to = audio_device[v];
    if (from && to) {
      // Both ends on one device means the signal passes through that device, which costs its
      // latency.
      if (from == to) {
        std::int64_t& latency = latency_of_run[run_of[u]];
        if (latency == not_asked)
          latency = static_cast<std::uint32_t>(
              device_latency_get(*from, sample_rate, static_cast<std::int32_t>(vector_size), latency_budget));
        d = static_cast<std::uint32_t>(latency);
      } else if (code_generator.delay_get(*vertices[v].first)) {
        // Between two devices, the signal is one vector late if the code generator reports a delay
        // for the receiving port.
        d = vector_size;
      }
    }
    // If paths of 0 and 64 samples reach v through edges of 16 each, longest becomes 80 and
    // shortest 16.
    longest[v] = std::max(longest[v], longest[u] + d);
    // Still unset here means that no edge led into u, so u is a start and takes its longest delay,
    // which is 0. Adding d to the unset value would wrap around.
    if (shortest[u] == delay_unset) shortest[u] = longest[u];
    shortest[v] = std::min(shortest[v], shortest[u] + d);
  }
}

namespace {

std::string setting(const vorn_system_ci_t& system, const char* name, const char* default_value) {
  verify(system.system_properties.get(), "delay pass: the system settings are not read");
  return system.system_properties->value_get(name, default_value);
}

// Audio inputs in sorted order, which fixes the order of a group's entries and so of the ports in
// the report.
std::vector<port_t*> audio_sinks_sorted(const device_t& device) {
  std::vector<port_t*> sinks;
  device.ports_get(sinks, port_domain_audio, port_type_sink, true);
  return sinks;
}

bool wired(const port_t& port) {
  return port.connection && !port.connection->unwired;
}

}  // namespace

// Collects the groups that delay_pass2 works on and returns the number of wired inputs in them.
// With compensate it also puts a delay device in front of each such input; without it the graph
// stays as it is.
std::int32_t vorn_system_ci_t::delay_pass1(bool compensate) {
  // Only a provisional length: delay_pass2 replaces it with the measured one.
  const std::int32_t delay_vectors = from_string_int(setting(*this, "delay_align_avg_value", "12"), 0);
  std::int32_t count = 0;
  // Devices inserted here join the end of the list and are walked too; they have no group.
  for (auto it = devices.begin(); it != devices.end(); ++it) {
    device_t& device = *(*it)->device;
    if (device.family != "vorn_dsp") continue;
    const std::string name = device.value_get("align_group", "none");
    if (name == "none") continue;
    const std::vector<port_t*> sinks = audio_sinks_sorted(device);
    // The name "device" aligns the inputs of one device with each other, which needs at least two
    // of them.
    if (name == "device" && sinks.size() < 2) continue;
    // Under "device" the ruid is the key, so each device has its own group. Any other name is
    // shared by all devices that carry it.
    delay_group_t& group = delay_groups[name == "device" ? device.ruid : name];
    // Joined before the inputs are looked at, so a group can have members but no entries.
    // delay_pass2 allows for that.
    group.members.push_back(&device);

    for (port_t* sink : sinks) {
      if (!wired(*sink)) continue;
      if (compensate) {
        device_t* delay = delay_alignment_create(delay_vectors);
        group.entries.push_back({delay, sink});
        port_t* delay_in = delay->port_find(port_domain_audio, port_type_sink);
        port_t* delay_out = delay->port_find(port_domain_audio, port_type_source);
        verify(delay_in && delay_out, "delay_pass1: delay device without its ports");
        // The delay input must take over the sink's connection before the sink is moved, or the
        // link to the signal source would be lost. Afterwards the signal runs from the old
        // connection through the delay device and the new connection to the sink.
        delay_in->connection_set(sink->connection);
        connection_t* behind = connection_create();
        delay_out->connection_set(behind);
        sink->connection_set(behind);
      } else {
        // A null delay device marks an input that is measured but not compensated.
        group.entries.push_back({nullptr, sink});
      }
      ++count;
    }
  }
  return count;
}

namespace {

// Attribute texts: sample counts as 32-bit signed integers (an unset shortest delay reads -1),
// milliseconds and vectors in the default double format.
std::string z_text(std::uint32_t samples) {
  return std::to_string(static_cast<std::int32_t>(samples));
}

void attribute_set(IXMLDOMElement* element, const char* name, const std::string& value) {
  element->setAttribute(_bstr_t(name), _variant_t(value));
}

// A DSP of the tally: placed chips by unit name and chip letter, so ties resolve alike every run.
struct dsp_key_t {
  std::string unit;
  std::string letter;
  // Orders by unit name, then by letter. The tally map uses this order, and so does the choice
  // among equal averages at the end of delay_pass2.
  auto operator<=>(const dsp_key_t&) const = default;
};

// Compensation in samples summed over the inputs on one DSP. An entry is counted as soon as it is
// created, so count is at least 1 when the average is taken.
struct tally_t {
  std::uint32_t count = 0;
  std::uint32_t sum = 0;
};

}  // namespace

// Measures the delay at each input recorded by delay_pass1, which must have run before. Each input
// is then compensated up to the longest delay of its group, and the figures go into delay_report.
void vorn_system_ci_t::delay_pass2(bool compensate, bool report, IXMLDOMElement* delay_report) {
  verify(delay_report, "delay_pass2: no delay_report element");
  verify(code_generator.get(), "delay_pass2: the code generator is not made yet");
  verify(vector_size > 0, "delay_pass2: the vector size is 0");
  const double rate = sample_rate;
  const std::uint32_t vs = vector_size;
  // At a rate of 48000, 480 samples give 10 ms.
  auto ms = [rate](std::uint32_t samples) { return to_string_double(samples * 1000.0 / rate); };

  // The measurement sees the paths without compensation.
  if (compensate)
    for (auto& [name, group] : delay_groups)
      for (const delay_entry_t& entry : group.entries)
        if (entry.delay_device) entry.delay_device->device_ci->xproperty_set("delay", "0", "int", std::string());

  progress.text_append("graphing...");
  std::vector<device_t*> dsp_devices;
  for (const auto& record : devices)
    if (record->device->family == "vorn_dsp") dsp_devices.push_back(record->device.get());
  portch_graph_t graph;
  // All devices are added before any connection, because edge_add drops an edge whose far end is
  // not yet a vertex.
  for (device_t* device : dsp_devices) portch_graph_device_add(*device, graph);
  for (device_t* device : dsp_devices) portch_graph_connections_add(*device, graph);

  std::list<graph::vertex_t> order;
  std::list<graph::edge_t> sorted_edges;
  graph::topo_sort(graph.vertex_count(), graph.edges(), order, &sorted_edges, false);
  progress.text_append("propagating...");
  const delay_times_t times(graph, sorted_edges, rate, vs, *code_generator, latency_budget);

  progress.text_append(compensate ? "adjusting    " : "measuring    ");
  std::uint32_t max_compensation = 0;
  std::map<dsp_key_t, tally_t> tally;
  std::int32_t k = 0;
  for (auto& [name, group] : delay_groups) {
    // The three backspaces step over the padding, or over the previous group's number, so the
    // counter stays in place.
    progress.text_append(format("\b\b\b%3d", ++k));
    IXMLDOMElementPtr group_element = child_element_append(delay_report, "group");

    struct measured_t {
      std::uint32_t longest, shortest;
    };
    std::vector<measured_t> measured;
    for (const delay_entry_t& entry : group.entries) {
      // A marked input is looked up as channel 0, the only channel an ordinary device's port has.
      const std::int32_t vertex = graph.index_get({entry.sink, 0});
      if (vertex < 0)
        throw exception_t("delay_pass2: marked input %s is not in the signal graph", entry.sink->path_get().c_str());
      measured.push_back({times.longest[static_cast<std::size_t>(vertex)],
                          times.shortest[static_cast<std::size_t>(vertex)]});
    }
    // The minimum comes from the entries alone; a group without entries reads 0.
    std::uint32_t group_max = 0;
    // Starting from delay_unset, the highest value, lets the first entry set the minimum.
    std::uint32_t group_min = measured.empty() ? 0 : delay_unset;
    for (const measured_t& m : measured) {
      group_max = std::max(group_max, m.longest);
      // The longest delay takes part as well, because the shortest one of a vertex without edges
      // is still delay_unset.
      group_min = std::min({group_min, m.longest, m.shortest});
    }

    for (std::size_t i = 0; i < group.entries.size(); ++i) {
      const delay_entry_t& entry = group.entries[i];
      const measured_t& m = measured[i];
      // Cannot go below zero, since group_max covers every entry. Inputs at 96 and 32 samples get
      // 0 and 64.
      const std::uint32_t compensation = group_max - m.longest;
      max_compensation = std::max(max_compensation, compensation);
      // Inputs on a device that is not placed on a DSP do not enter the tally.
      if (const dsp_t* dsp = entry.sink->device->dsp) {
        tally_t& t = tally[{dsp->unit ? dsp->unit->name : std::string(), dsp->letter}];
        ++t.count;
        t.sum += compensation;
      }
      if (compensate && entry.delay_device) {
        // The device delays by whole vectors and the division rounds down: with 32-sample vectors,
        // 64 samples give 2 and 70 samples also give 2. The report and the tally keep the full
        // sample count.
        entry.delay_device->device_ci->xproperty_set("delay", std::to_string(compensation / vs), "int",
                                                     std::string());
        device_ti_renew(*entry.delay_device);
      }
      // Only the port details are skipped; the compensation above is set and tallied with or
      // without a report.
      if (!report) continue;
      IXMLDOMElementPtr port = child_element_append(group_element, "port");
      attribute_set(port, "label", entry.sink->label);
      attribute_set(port, "delay_z", z_text(m.longest));
      attribute_set(port, "delay_ms", ms(m.longest));
      attribute_set(port, "delay_min_z", z_text(m.shortest));
      attribute_set(port, "delay_min_ms", ms(m.shortest));
      if (compensate) {
        attribute_set(port, "compensation_z", z_text(compensation));
        attribute_set(port, "compensation_ms", ms(compensation));
      }
    }
    if (!report) continue;
    attribute_set(group_element, "name", name);
    attribute_set(group_element, "delay_min_z", z_text(group_min));
    attribute_set(group_element, "delay_max_z", z_text(group_max));
    attribute_set(group_element, "delay_min_ms", ms(group_min));
    attribute_set(group_element, "delay_max_ms", ms(group_max));
    std::string members;
    report_subjects_t(group.members).text_get(members);
    child_element_append(group_element, "devices", members);
  }

  if (!compensate) return;
  IXMLDOMElementPtr compensation = child_element_append(delay_report, "compensation");
  attribute_set(compensation, "max_z", z_text(max_compensation));
  attribute_set(compensation, "max_ms", ms(max_compensation));
  // Among equal averages the later DSP wins.
  const dsp_key_t* best = nullptr;
  std::uint32_t best_average = 0;
  for (const auto& [key, t] : tally) {
    const std::uint32_t average = t.sum / t.count;
    // Together with the start value of 0, the >= lets a DSP with an average of 0 be chosen, so
    // best stays null only when the tally is empty.
    if (average >= best_average) {
      best_average = average;
      // Points at the key inside the map, which does not change after this. The loop therefore has
      // to bind by reference.
      best = &key;
    }
  }
  if (!best) return;
  IXMLDOMElementPtr max_avg = child_element_append(compensation, "max_avg");
  attribute_set(max_avg, "vorn", best->unit);
  attribute_set(max_avg, "dsp", best->letter);
  attribute_set(max_avg, "avg_ms", ms(best_average));
  attribute_set(max_avg, "avg_v", to_string_double(static_cast<double>(best_average) / vs));
}

}  // namespace ox::pdd
