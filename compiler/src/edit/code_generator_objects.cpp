// The code generator's objects of devices and connections, kept in step with the passes' edits.
#include "ox/exception.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

code_generator_if& made(const code_generator_slot_t& slot) {
  if (!slot) throw exception_t("the code generator is not made yet");
  return *slot;
}

}  // namespace

void vorn_system_ci_t::device_ti_create(device_t& device) {
  made(code_generator).device_ti_create(device);
}

void vorn_system_ci_t::device_ti_renew(device_t& device) {
  // Checked first, so a device that cannot be renewed keeps the object it has.
  for (const port_t* port : device.ports)
    if (!port->connection)
      throw exception_t("device_ti_renew: port %s has no connection", port->path_get().c_str());
  code_generator_if& generator = made(code_generator);
  generator.device_ti_destroy(device);
  generator.device_ti_create(device);
  for (port_t* port : device.ports) connection_ti_renew(*port->connection);
}

void vorn_system_ci_t::connection_ti_create(connection_t& connection) {
  code_generator_if& generator = made(code_generator);
  if (!connection.connection_ci)
    throw exception_t("connection_ti_create: %s has no record", connection.path_get().c_str());
  connection.connection_ci->vector_size_compute(sample_rate, static_cast<std::int32_t>(vector_size), this);
  generator.connection_ti_create(connection);
}

void vorn_system_ci_t::connection_ti_renew(connection_t& connection) {
  made(code_generator).connection_ti_destroy(connection);
  connection_ti_create(connection);
}

}  // namespace ox::pdd
