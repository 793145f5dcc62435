// The object of a device: its allocations, TCB and control symbols and annotations. Costing it is
// the implementation's (pte_imp_objects.cpp).
#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pte/pte_ti.h"

namespace ox::pte {

// Keeps the generator's results for one device and hands them on. The import methods copy
// allocations computed for another device and rename them to this instance, the annotate methods
// write recorded symbols into XML and tell whether there was a record, and control_symbols_apply
// passes symbols on to the control objects. The object holds a reference to its device, which must
// outlive it, as even the destructor walks the device's controls and ports.
device_ti_t::device_ti_t(ox::pdd::device_t& device) : device(device) {}

// The control and port objects go with the device's object, so none of them outlives it.
device_ti_t::~device_ti_t() {
  for (ox::pdd::control_t* control : device.controls) control->control_ti.reset();
  for (ox::pdd::port_t* port : device.ports) port->port_ti.reset();
}

const std::string& device_ti_t::type_name() const { return device.type; }

const std::string& device_ti_t::instance_name() const { return device.name; }

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// A null target means this device's own allocations. The source map is left unchanged, as entries
// are renamed in copies.
void device_ti_t::allocations_import(const allocation_map_t& source, allocation_map_t* target,
                                     const std::string& source_instance) {
  allocation_map_t& out = target ? *target : allocations;
  const std::string& type = type_name();
  // With source instance "gain_1" and this instance "gain_2", "gain_1_pm" becomes "gain_2_pm". The
  // "_" demanded after the instance name keeps "gain_1" from matching "gain_10_pm". A name that
  // holds neither the source instance at its start nor the type name is kept.
  for (const auto& [name, allocation] : source) {
    std::string new_name;
    // The instance name of the device they were computed for is replaced whole, so a ruid that
    // holds "_" itself keeps its allocations apart from the rest of the name.
    if (!source_instance.empty() &&
        (name == source_instance || starts_with(name, source_instance + "_")))
      new_name = instance_name() + name.substr(source_instance.size());
    else if (name.find(type) == std::string::npos)
      new_name = name;
    else if (starts_with(name, type)) {
      // The search starts past the "_" after the type, so it finds the one that ends the instance
      // part. For type "gain" and name "gain_7_pm" it starts at 5 and finds 6; "_pm" is kept and
      // put after this instance's name.
      const std::size_t rest = name.find('_', type.size() + 1);
      if (rest == std::string::npos) throw ox::exception_t("Sanity check failure in pte_ti.\n");
      new_name = instance_name() + name.substr(rest);
    } else {
      throw ox::exception_t("allocation '" + name + "' holds the type name '" + type + "' past its start");
    }
    mem_allocation_t copy = allocation;
    copy.name = new_name;
    // An entry of the same name is replaced, not added to, so importing the same source twice does
    // not double its words.
    out.insert_or_assign(new_name, std::move(copy));
  }
}

void device_ti_t::shared_allocations_import(const shared_allocation_map_t& source, const std::string& source_instance) {
  for (const auto& [reference, table] : source) allocations_import(table, &shared_allocations[reference], source_instance);
}

// Creates an empty record for a key not seen before, after which tcb_symbols_annotate finds that
// key.
tcb_symbols_t& device_ti_t::tcb_symbols_get(const std::string& key) { return tcb_symbols[key]; }

namespace {

IXMLDOMElementPtr child_append(IXMLDOMElement* parent, const char* name) {
  IXMLDOMElementPtr child = parent->GetownerDocument()->createElement(name);
  parent->appendChild(child);
  return child;
}

}  // namespace

bool device_ti_t::tcb_symbols_annotate(const std::string& key, IXMLDOMElement* element) const {
  // A record whose lists are empty still gets its "tcb_symbols" element and returns true; false
  // means that there is no record and the XML is untouched.
  auto found = tcb_symbols.find(key);
  if (found == tcb_symbols.end()) return false;
  IXMLDOMElementPtr symbols = child_append(element, "tcb_symbols");
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"ii", &found->second.ii_symbols},
                                                                            {"cp", &found->second.cp_symbols}};
  // A symbol's place in its list is its bank: two cp symbols give two "cp" elements with banks 0
  // and 1.
  for (const auto& [name, list] : lists)
    for (std::size_t bank = 0; bank < list->size(); ++bank) {
      IXMLDOMElementPtr entry = child_append(symbols, name);
      entry->setAttribute("bank", _variant_t(std::to_string(bank)));
      entry->setAttribute("symbol", _variant_t((*list)[bank]));
    }
  return true;
}

bool device_ti_t::skip_delay_annotate(IXMLDOMElement* element) const {
  if (skip_delay_symbol.empty()) return false;
  child_append(element, "skip_delay_symbol")->setAttribute("symbol", _variant_t(skip_delay_symbol));
  return true;
}

void device_ti_t::control_symbols_apply() {
  for (ox::pdd::control_t* control : device.controls) {
    auto found = control_symbols.find(control->ruid);
    // A control without a recorded symbol keeps the one it has, and one without an object is
    // passed over.
    if (found != control_symbols.end() && control->control_ti) control->control_ti->symbol = found->second;
  }
}

bool device_ti_t::doppelganger_is() const {
  // Instance "1" carries the property too but does not count as a doppelganger, whereas
  // doppelgang_has is true for it as well.
  return device.property_exists("doppelgang") && device.value_get("instance") != "1";
}

bool device_ti_t::doppelgang_has() const { return device.property_exists("doppelgang"); }

}  // namespace ox::pte
