// The devices the passes insert: made by the generated-device writer and appended to the system.
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

// The system's list takes ownership and the caller gets a plain pointer, valid until the device is
// deleted. It is read from the list's last entry because the record argument is empty after the
// move.
device_t* append(vorn_system_ci_t::device_list_t& devices, std::unique_ptr<device_ci_t> record) {
  devices.push_back(std::move(record));
  return devices.back()->device.get();
}

// Writes the rate while the record is still held here, so a device enters the list with its rate
// already set.
device_t* append_with_rate(vorn_system_ci_t::device_list_t& devices, std::unique_ptr<device_ci_t> record,
                           const std::string& rate) {
  record->xproperty_set("device_sample_rate", rate, "frequency", std::string("Device sample rate"));
  return append(devices, std::move(record));
}

// Some writer calls take a signed channel count; the creators pass through here for those and hand
// the unsigned count straight to the others.
std::int32_t count_of(std::uint32_t channels) {
  return static_cast<std::int32_t>(channels);
}

}  // namespace

// Like the creators below, this only makes and lists the device. Unit, chip and the code
// generator's object are left to other calls, such as device_role_chip_set and device_ti_create.
device_t* vorn_system_ci_t::transfer_local_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->transfer_local_create(channels), rate);
}

device_t* vorn_system_ci_t::klor_send_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->transmitter_link_port_create(count_of(channels)), rate);
}

device_t* vorn_system_ci_t::klor_receive_ext_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->receiver_link_ext_port_create(count_of(channels)), rate);
}

device_t* vorn_system_ci_t::klor_receive_link_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->receiver_link_link_port_create(count_of(channels)), rate);
}

device_t* vorn_system_ci_t::mlor_send_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->transmitter_external_port_create(count_of(channels)), rate);
}

device_t* vorn_system_ci_t::mlor_receive_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->receiver_external_port_create(count_of(channels)), rate);
}

device_t* vorn_system_ci_t::delay_vector_create(std::uint32_t channels, const std::string& rate) {
  return append_with_rate(devices, writer->delay_vector_create(channels), rate);
}

// Takes no rate, so no "device_sample_rate" property is written here.
device_t* vorn_system_ci_t::delay_alignment_create(std::int32_t delay_vectors) {
  return append(devices, writer->delay_alignment_create(delay_vectors));
}

device_t* vorn_system_ci_t::router_create(std::uint32_t inputs, std::uint32_t outputs) {
  auto record = writer->router_nxm_basic_create(inputs, outputs);
  verify(compile_report.get());
  // Has to come before the append: the report needs the record's node, and the move in the last
  // line empties the record.
  compile_report->design_device_instance_append(record->node);
  return append(devices, std::move(record));
}

device_t* vorn_system_ci_t::probe_signal_create() {
  auto record = writer->probe_signal_create();
  // The report must exist, as for the router, because the new device's node is entered in it
  // before the record is moved.
  verify(compile_report.get());
  compile_report->design_device_instance_append(record->node);
  return append(devices, std::move(record));
}

}  // namespace ox::pdd
