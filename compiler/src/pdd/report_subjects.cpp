/*
 * Collects what an error report is about, as path texts: devices in one list, pairs of ports in
 * another. Paths are taken when a subject is added, so later changes to the model do not reach
 * them. A connection is broken down into one driver and port pair per edge.
 */
#include "ox/pdd/report_subjects.h"

#include "ox/pdd/model.h"

namespace ox::pdd {

report_subjects_t::report_subjects_t(const std::string& device_path) : devices{device_path} {}

report_subjects_t::report_subjects_t(const device_t& device) {
  device_add(device);
}

report_subjects_t::report_subjects_t(const port_t& first, const port_t& second) {
  port_pair_add(first, second);
}

report_subjects_t::report_subjects_t(const connection_t& connection) {
  connection_add(connection);
}

report_subjects_t::report_subjects_t(const std::vector<device_t*>& list) {
  for (const device_t* device : list) device_add(*device);
}

void report_subjects_t::device_add(const device_t& device) {
  devices.push_back(device.path_get());
}

void report_subjects_t::port_pair_add(const port_t& first, const port_t& second) {
  port_pairs.emplace_back(first.path_get(), second.path_get());
}

void report_subjects_t::path_pair_add(const std::string& first, const std::string& second) {
  port_pairs.emplace_back(first, second);
}

void report_subjects_t::connection_add(const connection_t& connection) {
  for (const auto& [driver, port] : connection.edges_get()) port_pair_add(*driver, *port);
}

// Appends to out without clearing it, devices first and then pairs: device "d" with the pair "a"
// and "b" adds "d,a,b". With no subjects, out stays as it was.
void report_subjects_t::text_get(std::string& out) const {
  bool first = true;
  for (const auto& device : devices) {
    if (!first) out += ",";
    out += device;
    first = false;
  }
  for (const auto& [a, b] : port_pairs) {
    if (!first) out += ",";
    out += a + "," + b;
    first = false;
  }
}

}  // namespace ox::pdd
