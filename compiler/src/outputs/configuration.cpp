// A unit's configuration element and net map, written from its placement.
#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/specifications.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Creates the element through the parent's own document, so the parent must belong to one;
// otherwise a COM error is raised. The new element is already attached when it is returned, and
// callers fill it in place.
IXMLDOMElementPtr child_add(IXMLDOMElement* parent, const char* name) {
  IXMLDOMDocumentPtr document = parent->GetownerDocument();
  if (!document) _com_issue_error(E_POINTER);
  IXMLDOMElementPtr element = document->createElement(name);
  parent->appendChild(element);
  return element;
}

void attribute_set(IXMLDOMElement* element, const char* name, const std::string& value) {
  element->setAttribute(name, _variant_t(value.c_str()));
}

void property_add(IXMLDOMElement* properties, const std::string& ruid, const std::string& label,
                  const std::string& type, const std::string& value) {
  IXMLDOMElementPtr property = child_add(properties, "property");
  attribute_set(property, "ruid", ruid);
  attribute_set(property, "label", label);
  attribute_set(property, "type", type);
  attribute_set(property, "value", value);
}

// Gives the latency in microseconds, so 2.666ms becomes 2666. The text must match exactly;
// anything else, empty text included, gives 1333.
std::uint32_t tavilo_latency(const std::string& text) {
  if (text == "48kHz / 2.666ms") return 2666;
  if (text == "48kHz / 5.333ms") return 5333;
  return 1333;
}

// A counter less its fixed overhead; below the overhead (idle devices included) it reads 0.
std::uint32_t less_overhead(std::uint32_t counter, std::uint32_t overhead) {
  // With an overhead of 28, a counter of 128 gives 100 and a counter of 20 gives 0. Without the
  // comparison the unsigned subtraction would wrap to a huge number.
  return counter > overhead ? counter - overhead : 0;
}

// The annotation call runs as the argument, so this only checks its result and names what was
// missing.
void annotate(bool answered, const char* what) {
  verify(answered, std::string("pte::annotation_get failure: ") + what + " not available");
}

}  // namespace

