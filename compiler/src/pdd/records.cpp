/*
 * Builds the model's ports, controls, devices and connections from XML nodes, and works out the
 * vector size of a connection. Each record owns its model object, and the object points back at
 * its record. A device record reads its own type and ruid before it creates its ports, which
 * depend on them. Design errors such as a repeated port ruid are thrown, while a vector size that
 * is not allowed is reported and returned.
 */
#include "ox/pdd/records.h"

#include <algorithm>
#include <cmath>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/design_names.h"
#include "ox/pdd/error_reporter.h"
#include "ox/pdd/port_kind.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// A null node and a node that is not an element both raise E_POINTER, so callers can use the
// result unchecked.
IXMLDOMElementPtr element_of(IXMLDOMNode* node) {
  if (!node) _com_issue_error(E_POINTER);
  IXMLDOMElementPtr element(node);
  if (!element) _com_issue_error(E_POINTER);
  return element;
}

template <class F>
void for_each_selected(IXMLDOMNode* node, const char* path, F f) {
  IXMLDOMNodeListPtr list = node->selectNodes(path);
  const LONG count = list->Getlength();
  for (LONG i = 0; i < count; ++i) f(list->Getitem(i));
}

// Plain equality is enough, since a double holds these small whole numbers exactly; NaN equals
// none of them.
bool vector_size_allowed(double n) {
  static constexpr double allowed[] = {4, 6, 8, 12, 16, 24, 32};
  for (double a : allowed)
    if (n == a) return true;
  return false;
}

}  // namespace

// The owner may be null, which leaves flow_break false. Otherwise its type must already be read,
// because the port kind is found from it.
port_ci_t::port_ci_t(IXMLDOMNode* port_node, device_t* owner)
    : node(port_node), port(std::make_unique<port_t>(owner)) {
  IXMLDOMElementPtr element = element_of(node);
  xnode_t(node).properties_read(*port);
  port->port_ci = this;
  port->domain = msxml::attribute_text(element, "domain");
  port->type = msxml::attribute_text(element, "type");
  port->ruid = msxml::attribute_text(element, "ruid");
  design_name_check("port ruid", port->ruid);
  if (!msxml::has_attribute(element, "label"))
    throw exception_t("a port is missing its label: %s", port->path_get().c_str());
  port->label = msxml::attribute_text(element, "label");
  // The MLOR input of a link receiver with external-port input does not make the device
  // depend on its source.
  port->flow_break = owner && port_kind_get(*owner) == port_kind_receiver_link_ext_port &&
                     port->domain == "vorn_dsp_mlor" && port->type == "sink";
  // -1 doubles as the mark for a missing attribute, so an index written as -1 is refused too.
  port->index = msxml::attribute_long(element, "index", -1);
  if (port->index == -1) throw exception_t("Missing index attribute, port '%s'", port->path_get().c_str());
}

control_ci_t::control_ci_t(IXMLDOMNode* node, device_t* owner)
    : xnode_t(node), control(std::make_unique<control_t>(owner)) {
  control->control_ci = this;
  control->ruid = msxml::attribute_text(element_of(node), "ruid");
}

// Keeps the address of the generator slot, not the generator in it, so the slot must outlive this
// record.
device_ci_t::device_ci_t(IXMLDOMNode* node, const code_generator_slot_t* code_generator)
    : xnode_t(node), code_generator(code_generator), device(std::make_unique<device_t>()) {
  read();
}

// The generator gets the device while it is still whole, as members are destroyed only after this
// body. An empty slot skips the call.
device_ci_t::~device_ci_t() {
  if (device && code_generator && *code_generator) (*code_generator)->device_ti_destroy(*device);
}

