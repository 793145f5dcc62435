// Assignment of devices and connections to processor units and DSP chips. Each keeps the unit's
// and the chips' lists and the objects' own links in step, and writes the "role" and "chip"
// properties into the design document.
#pragma once

namespace ox::pdd {

class device_t;
class device_ci_t;
class connection_t;
class dsp_t;
class vorn_t;
class vorn_ci_t;

// Appends the device to the unit's list (a second call lists it twice) and sets "role".
void device_role_set(device_ci_t& device, vorn_ci_t& unit);
// Leaves the old chip's list (every entry), joins the end of the new one's and sets "chip". With
// no chip the device only leaves, and "chip" stays as it was.
void device_chip_set(device_t& device, dsp_t* dsp);
void connection_chip_set(connection_t& connection, dsp_t* dsp);
void device_role_chip_set(device_t& device, vorn_t& unit, dsp_t* dsp);
void device_ci_role_chip_set(device_ci_t& device, vorn_ci_t& unit, dsp_t* dsp);
// Removes every entry of the device from the unit's list and takes it off its chip.
void device_ci_unassign(device_ci_t& device, vorn_ci_t& unit);
// Pins the device to the unit and chip given (either may be null) by their properties and the
// preassigned flags; touches no list.
void device_preassign(device_t& device, vorn_t* unit, dsp_t* dsp);

}  // namespace ox::pdd
