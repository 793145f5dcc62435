#include "ox/pdd/bus_ring.h"

#include "ox/exception.h"

namespace ox::pdd {

klor_bus_t::klor_bus_t(device_t* klor, const std::string& name, const unit_set_t& units)
    : klor(klor), name(name), nodes(units.begin(), units.end()) {
  for (vorn_t* unit : nodes) unit->owner->klor_bus = this;
}

void klor_bus_t::channels_size(std::int32_t n) {
  if (n < 0) throw exception_t("KLOR channel count %d is negative", n);
  const auto size = static_cast<std::size_t>(n);
  channel_node.assign(size, nullptr);
  for (vorn_t* unit : nodes) {
    klor_node_t& table = node_tables[unit];
    table.send_inputs.assign(2, std::vector<port_t*>(size, nullptr));
    table.receive_outputs.assign(6, std::vector<port_t*>(size, nullptr));
    table.dsp_channels.assign(6, {});
  }
}

}  // namespace ox::pdd
