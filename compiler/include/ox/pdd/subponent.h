// A group of wired devices that placement grows, merges and moves onto one DSP as a whole, with
// the links that leave and enter it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ox::graph {
class visitor_limited_t;
}

namespace ox::pdd {

class device_t;
class port_t;
class dsp_t;
class report_subjects_t;

using port_pair_t = std::pair<port_t*, port_t*>;  // (source port, destination port)

class subponent_t {
 public:
  subponent_t() = default;
  // From a limited search over a device graph whose vertex k is devices[k] and whose edge data
  // index port_pairs: the reached devices in order, and each kept edge's pair as outgoing when
  // its source port is on the device at the edge's source vertex, else as incoming. Data or a
  // vertex outside those vectors throws ox::exception_t.
  subponent_t(const graph::visitor_limited_t& search, const std::vector<device_t*>& devices,
              const std::vector<port_pair_t>& port_pairs);

  // Appends the other's devices; links between the two groups leave both lists, the rest stay,
  // this group's first.
  void merge(const subponent_t& other);
  void subjects_add(report_subjects_t& subjects) const;

  // device_chip_set for every device.
  void devices_assign(dsp_t* dsp);
  // devices_assign, device by device followed by the connections of its audio ports. A port
  // without connection throws; what was moved before stays moved.
  void assign(dsp_t* dsp);
  void assign_connections(dsp_t* dsp);
  void unassign() { assign(nullptr); }

  std::vector<device_t*> devices;   // in the order they joined
  std::vector<port_pair_t> outgoing;  // source port on a device of the group
  std::vector<port_pair_t> incoming;

 private:
  void connections_assign(const device_t& device, dsp_t* dsp, const char* operation);
};

// A note naming the group's devices; the text also goes to standard output.
void devices_note_report(const subponent_t& group, const std::string& text);

}  // namespace ox::pdd
