// The implementation's create and destroy operations for the design items' objects, and the
// queries the compile stages make of them.
#include <filesystem>
#include <memory>

#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

// The old object is destroyed before the new one is built, so if the constructor throws, the unit
// is left with none. The design item owns the object, and the returned reference holds until the
// next create or destroy for that item. The other create functions follow the same rule.
vorn_ti_t& pte_imp_t::vorn_ti_create(ox::pdd::vorn_t& unit) {
  vorn_ti_destroy(unit);
  unit.vorn_ti.reset(new vorn_ti_t(unit, *this, *timing_out));
  return *unit.vorn_ti;
}

dsp_ti_t& pte_imp_t::dsp_ti_create(ox::pdd::dsp_t& dsp) {
  dsp_ti_destroy(dsp);
  dsp.dsp_ti.reset(new dsp_ti_t(dsp, *this));
  // The chip is added to its unit's object only if that object exists by now, so the unit must be
  // created before its chips.
  if (dsp.unit && dsp.unit->vorn_ti) dsp.unit->vorn_ti->dsp_add(*dsp.dsp_ti);
  return *dsp.dsp_ti;
}

// Builds the device's object together with those of its controls and ports, then works out its
// memory and cycles. The device is linked to the object only after every step has succeeded.
// Errors are thrown on with the device's name in front, so the user can tell which device failed.
device_ti_t& pte_imp_t::device_ti_create(ox::pdd::device_t& device) {
  device_ti_destroy(device);
  // Until it is linked, the object alone owns what it made; a failure drops it with the objects
  // of the device's ports and controls.
  auto object = std::make_unique<device_ti_t>(device);
  try {
    for (ox::pdd::control_t* control : device.controls) control_ti_create(*control);
    for (ox::pdd::port_t* port : device.ports) port_ti_create(*port);
    scope_get(device.type);
    // Has to come before the two memory computations, which store their results in the caches
    // along with these names.
    object->property_names = property_names_get(device.type);
    object_memory_compute(*object);
    invocation_allocations_add(*this, *object);
    instance_memory_compute(*object);
    cycles_compute(*object);
  } catch (const ox::exception_t& e) {
    throw ox::exception_t(device.name + ": " + e.what());
  }
  // Until this point the device has no linked object, so cycles_get and annotation_get throw for
  // it.
  device.device_ti.reset(object.release());
  return *device.device_ti;
}

control_ti_t& pte_imp_t::control_ti_create(ox::pdd::control_t& control) {
  control_ti_destroy(control);
  control.control_ti.reset(new control_ti_t(control));
  return *control.control_ti;
}

port_ti_t& pte_imp_t::port_ti_create(ox::pdd::port_t& port) {
  port_ti_destroy(port);
  port.port_ti.reset(new port_ti_t(port));
  return *port.port_ti;
}

connection_ti_t& pte_imp_t::connection_ti_create(ox::pdd::connection_t& connection) {
  connection_ti_destroy(connection);
  connection.connection_ti.reset(new connection_ti_t(connection));
  return *connection.connection_ti;
}

// Resetting an empty pointer does nothing, so destroying an item that has no object is allowed,
// and the create functions rely on that.
void pte_imp_t::vorn_ti_destroy(ox::pdd::vorn_t& unit) { unit.vorn_ti.reset(); }
void pte_imp_t::dsp_ti_destroy(ox::pdd::dsp_t& dsp) { dsp.dsp_ti.reset(); }
void pte_imp_t::device_ti_destroy(ox::pdd::device_t& device) { device.device_ti.reset(); }
void pte_imp_t::control_ti_destroy(ox::pdd::control_t& control) { control.control_ti.reset(); }
void pte_imp_t::port_ti_destroy(ox::pdd::port_t& port) { port.port_ti.reset(); }
void pte_imp_t::connection_ti_destroy(ox::pdd::connection_t& connection) { connection.connection_ti.reset(); }

bool pte_imp_t::delay_get(const ox::pdd::port_t& port) const {
  if (!port.port_ti) throw ox::exception_t("pte_imp_t::delay_get() -- no port_ti_t object");
  return port.port_ti->delay;
}

namespace {

IXMLDOMElementPtr child_append(IXMLDOMElement* parent, const char* name) {
  IXMLDOMElementPtr child = parent->GetownerDocument()->createElement(name);
  parent->appendChild(child);
  return child;
}

// "<name>" with one "cp" child naming the symbol.
void head_append(IXMLDOMElement* element, const char* name, const char* symbol) {
  child_append(child_append(element, name), "cp")->setAttribute("symbol", _variant_t(symbol));
}

}  // namespace

