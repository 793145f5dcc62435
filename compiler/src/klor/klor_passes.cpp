// KLOR passes 0, 1 and 2: bus records for every KLOR device, the rings with their channel wiring,
// and the ring transport.
#include <cstdint>
#include <limits>
#include <map>

#include "ox/exception.h"
#include "ox/graph/components.h"
#include "ox/msxml.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

bool is_klor(const device_t& device) {
  return device.family == "vorn_dsp_virtual" && device.type == "klor";
}

// The DSP and virtual devices, in device-list order.
std::vector<device_t*> candidates_get(const vorn_system_ci_t& system) {
  std::vector<device_t*> out;
  for (const auto& record : system.devices_get()) {
    device_t* device = record->device.get();
    if (device->family == "vorn_dsp" || device->family == "vorn_dsp_virtual") out.push_back(device);
  }
  return out;
}

// Connected over links of every domain, in the graph library's order.
std::vector<graph::component_t> groups_get(const std::vector<device_t*>& candidates) {
  const device_graph_t links(candidates, 0, port_domain_audio | port_domain_mlor | port_domain_klor);
  std::vector<graph::component_t> groups;
  graph::components(static_cast<std::int32_t>(candidates.size()), links.edges, groups, false);
  return groups;
}

// A port element of the KLOR device that only its record holds: the design keeps the ports it
// was drawn with.
port_t& klor_port_add(vorn_system_ci_t& system, device_t& klor, std::int32_t index, const char* kind,
                      const char* label, const char* type) {
  IXMLDOMElementPtr element = system.design_document->createElement("port");
  // The name and label count from 1 while the index attribute counts from 0: index 4 gives
  // "input_5" and "audio input (5)".
  element->setAttribute("ruid", _variant_t(format("%s_%d", kind, index + 1)));
  element->setAttribute("label", _variant_t(format("%s (%d)", label, index + 1)));
  element->setAttribute("index", _variant_t(to_string_int(index)));
  element->setAttribute("domain", _variant_t(std::string("vorn_dsp_audio")));
  element->setAttribute("type", _variant_t(std::string(type)));
  element->setAttribute("connection", _variant_t(std::string()));
  return *klor.device_ci->port_create(element).port;
}

// One more KLOR channel per probe link that must cross the bus: the link enters the KLOR at a new
// input and leaves it at the new output on the probe's own unit.
void probe_channels_add(vorn_system_ci_t& system, klor_bus_t& bus) {
  device_t& klor = *bus.klor;
  verify(klor.device_ci, "KLOR: " + klor.path_get() + " has no record");
  // New channels are numbered on from the present count: with 4 channels and 2 probe links, the
  // new indexes are 4 and 5 and the count becomes 6. The sum is made in 64 bits so that it can be
  // checked against the 32-bit range before it is narrowed.
  const std::int64_t first = from_string_int(klor.value_get("channel_count", ""), 0);
  const std::int64_t end = first + static_cast<std::int64_t>(bus.probe_connections.size());
  if (first < 0 || end > std::numeric_limits<std::int32_t>::max())
    throw exception_t("KLOR: input/output channel count discrepancy");
  // The stored count must grow along with the ports, because ring_t reads its channel count from
  // this property.
  klor.device_ci->xproperty_set("channel_count", to_string_int(static_cast<std::int32_t>(end)),
                                "positive_int", std::string());

  std::vector<port_t*> inputs, outputs;
  for (auto i = static_cast<std::int32_t>(first); i < end; ++i) {
    inputs.push_back(&klor_port_add(system, klor, i, "input", "audio input", "sink"));
    outputs.push_back(&klor_port_add(system, klor, i, "output", "audio output", "source"));
  }
  for (std::size_t j = 0; j < bus.probe_connections.size(); ++j) {
    connection_t& link = *bus.probe_connections[j];
    // Read before any rewiring, while the link still joins the unit's router to the top router's
    // input.
    const auto edges = link.edges_get();
    if (edges.empty())
      throw exception_t("KLOR: probe connection %s has no driving port", link.path_get().c_str());
    port_t& top_input = *edges.front().second;
    connection_t* crossed = system.connection_create();
    // The top input moves to a new connection driven by KLOR output j, and KLOR input j takes its
    // place on the old one. The signal then runs from the unit's router over the link into the
    // KLOR, and from there over the new connection to the top router.
    top_input.connection_set(crossed);
    outputs[j]->connection_set(crossed);
    inputs[j]->connection_set(&link);
  }
}

}  // namespace

