// Signal probes. A probe device is replaced by a tree of routers and "probe_signal" devices that
// can pick up a signal on every DSP of every unit the probe reaches; the tree is recorded under
// the probe's design element as "flesh_info". Probe pass 0 decides each probe's unit and builds
// the tree; probe pass 1 writes the vector size of the probe's output and ends the list.
#pragma once

#include <list>

#include "plat/msxml.h"

namespace ox::pdd {

class device_t;
class vorn_t;
struct klor_bus_t;

struct probe_t {
  device_t* device = nullptr;
  IXMLDOMElementPtr element;   // "flesh_info", null until made
  vorn_t* unit = nullptr;      // null until decided, or when it could not be
  klor_bus_t* bus = nullptr;   // the bus joining the unit, if any
  device_t* router = nullptr;  // the top router, null until made
};

using probe_list_t = std::list<probe_t>;

}  // namespace ox::pdd
