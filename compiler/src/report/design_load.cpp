// Reading the design document into the system: devices, information elements, connections, and
// the wiring of every port.
#include <set>

#include "ox/exception.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

const char* const connection_domains[] = {"vorn_dsp_audio", "vorn_dsp_klor", "vorn_dsp_mlor"};

IXMLDOMNodeListPtr device_instances_select(IXMLDOMNode* root, const std::string& family_test) {
  return root->selectNodes(_bstr_t(".//device_instances/device_instance[" + family_test + "]"));
}

std::string port_connection_get(IXMLDOMNode* node) {
  IXMLDOMElementPtr element = node;
  if (!element) _com_issue_error(E_POINTER);
  _variant_t value = element->getAttribute("connection");
  if (value.vt == VT_NULL || value.vt == VT_EMPTY) return std::string();
  return std::string(_bstr_t(value));
}

}  // namespace

void vorn_system_ci_t::design_load() {
  if (!design_root) _com_issue_error(E_POINTER);
  IXMLDOMNode* root = design_root;

  // Devices that run on a DSP, virtual ones included.
  {
    IXMLDOMNodeListPtr nodes =
        device_instances_select(root,
                                "device_type_identifier/family/@value='vorn_dsp' or "
                                "device_type_identifier/family/@value='vorn_dsp_virtual'");
    std::set<std::string> ruids;
    for (LONG i = 0, n = nodes->Getlength(); i < n; ++i) {
      devices.push_back(std::make_unique<device_ci_t>(nodes->Getitem(i), &code_generator));
      const device_t& device = *devices.back()->device;
      if (!ruids.insert(device.ruid).second)
        throw exception_t("Duplicate device ruid found in design (%s)", device.path_get().c_str());
    }
  }

  {
    IXMLDOMNodeListPtr nodes = device_instances_select(root, "device_type_identifier/family/@value='info'");
    std::set<std::string> ruids;
    for (LONG i = 0, n = nodes->Getlength(); i < n; ++i) {
      infos.push_back(std::make_unique<info_ci_t>(nodes->Getitem(i)));
      if (!ruids.insert(infos.back()->ruid).second)
        throw exception_t("Duplicate device ruid found in design (%s)", infos.back()->name_get().c_str());
    }
  }

  // A repeated connection ruid would leave the earlier connection without ports and surface as
  // a misleading "no ports" failure; it is named as what it is.
  std::map<std::string, connection_t*> by_ruid;
  for (const char* domain : connection_domains) {
    IXMLDOMNodeListPtr nodes =
        root->selectNodes(_bstr_t(std::string(".//connections/connection[@domain='") + domain + "']"));
    for (LONG i = 0, n = nodes->Getlength(); i < n; ++i) {
      connections.push_back(std::make_unique<connection_ci_t>(nodes->Getitem(i), &code_generator));
      connection_t* connection = connections.back()->connection.get();
      if (!by_ruid.emplace(connection->ruid, connection).second)
        throw exception_t("Duplicate connection ruid found in design (%s)", connection->path_get().c_str());
    }
  }

  // Every port joins the connection it names; an unwired port gets a connection of its own.
  for (const auto& device : devices) {
    for (const auto& port_ci : device->port_cis) {
      const std::string ruid = port_connection_get(port_ci->node);
      connection_t* connection = nullptr;
      if (ruid.empty()) {
        connections.push_back(writer->connection_create());
        connection = connections.back()->connection.get();
        connection->unwired = true;
      } else {
        auto found = by_ruid.find(ruid);
        if (found == by_ruid.end()) throw exception_t("connections/%s not found", ruid.c_str());
        connection = found->second;
      }
      port_ci->port->connection_set(connection);
    }
  }

  // The k-th audio input of a virtual device passes its source on to the k-th audio output.
  for (const auto& device : devices) {
    if (device->device->family != "vorn_dsp_virtual") continue;
    std::vector<port_t*> inputs, outputs;
    device->device->ports_get(inputs, port_domain_audio, port_type_sink, false);
    device->device->ports_get(outputs, port_domain_audio, port_type_source, false);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const connection_t* connection = inputs[k]->connection;
      if (!connection || connection->unwired) continue;
      virtual_port_source_map[inputs[k]] = connection->driver;
      // An input without a matching output only records its own source.
      if (k < outputs.size()) virtual_port_source_map[outputs[k]] = connection->driver;
    }
  }

  // Every drawn connection without a driver is reported before the compile stops.
  bool undriven = false;
  for (const auto& record : connections) {
    const connection_t& connection = *record->connection;
    if (connection.ports.empty())
      throw exception_t("Bad design file - connection has no ports (%s)", connection.path_get().c_str());
    if (connection.driver || connection.unwired) continue;
    report_subjects_t subjects;
    for (const port_t* port : connection.ports) subjects.device_add(*port->device);
    error_report("Bad design file - connection has no source port (" + connection.path_get() + ")", subjects);
    undriven = true;
  }
  if (undriven) throw exception_t("Compile aborted due to above error");
}

}  // namespace ox::pdd