// Gives each connected group that holds a KLOR its bus record. A second KLOR in the same group
// aborts the compile, and groups without one are passed over.
void vorn_system_ci_t::klor_pass_0() {
  const std::vector<device_t*> candidates = candidates_get(*this);
  std::int32_t n = 1;
  for (const graph::component_t& group : groups_get(candidates)) {
    device_t* klor = nullptr;
    report_subjects_t klors;
    unit_set_t units;
    for (graph::vertex_t v : group.vertices) {
      device_t* device = candidates[v];
      if (is_klor(*device)) {
        if (!klor) {
          klor = device;
          continue;
        }
        // The first KLOR joins the report only when a second turns up, so a non-empty report
        // doubles as the sign of an error.
        if (klors.empty()) klors.device_add(*klor);
        klors.device_add(*device);
      } else if (device->family == "vorn_dsp" && device->role_preassigned) {
        // Only DSP devices with a preassigned role can name a unit at this point. A role without a
        // unit is passed over here, while ring_t insists on finding one.
        if (vorn_ci_t* unit = role_find(device->value_get("role", ""))) units.insert(unit->unit.get());
      }
    }
    if (!klors.empty()) {
      error_report("KLOR: connected KLORs are not allowed", klors);
      throw exception_t("Compile aborted due to above error");
    }
    if (!klor) continue;

    // The number moves on only for groups with a KLOR, so the names run KLOR 1, KLOR 2 and so on
    // without gaps.
    const std::string name = format("KLOR %d", n++);
    verify(klor->device_ci, "KLOR: " + klor->path_get() + " has no record");
    klor->device_ci->xproperty_set("klor_name", name, "string", std::string());
    bus_add(std::make_unique<klor_bus_t>(klor, name, units));
  }
}

// Runs after klor_pass_0(), whose buses it looks up by KLOR, and after probe_pass_0(), which
// leaves in those buses the probe links that have to cross. The rings it makes stay in ring_set
// for vklor_2().
void vorn_system_ci_t::klor_pass_1() {
  std::map<const device_t*, klor_bus_t*> bus_of;  // looked up only
  for (const auto& bus : bus_list)
    if (bus->klor) bus_of[bus->klor] = bus.get();
  // Must come before the groups are formed and the rings made: it changes connections, which
  // decide the groups, and the channel count, which ring_t reads when constructed.
  for (const auto& bus : bus_list)
    if (bus->klor && !bus->probe_connections.empty()) probe_channels_add(*this, *bus);

  ring_set = std::make_unique<ring_set_t>();
  const std::string rate = system_properties ? system_properties->value_get("sample_rate", "48000") : "48000";
  const std::vector<device_t*> candidates = candidates_get(*this);
  // Shared by all rings of this pass, so that a unit found in two groups is noticed when the
  // second ring is made.
  ring_t::unit_ring_map_t unit_ring;
  for (const graph::component_t& group : groups_get(candidates)) {
    auto made = std::make_unique<ring_t>(*this, rate, candidates, group.vertices, unit_ring);
    // A group without a KLOR makes no ring. Its constructor returned before entering anything in
    // unit_ring, so dropping the object leaves no stale pointer there. A ring that is kept may be
    // moved into the set, since the pointer to it changes hands but the ring stays put.
    if (!made->klor) continue;
    ring_t& ring = *ring_set->emplace_back(std::move(made));
    // Reported without throwing, so this ring is still wired and the remaining groups are still
    // looked at. An unwired KLOR has no nodes at all and does not come in here.
    if (ring.nodes.size() == 1)
      error_report("KLOR: only one " + target_name + " wired to this KLOR (" + ring.nodes.front()->name + ")",
                   report_subjects_t(*ring.klor));

    auto found = bus_of.find(ring.klor);
    // A bus is missing if klor_pass_0() did not see this KLOR.
    verify(found != bus_of.end(), "KLOR: " + ring.klor->path_get() + " has no bus");
    // A channel count that does not match the ports ends here, before the tables are sized.
    std::vector<port_t*> inputs, outputs;
    ring.klor_ports_get(inputs, outputs);
    found->second->channels_size(ring.channel_count);
    ring.bus = found->second;
    ring.wire();
    ring.reroute();
  }
}

// Finishes the rings that klor_pass_1() made. The sample rate check of a ring comes first, before
// its remote sinks are detached and its transport is built.
void vorn_system_ci_t::vklor_2() {
  if (!ring_set) throw exception_t("vklor_2: ring_set never created");
  for (const auto& ring : *ring_set) {
    ring->sample_rates_check();
    ring->remote_sinks_detach();
    ring->transport_build();
  }
  // The rings are used up, so a second call without a new klor_pass_1() throws at the top.
  ring_set.reset();
}

}  // namespace ox::pdd
