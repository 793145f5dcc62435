/*
 * Keeps an assignment consistent in the places that hold it: the list of the unit or chip, the
 * pointer back to the chip, and the "role" and "chip" properties of the record. Assigning both
 * goes role first, then chip. A null chip takes a device or connection off its chip but leaves the
 * written "chip" property as it is. Preassignment is different: it writes properties and flags and
 * touches no list.
 */
#include "ox/pdd/assignment.h"

#include "ox/pdd/processor_unit.h"
#include "ox/pdd/records.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

void role_write(device_ci_t& device, const std::string& name) {
  device.xproperty_set("role", name, "string", std::string());
}

void chip_write(device_t& device, const dsp_t& dsp) {
  verify(device.device_ci, "device_chip_set: " + device.path_get(true) + " has no record");
  device.device_ci->xproperty_set("chip", dsp.letter, "string", std::string());
}

}  // namespace

void device_role_set(device_ci_t& device, vorn_ci_t& unit) {
  unit.devices.push_back(&device);
  role_write(device, unit.name_get());
}

void device_chip_set(device_t& device, dsp_t* dsp) {
  // Leaving the old list first means that setting the same chip again moves the device to the end
  // instead of listing it twice.
  if (device.dsp) device.dsp->devices.remove(&device);
  if (dsp) {
    dsp->devices.push_back(&device);
    chip_write(device, *dsp);
  }
  device.dsp = dsp;
}

void connection_chip_set(connection_t& connection, dsp_t* dsp) {
  if (connection.dsp) connection.dsp->connections.remove(&connection);
  if (dsp) {
    dsp->connections.push_back(&connection);
    verify(connection.connection_ci, "connection_chip_set: " + connection.ruid + " has no record");
    connection.connection_ci->xproperty_set("chip", dsp->letter, "string", std::string());
  }
  connection.dsp = dsp;
}

void device_role_chip_set(device_t& device, vorn_t& unit, dsp_t* dsp) {
  verify(device.device_ci && unit.owner, "device_role_chip_set: device or unit without its record");
  device_ci_role_chip_set(*device.device_ci, *unit.owner, dsp);
}

void device_ci_role_chip_set(device_ci_t& device, vorn_ci_t& unit, dsp_t* dsp) {
  device_role_set(device, unit);
  device_chip_set(*device.device, dsp);
}

void device_ci_unassign(device_ci_t& device, vorn_ci_t& unit) {
  unit.devices.remove(&device);
  device_chip_set(*device.device, nullptr);
}

// Either target may be null, and that half then stays unchanged.
void device_preassign(device_t& device, vorn_t* unit, dsp_t* dsp) {
  if (unit) {
    verify(device.device_ci, "device_preassign: " + device.path_get(true) + " has no record");
    role_write(*device.device_ci, unit->name);
    device.role_preassigned = true;
  }
  if (dsp) {
    chip_write(device, *dsp);
    device.chip_preassigned = true;
  }
}

}  // namespace ox::pdd
