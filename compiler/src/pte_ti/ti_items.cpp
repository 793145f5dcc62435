// The objects of controls, ports and connections, the links' deleter and the sort orders.
#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_ti.h"

namespace ox::pte {

// Sorts ports into kinds, derives a connection's delays and buffers from them, and supplies the
// comparisons used for sorting. A port_ti_t takes its kind from its device's type; a
// connection_ti_t then reads the objects of its ports, sets the delay in each and reserves network
// memory. The port objects must therefore exist before the connection's. The deleters destroy the
// objects here, where their full types are known.
void ti_delete_t::operator()(vorn_ti_t* object) const { delete object; }
void ti_delete_t::operator()(dsp_ti_t* object) const { delete object; }
void ti_delete_t::operator()(device_ti_t* object) const { delete object; }
void ti_delete_t::operator()(control_ti_t* object) const { delete object; }
void ti_delete_t::operator()(port_ti_t* object) const { delete object; }
void ti_delete_t::operator()(connection_ti_t* object) const { delete object; }

namespace {

bool contains_any(const std::string& text, std::initializer_list<const char*> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return text.find(key) != std::string::npos; });
}

}  // namespace

port_ti_t::port_ti_t(ox::pdd::port_t& port) : port(port) {
  const ox::pdd::device_t& device = *port.device;
  // The keys match anywhere in the type name, so a longer type that contains one counts as well.
  // Kind 2 marks link ports and kind 1 serial and external ports; other ports keep their initial
  // kind.
  const bool link_port = contains_any(device.type, {"receiver_link_port", "receiver_link_ext_port",
                                                    "receiver_link_link_port", "transmitter_link_port"});
  if (link_port)
    kind = 2;
  else if (contains_any(device.type, {"receiver_serial_port", "transmitter_serial_port", "receiver_external_port",
                                      "transmitter_external_port"}))
    kind = 1;
  if (!link_port) return;
  if (port.ruid == "input_1" || port.ruid == "output_1") link_channel = 2;
  const std::string& last = device.value_get("channel_count");
  // With a channel_count of "4", "input_4" and "output_4" are last. With "1", the first port is
  // the last one too and gets both marks.
  last_channel = port.ruid == "input_" + last || port.ruid == "output_" + last;
}

connection_ti_t::connection_ti_t(ox::pdd::connection_t& connection)
    : vector_size(ox::from_string_unsigned(connection.value_get("vector_size"))), connection(connection) {
  // Checks every port before any is changed, so a missing object leaves no delays half set.
  for (const ox::pdd::port_t* port : connection.ports)
    if (!port->port_ti)
      throw ox::exception_t("connection_ti_t -- port " + port->path_get() + " of connection " + connection.ruid +
                            " has no port_ti_t object");
  const port_ti_t* driver = connection.driver ? connection.driver->port_ti.get() : nullptr;
  for (ox::pdd::port_t* port : connection.ports) {
    port_ti_t& object = *port->port_ti;
    // A driver of kind 2 delays the ports that are not link ports, and one of kind 1 delays them
    // all. With another driver or none, the ports of a non-zero kind are delayed.
    if (driver && driver->kind == 2)
      object.delay = object.kind != 2;
    else if (driver && driver->kind == 1)
      object.delay = true;
    else
      object.delay = object.kind != 0;
  }
  for (const ox::pdd::port_t* port : connection.ports) {
    const port_ti_t& object = *port->port_ti;
    if (object.last_channel) last_channel = true;
    // If several ports have a non-zero link channel, the last one in the list decides.
    if (object.link_channel != 0) link_channel = object.link_channel;
    has_ports = true;
    if (object.kind != 0) dma = true;
  }
  // A vector size of 32 gives 32 words, or 38 when the link channel is 2.
  const std::int32_t words = static_cast<std::int32_t>(vector_size) + (link_channel == 2 ? 6 : 0);
  static const std::vector<std::string> single = {"seg_net_dm"};
  static const std::vector<std::string> double_buffered = {"seg_net_0_dm", "seg_net_1_dm"};
  // One port of a non-zero kind is enough for two buffers, and each has the full size: 32 words
  // become 32 in "seg_net_0_dm" and 32 in "seg_net_1_dm".
  for (const std::string& name : dma ? double_buffered : single) {
    mem_allocation_t allocation(name);
    allocation.words = words;
    allocation.candidates.push_back(segment_desc_get(name));
    allocation_add(allocation);
  }
}

void connection_ti_t::allocation_add(const mem_allocation_t& allocation) {
  // A taken name is an error, not a sum, and the existing allocation stays as it was.
  if (!allocations.emplace(allocation.name, allocation).second)
    throw ox::exception_t("Allocation named '" + allocation.name + "' already exists for connection");
}

void prop_name_proc_t::member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t&) {
  ox::strudel::field_t field;
  // Collects the text of the "initialize" field; a member without that field adds nothing.
  if (instantiator.bottom_field_get("initialize", field)) names.insert(field.text);
}

namespace {

std::int32_t order_of(const ox::pdd::properties_t& properties, const char* name) {
  // A missing order counts as -1 and so sorts ahead of an explicit 0.
  return ox::from_string_int(properties.value_get(name, ""), -1);
}

}  // namespace

bool execution_order_less(const device_ti_t* a, const device_ti_t* b) {
  return order_of(a->device, "execution_order") < order_of(b->device, "execution_order");
}

bool allocation_order_less(const connection_ti_t* a, const connection_ti_t* b) {
  return order_of(a->connection, "allocation_order") < order_of(b->connection, "allocation_order");
}

// dsp_add sorts a unit's list with this, and transmitter_ring_set depends on that order to link
// each transmitter to a later one.
bool dsp_index_less(const dsp_ti_t* a, const dsp_ti_t* b) { return a->dsp.index < b->dsp.index; }

}  // namespace ox::pte
