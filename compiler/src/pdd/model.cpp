/*
 * Keeps ports and connections pointing at each other and answers questions about a design's
 * devices. port_t::connection_set updates both ends and the driver, while connection_t::port_add
 * and port_remove change only the connection's list, so joining and leaving should go through the
 * port. The lookups compare type and domain codes, and paths are put together from the chip down
 * to the port.
 */
#include "ox/pdd/model.h"

#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/dsp_path.h"

namespace ox::pdd {

namespace {

// Codes for filtering: a text that names no type or domain matches nothing instead of throwing.
std::int32_t type_code(const port_t& port) {
  return port.type == "sink" ? port_type_sink : port.type == "source" ? port_type_source : 0;
}

std::int32_t domain_code(const port_t& port) {
  if (port.domain == "vorn_dsp_audio") return port_domain_audio;
  if (port.domain == "vorn_dsp_mlor") return port_domain_mlor;
  if (port.domain == "vorn_dsp_klor") return port_domain_klor;
  return 0;
}

// Checks the indexes before sorting: a comparison that throws halfway through a merge could
// leave the vector with ports doubled or lost.
void sort_by_index(std::vector<port_t*>& ports) {
  // A single port needs no order, so it passes even with index -1.
  if (ports.size() < 2) return;
  for (const port_t* port : ports)
    if (port->index == -1) throw exception_t("port has bad index");
  // Stable, so ports of equal index keep the order they had.
  std::stable_sort(ports.begin(), ports.end(), port_index_less);
}

}  // namespace

std::int32_t port_t::type_get() const {
  if (type == "sink") return port_type_sink;
  if (type == "source") return port_type_source;
  // Unlike type_code, which gives 0, this throws on an unknown text.
  throw exception_t("unrecognized port type '%s'", type.c_str());
}

std::int32_t port_t::domain_get() const {
  if (domain == "vorn_dsp_audio") return port_domain_audio;
  if (domain == "vorn_dsp_mlor") return port_domain_mlor;
  if (domain == "vorn_dsp_klor") return port_domain_klor;
  throw exception_t("unrecognized port domain '%s'", domain.c_str());
}

// Leaves the old connection before joining the new one, so the port is never listed twice by
// setting the same one again; it just moves to the end. A null pointer only detaches.
void port_t::connection_set(connection_t* new_connection) {
  if (connection) {
    connection->port_remove(this);
    if (connection->driver == this) connection->driver = nullptr;
  }
  connection = new_connection;
  if (connection) {
    connection->port_add(this);
    // The source that joined last is the driver, replacing an earlier one.
    if (type == "source") connection->driver = this;
  }
}

std::string port_t::path_get(bool name_alone) const {
  std::string path = device ? device->path_get(name_alone) : std::string();
  if (!path.empty()) path += "/";
  return path + ruid;
}

// One pair for each port other than the driver: driver D with ports D, A and B gives (D, A) and
// (D, B).
std::vector<std::pair<port_t*, port_t*>> connection_t::edges_get() const {
  std::vector<std::pair<port_t*, port_t*>> edges;
  if (!driver) return edges;
  for (port_t* port : ports)
    if (port != driver) edges.emplace_back(driver, port);
  return edges;
}

std::vector<port_t*> connection_t::driven_ports_get() const {
  std::vector<port_t*> driven;
  if (!driver) return driven;
  for (port_t* port : ports)
    if (port != driver) driven.push_back(port);
  return driven;
}

void connection_t::detach_all() {
  // Clears the pointer directly, because connection_set would erase from the list this loop runs
  // over.
  for (port_t* port : ports) port->connection = nullptr;
  ports.clear();
  driver = nullptr;
}

void connection_t::port_add(port_t* port) {
  ports.push_back(port);
}

void connection_t::port_remove(port_t* port) {
  // Removes every entry for the port and does nothing if there is none.
  ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
}

std::string connection_t::path_get() const {
  return dsp ? dsp_path_get(*dsp) + "/" + ruid : ruid;
}

std::string control_t::path_get() const {
  return (device ? device->path_get() + "/" : std::string()) + ruid;
}

// Returns a bit set: 1 for a wired source, 2 for a wired sink that does not break the flow, 3 for
// both and 0 for neither.
std::int32_t device_t::wired_sides_get() const {
  std::int32_t sides = 0;
  for (const port_t* port : ports) {
    if (!port->connection || port->connection->unwired) continue;
    if (port->type == "source")
      sides |= 1;
    else if (port->type == "sink" && !port->flow_break)
      sides |= 2;
  }
  return sides;
}

std::string device_t::chip_get() const {
  return value_get("chip", "");
}

// Only the first character counts, in either case: "B" and "b" give 1. An empty text gives -1.
std::int32_t device_t::chip_index_get() const {
  const std::string chip = chip_get();
  if (chip.empty()) return -1;
  unsigned char c = static_cast<unsigned char>(chip[0]);
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  // 'a' is 97, so 'a' gives 0, and characters before it, such as digits, give -1.
  return c > 96 ? c - 97 : -1;
}

// Appends to out without clearing it; sorting then covers what the caller had in it too.
void device_t::ports_get(std::vector<port_t*>& out, std::int32_t domain, std::int32_t type,
                         bool sorted) const {
  for (port_t* port : ports)
    if (domain_code(*port) == domain && type_code(*port) == type) out.push_back(port);
  if (sorted) sort_by_index(out);
}

void device_t::type_ports_get(std::vector<port_t*>& out, std::int32_t type, bool sorted) const {
  for (port_t* port : ports)
    if (type_code(*port) == type) out.push_back(port);
  if (sorted) sort_by_index(out);
}

void device_t::domain_ports_get(std::vector<port_t*>& out, std::int32_t domain, bool sorted) const {
  for (port_t* port : ports)
    if (domain_code(*port) == domain) out.push_back(port);
  if (sorted) sort_by_index(out);
}

// Gives the first match in the device's own order, which need not be the lowest index, or null if
// there is none.
port_t* device_t::port_find(std::int32_t domain, std::int32_t type) const {
  for (port_t* port : ports)
    if (domain_code(*port) == domain && type_code(*port) == type) return port;
  return nullptr;
}

port_t* device_t::type_port_find(std::int32_t type) const {
  for (port_t* port : ports)
    if (type_code(*port) == type) return port;
  return nullptr;
}

std::string device_t::path_get(bool name_alone) const {
  if (dsp && !name_alone) return dsp_path_get(*dsp) + "/" + name;
  return name;
}

bool port_index_less(const port_t* a, const port_t* b) {
  // Throws from within a comparison, so check the indexes before handing this to a sort, as
  // sort_by_index does.
  if (a->index == -1 || b->index == -1) throw exception_t("port has bad index");
  return a->index < b->index;
}

}  // namespace ox::pdd
