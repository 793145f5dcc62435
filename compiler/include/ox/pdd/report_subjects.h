// What one compile-report message refers to: device paths and pairs of port paths, in the order
// added.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ox::pdd {

class device_t;
class port_t;
class connection_t;

class report_subjects_t {
 public:
  report_subjects_t() = default;
  explicit report_subjects_t(const std::string& device_path);
  explicit report_subjects_t(const device_t& device);
  report_subjects_t(const port_t& first, const port_t& second);
  explicit report_subjects_t(const connection_t& connection);
  explicit report_subjects_t(const std::vector<device_t*>& devices);

  void device_add(const device_t& device);
  void port_pair_add(const port_t& first, const port_t& second);
  void path_pair_add(const std::string& first, const std::string& second);
  // Every (driver, port) pair of the connection; nothing without a driver.
  void connection_add(const connection_t& connection);

  bool empty() const { return devices.empty() && port_pairs.empty(); }
  // Appends the device paths, then both paths of each pair, all separated by ",".
  void text_get(std::string& out) const;

  std::vector<std::string> devices;
  std::vector<std::pair<std::string, std::string>> port_pairs;
};

}  // namespace ox::pdd