// Adds the chip's nodes for kinds 5 to 7 below the given element and returns true. Other kinds
// return false and leave the element unchanged; 0 to 4 are answered by the device overload.
bool pte_imp_t::annotation_get(const ox::pdd::dsp_t& dsp, std::int32_t kind, IXMLDOMElement* element) const {
  if (!dsp.dsp_ti) throw ox::exception_t("pte_imp_t::annotation_get() -- no dsp_ti_t object");
  switch (kind) {
    case 5: {
      IXMLDOMElementPtr heads = child_append(element, "link_port_tcb_head_symbols");
      // Port "0" yields a "cp" node with the symbol "_link_port_0_tcb_ptr", and port "1" the
      // matching one.
      for (const char* port : {"0", "1"}) {
        IXMLDOMElementPtr cp = child_append(heads, "cp");
        cp->setAttribute("port", _variant_t(port));
        cp->setAttribute("symbol", _variant_t(std::string("_link_port_") + port + "_tcb_ptr"));
      }
      return true;
    }
    case 6:
      head_append(element, "transmitter_external_port_tcb_head_symbols", "_external_port_transmitter_tcb_ptr");
      head_append(element, "receiver_external_port_tcb_head_symbols", "_external_port_receiver_tcb_ptr");
      return true;
    case 7:
      head_append(element, "transmitter_external_memory_tcb_head_symbols", "_external_memory_transmitter_tcb_ptr");
      head_append(element, "receiver_external_memory_tcb_head_symbols", "_external_memory_receiver_tcb_ptr");
      return true;
    default:
      return false;
  }
}

bool pte_imp_t::annotation_get(const ox::pdd::device_t& device, std::int32_t kind, IXMLDOMElement* element) const {
  if (!device.device_ti) throw ox::exception_t("pte_imp_t::annotation_get() -- no device_ti_t object");
  static const char* const keys[] = {"ep_rx", "ep_tx", "lp_rx", "lp_tx"};
  // The kind is used directly as an index, so the order of keys is part of the interface: kind 2
  // means "lp_rx". The range check must come before the lookup.
  if (kind >= 0 && kind < 4) return device.device_ti->tcb_symbols_annotate(keys[kind], element);
  if (kind == 4) return device.device_ti->skip_delay_annotate(element);
  return false;
}

// Controls have no annotations, so the answer is false for all kinds, but a control whose object
// was not created still throws.
bool pte_imp_t::annotation_get(const ox::pdd::control_t& control, std::int32_t, IXMLDOMElement*) const {
  if (!control.control_ti) throw ox::exception_t("pte_imp_t::annotation_get() -- no control_ti_t object");
  return false;
}

// Copies the figures out, so the caller's copy does not follow later changes. The device must have
// been created first.
void pte_imp_t::cycles_get(const ox::pdd::device_t& device, cycles_t& out) const {
  if (!device.device_ti) throw ox::exception_t("pte_imp_t::cycles_get - device_ti_t object doesn't exist here");
  out = device.device_ti->cycles;
}

void pte_imp_t::cycles_get(const ox::pdd::dsp_t& dsp, cycles_t& out) const {
  if (!dsp.dsp_ti) throw ox::exception_t("pte_imp_t::cycles_get - dsp_ti_t object doesn't exist here");
  out = dsp.dsp_ti->cycles;
}

const std::string& pte_imp_t::control_symbol_get(const ox::pdd::control_t& control) const {
  if (!control.control_ti) throw ox::exception_t("pte_imp_t::control_symbol_get() -- no control_ti_t object");
  return control.control_ti->symbol;
}

// Gives the folder that holds the type's XML file, remembered per type so the search runs once. A
// failed search stores nothing and throws.
const std::string& pte_imp_t::implementation_directory_get(const std::string& type_name) {
  auto found = implementation_directories_.find(type_name);
  if (found != implementation_directories_.end()) return found->second;
  std::string path = structure_root.xml_find(type_name).front();
  // file_find puts the found location into path, whose parent is then the folder:
  // "fx/gain.imp.xml" gives "fx".
  if (!structure_root.search_path.file_find(path))
    throw ox::exception_t("pte_imp_t::implementation_directory_get() -- no XML found for " + type_name);
  return implementation_directories_.emplace(type_name, std::filesystem::path(path).parent_path().string())
      .first->second;
}

// Builds the evaluator for one device, starting from its type's own. The device's properties are
// set first, then the system properties, then the three fixed variables, so keep this order in
// mind where names coincide. For instance "gain1", "pfx" is "_gain1_". Loading the type's scope is
// part of the call, so the type's file must be found.
ox::alg::algebra_t pte_imp_t::device_algebra_make(const device_ti_t& device) {
  ox::alg::algebra_t algebra(scope_get(device.type_name()).algebra_get());
  properties_define(algebra, device.device.range_get());
  system_properties_define(algebra);
  algebra.variable_set_string("pfx", "_" + device.instance_name() + "_");
  algebra.variable_set_string("algo", device.type_name());
  algebra.variable_set_int("b_doppelganger", device.doppelganger_is() ? 1 : 0);
  return algebra;
}

// Doppelgangers are costed from "algo_info" and other devices from "data", so the two need
// separate cache entries even with equal type and properties.
std::string pte_imp_t::cost_type_get(const device_ti_t& device) {
  return device.doppelganger_is() ? device.type_name() + " doppelganger" : device.type_name();
}

// Collects the names by walking the type's "props" structure once. They are stored only when the
// walk has finished, so a walk that throws leaves no partial set behind.
const std::set<std::string>& pte_imp_t::property_names_get(const std::string& type_name) {
  auto found = property_names_.find(type_name);
  if (found != property_names_.end()) return found->second;
  // Walked with the type's own evaluator, which no device's values reach, so the names depend on
  // the type alone.
  ox::strudel::scope_t& scope = scope_get(type_name);
  std::set<std::string> names;
  prop_name_proc_t processor(names);
  ox::strudel::instantiator_t instantiator(scope);
  instantiator.process(processor, scope.type_get("props"));
  return property_names_.emplace(type_name, std::move(names)).first->second;
}

}  // namespace ox::pte