// Fills the element section by section and, in the same pass, adds what the unit needs to
// requirements, which may be null. Without generated code the kernel and device_cycles sections
// are left out, so code_generator is not used.
void vorn_ci_t::configuration_write(IXMLDOMElement* element, specifications_t* requirements,
                                    code_generator_if& code_generator, const std::string& project_name,
                                    bool code_generated, bool on_klor_ring) {
  attribute_set(element, "vorn_ruid", name_get());
  attribute_set(element, "project_name", project_name);
  if (requirements) {
    requirements->type_specification_add("firmware_version", "Firmware Compatibility Version",
                                         "release 1.2.x - interop 001", "release 1.2.x - interop 001", 0);
    if (on_klor_ring) requirements->count_specification_add("vorn_klor", "KLOR", 1, 0);
  }

  IXMLDOMElementPtr policy = child_add(element, "fault_policy");
  // Pairs each list's element name with its kind of dependency. A list is written even when it has
  // no targets.
  const std::pair<const char*, std::int32_t> lists[] = {
      {"dependencies_health", dependency_health}, {"dependencies_comms", dependency_comms}, {"dependencies_klor", dependency_klor}};
  for (const auto& [name, kind] : lists) {
    IXMLDOMElementPtr list = child_add(policy, name);
    for (const vorn_ci_t* other : dependencies_get(kind)) attribute_set(child_add(list, "target"), "role", other->name_get());
  }

  IXMLDOMElementPtr properties = child_add(element, "properties");
  // The two numbers differ when there are gaps. With devices on DSPs 0 and 3 only, used is 2 but
  // last_used + 1 is 4, because the chips up to the last occupied one are needed. With no devices
  // both come out as 0.
  std::int32_t used = 0, last_used = -1;
  for (std::size_t i = 0; i < unit->dsps.size(); ++i)
    if (!unit->dsps[i]->devices.empty()) {
      ++used;
      last_used = static_cast<std::int32_t>(i);
    }
  property_add(properties, "dsps_used", "DSPs used", "integer", std::to_string(used));
  if (record) xproperty_set("dsps_needed", std::to_string(last_used + 1), "int", std::string("DSPs needed"));
  if (requirements) requirements->count_specification_add("vorn_dsp", "DSP count", last_used + 1, 0);

  // A member without the property adds no entry at all, so the 1333 default applies only to text
  // that is present but not recognised.
  for (const auto& member : members)
    if (member->type == "orvonode" && member->property_exists("tavilo_latency"))
      property_add(properties, "tv_latency", "Tavilo QX-7 latency", "integer",
                   std::to_string(tavilo_latency(member->value_get("tavilo_latency"))));

  // Sorts the unit's serial ports by chip: those on chip 0 are written as expansion slots, while
  // one on any other chip only marks the card as used. The flag is complete only after the loop
  // and is needed again for the clocking inputs.
  bool card_used = false;
  for (const device_ci_t* record_ : devices) {
    const device_t& device = *record_->device;
    if (device.family != "vorn_dsp") continue;
    const std::int32_t kind = port_kind_get(device);
    if (kind != port_kind_receiver_serial_port && kind != port_kind_transmitter_serial_port) continue;
    // A device without a port value yields the text MISSING, which is no number, so the slot falls
    // back to 0.
    const std::int32_t slot = from_string_int(device.value_get("port", "MISSING"), 0);
    if (device.chip_index_get() != 0) {
      card_used = true;
      continue;
    }
    property_add(properties, format("slot_%d", slot), format("Expansion Slot %d", slot), "string",
                 kind == port_kind_receiver_serial_port ? "8chAnalogInput" : "8chAnalogOutput");
  }
  property_add(properties, "tavilo_qx7_used", "Tavilo QX-7 in use", "boolean", card_used ? "true" : "false");
  property_add(properties, "klor_used", "KLOR in use", "boolean", on_klor_ring ? "true" : "false");
  for (const auto& [name, property] : range_get()) {
    IXMLDOMElementPtr own = child_add(properties, "property");
    attribute_set(own, "ruid", name);
    attribute_set(own, "value", property.value);
    attribute_set(own, "type", property.type);
    attribute_set(own, "label", property.label);
  }

  if (code_generated) {
    IXMLDOMElementPtr kernel = child_add(element, "kernel");
    // Every chip gets an element, even one without devices, so the index matches the position in
    // unit->dsps.
    for (std::size_t i = 0; i < unit->dsps.size(); ++i) {
      const dsp_t& dsp = *unit->dsps[i];
      IXMLDOMElementPtr chip = child_add(kernel, "dsp");
      attribute_set(chip, "index", std::to_string(i));
      annotate(code_generator.annotation_get(dsp, 5, chip), "tcb_heads_lp");
      annotate(code_generator.annotation_get(dsp, 7, chip), "tcb_heads_em");
      // Only chips 0 and 1 have the remaining annotation and the ring bridge ends; the others are
      // done after the two above.
      if (i >= 2) continue;
      annotate(code_generator.annotation_get(dsp, 6, chip), "tcb_heads_ep");
      const dsp_ci_t* record_ = dsp.dsp_ci;
      if (!record_) continue;
      // A bridge element is written only where the chip has such an end, but once it is written
      // its annotation must be available.
      if (const device_t* end = record_->receiver_ring_bridge_end) {
        IXMLDOMElementPtr bridge = child_add(chip, "receiver_external_port_ring_bridge_end");
        attribute_set(bridge, "ruid", end->ruid);
        annotate(code_generator.annotation_get(*end, 0, bridge), "tcb_symbols_ep_rx");
      }
      if (const device_t* end = record_->transmitter_ring_bridge_end) {
        IXMLDOMElementPtr bridge = child_add(chip, "transmitter_external_port_ring_bridge_end");
        attribute_set(bridge, "ruid", end->ruid);
        annotate(code_generator.annotation_get(*end, 1, bridge), "tcb_symbols_ep_tx");
      }
    }
    IXMLDOMElementPtr cycles = child_add(element, "device_cycles");
    for (const dsp_t* dsp : unit->dsps)
      for (const device_t* device : dsp->devices) {
        // Every device placed on the unit's DSPs needs a device_ci here. Signal and parameter
        // counters have different fixed overheads, 28 and 51, which are taken off before writing.
        const pte::cycles_t& counters = device->device_ci->cycles_get();
        IXMLDOMElementPtr entry = child_add(cycles, "device");
        attribute_set(entry, "ruid", device->ruid);
        attribute_set(entry, "signal", std::to_string(less_overhead(counters.counters[pte::cycles_t::proc_signal], 28)));
        attribute_set(entry, "parameter",
                      std::to_string(less_overhead(counters.counters[pte::cycles_t::proc_parameter], 51)));
      }
  }

  // The element is written even if it stays empty. A unit can have both inputs, and QX7 then comes
  // first.
  IXMLDOMElementPtr clocking = child_add(element, "clocking");
  if (card_used) attribute_set(child_add(clocking, "input"), "name", "QX7");
  if (on_klor_ring) attribute_set(child_add(clocking, "input"), "name", "KLOR");
}