// The name is made of type and ruid, so both are read first: type "gain" and ruid "12" give
// "gain_12". Ports follow, since they look at the device's type.
void device_ci_t::read() {
  IXMLDOMElementPtr element = element_of(node);
  properties_read(*device);
  device->device_ci = this;
  device_type_identifier_t identifier;
  if (device_type_identifier_get(node, identifier)) {
    device->family = identifier.family;
    device->type = identifier.type;
  }
  device->ruid = msxml::attribute_text(element, "ruid");
  design_name_check("device type", device->type);
  design_name_check("device ruid", device->ruid);
  device->name = device->type + "_" + device->ruid;
  for_each_selected(node, "ports/port", [this](IXMLDOMNode* port_node) { port_create(port_node); });
  for_each_selected(node, "controls/control", [this](IXMLDOMNode* control_node) {
    control_cis.push_back(std::make_unique<control_ci_t>(control_node, device.get()));
    device->controls.push_back(control_cis.back()->control.get());
  });
}

// The record joins the lists only after the ruid check, so a duplicate leaves both unchanged.
// device->ports holds plain pointers to ports owned by port_cis; they stay valid when the vectors
// grow.
port_ci_t& device_ci_t::port_create(IXMLDOMNode* port_node) {
  auto record = std::make_unique<port_ci_t>(port_node, device.get());
  port_t* port = record->port.get();
  for (const port_t* earlier : device->ports)
    if (earlier->ruid == port->ruid)
      throw exception_t("Duplicate port ruid found in design (%s)", port->path_get().c_str());
  port_cis.push_back(std::move(record));
  device->ports.push_back(port);
  return *port_cis.back();
}

connection_ci_t::connection_ci_t(IXMLDOMNode* node, const code_generator_slot_t* code_generator)
    : xnode_t(node), code_generator(code_generator), connection(std::make_unique<connection_t>()) {
  IXMLDOMElementPtr element = element_of(node);
  properties_read(*connection);
  connection->connection_ci = this;
  // The empty default makes a missing ruid and an empty one fail alike.
  connection->ruid = msxml::attribute_string(element, "ruid", "");
  if (connection->ruid.empty()) throw exception_t("some connection has no ruid attribute");
  design_name_check("connection ruid", connection->ruid);
}

connection_ci_t::~connection_ci_t() {
  if (connection && code_generator && *code_generator) (*code_generator)->connection_ti_destroy(*connection);
}

// Scales the system's vector size by the first port's rate over the system rate: 48000 in a 96000
// system with size 32 gives 16. Returns true on error, that is, when the size is not whole or not
// in the allowed list. The reporter may be null; the result is the same without it.
bool connection_ci_t::vector_size_compute(double system_sample_rate, std::int32_t system_vector_size,
                                          error_reporter_if* reporter) {
  if (connection->ports.empty())
    throw exception_t("connection %s has no ports", connection->path_get().c_str());
  const port_t& first = *connection->ports.front();
  const device_t& device = *first.device;
  const std::string& rate_text = device.value_get("device_sample_rate");
  double rate = from_string_double(rate_text);
  // The ratio applies to the sending side only: 48000 with ratio 0.5 gives 24000 at a source port,
  // while a sink port keeps 48000.
  if (first.type == "source") rate *= from_string_double(device.value_get("sample_rate_ratio", "1."));

  // A system rate of 0 (or less) allows no vector size at all, rather than dividing by it.
  const bool rate_usable = system_sample_rate > 0;
  const double n = rate_usable ? rate / system_sample_rate * system_vector_size : 0.0;
  const bool error = !rate_usable || n != std::floor(n) || !vector_size_allowed(n);
  // Written in every case, the rejected size too, so later stages find the property.
  const double clamped = std::isfinite(n) ? std::clamp(std::trunc(n), -2147483648.0, 2147483647.0) : 0.0;
  // The size is cut to a whole number, so 10.67 is stored as 10, and clamped because converting a
  // double outside the 32-bit range is undefined.
  xproperty_set("vector_size", to_string_int(static_cast<std::int32_t>(clamped)), "integer", std::string());
  if (error) {
    if (reporter) {
      report_subjects_t subjects(device);
      subjects.connection_add(*connection);
      reporter->error_report(
          format("Sample rate %s not allowed with system sample rate %.0f and system "
                 "vector length %d (%s)",
                 rate_text.c_str(), system_sample_rate, system_vector_size, first.path_get().c_str()),
          subjects);
    }
    return true;
  }
  return false;
}

}  // namespace ox::pdd