// Works in two passes: first the audio ports of the devices on this unit's DSPs, then the ports of
// virtual devices whose signal comes from a device on this unit.
void vorn_ci_t::net_map_write(IXMLDOMElement* parent) const {
  IXMLDOMElementPtr map = child_add(parent, "net_map");
  // The port text says whose entry this is, while device and named supply the symbols. A device
  // named D with port P gives _D_P_0 and _D_P_1. The connection must not be null, so callers check
  // it first.
  auto net = [&](const std::string& port, std::int32_t dsp, const connection_t* connection, const device_t& device,
                 const port_t& named) {
    const std::string base = "_" + device.name + "_" + named.ruid + "_";
    IXMLDOMElementPtr entry = child_add(map, "net");
    attribute_set(entry, "port", port);
    attribute_set(entry, "dsp", std::to_string(dsp));
    attribute_set(entry, "vector_size", connection->value_get("vector_size"));
    attribute_set(entry, "symbol1", base + "0");
    attribute_set(entry, "symbol2", base + "1");
  };
  for (const dsp_t* dsp : unit->dsps)
    for (const device_t* device : dsp->devices) {
      std::vector<port_t*> ports;
      device->domain_ports_get(ports, port_domain_audio, false);
      for (const port_t* port : ports) {
        // Even a port without a signal needs a connection, since vector_size is read from it. A
        // connection marked unwired, as channels_clean hands out, is enough.
        if (!port->connection) throw exception_t("net_map_write: port %s has no connection", port->path_get().c_str());
        net(device->ruid + "/" + port->ruid, dsp->index - 1, port->connection, *device, *port);
      }
    }

  // Without a current system there are no virtual devices to look up, and the map ends with the
  // real ports.
  const vorn_system_ci_t* system = vorn_system_ci_t::current();
  if (!system) return;
  for (const auto& record_ : system->devices_get()) {
    const device_t& virtual_device = *record_->device;
    if (virtual_device.family != "vorn_dsp_virtual") continue;
    for (const port_t* port : virtual_device.ports) {
      // Virtual ports without a known driver are left out of the map.
      auto found = system->virtual_port_source_map.find(port);
      if (found == system->virtual_port_source_map.end() || !found->second) continue;
      const port_t& driver = *found->second;
      const dsp_t* dsp = driver.device->dsp;
      // The driver's placement decides which unit lists a virtual port, so a driver that is on no
      // DSP puts it in no unit's map.
      if (!dsp || dsp->unit != unit.get()) continue;
      if (!driver.connection)
        throw exception_t("net_map_write: port %s has no connection", driver.path_get().c_str());
      // The entry carries the virtual port's name but the driver's DSP, connection and symbols,
      // because that is where the signal is. An index of 1 is written as DSP 0, as in the first
      // pass.
      net(virtual_device.ruid + "/" + port->ruid, dsp->index - 1, driver.connection, *driver.device, driver);
    }
  }
}

}  // namespace ox::pdd
