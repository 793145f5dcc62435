// Signals that cross between two chips of a unit: an MLOR send device on the source chip takes
// each channel's source in, an MLOR receive device on the destination chip drives the far ports.
#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Audio input or output k of a bus device, by port index.
port_t* audio_port(const device_t& device, std::int32_t type, std::size_t k) {
  // The position k counts from 0 within the ports of one direction. It ties channel group k to
  // input k of the send device and output k of the receive device, so a device with fewer ports
  // than groups throws here.
  std::vector<port_t*> ports;
  device.ports_get(ports, port_domain_audio, type, true);
  if (k >= ports.size())
    throw exception_t("MLOR transfer: %s has no audio %s %zu", device.path_get().c_str(),
                      type == port_type_sink ? "input" : "output", k);
  return ports[k];
}

port_t* bus_port(const device_t& device, std::int32_t type) {
  port_t* port = device.port_find(port_domain_mlor, type);
  verify(port, "MLOR transfer: " + device.path_get() + " has no MLOR port");
  return port;
}

connection_t* connection_of(const port_t& port) {
  if (!port.connection) throw exception_t("MLOR transfer: %s has no connection", port.path_get().c_str());
  return port.connection;
}

}  // namespace

// Each group is one channel: its key is the source port, its items are the far ports on the
// destination chip. With p feeding a and b, and q feeding c, the result is p on send input 0 and q
// on input 1, receive output 0 driving a and b, output 1 driving c, and one MLOR connection
// between the two devices. Without groups nothing is created.
void vorn_system_ci_t::mlor_transfer_insert(vorn_ci_t& unit, dsp_t* source_dsp, dsp_t* destination_dsp,
                                            const channel_groups_t& groups, const std::string& rate,
                                            std::uint32_t verbosity) {
  if (groups.empty()) return;
  verify(source_dsp && destination_dsp, "mlor_transfer_insert: no chip");
  connection_t* mlor = connection_create();
  // The send side must go first. It takes the far ports off their old connections and the receive
  // side puts them on new ones; in the other order the send side would detach them from the new
  // ones again.
  mlor_send_insert(unit, source_dsp, groups, mlor, rate);
  mlor_receive_insert(unit, destination_dsp, groups, mlor, rate);
  // The wiring is done by now; a verbosity below 3 only leaves out the note.
  if (verbosity < 3) return;
  report_subjects_t subjects;
  for (const auto& group : groups) {
    subjects.device_add(*group.key->device);
    for (const port_t* far : group.items) {
      subjects.port_pair_add(*group.key, *far);
      subjects.device_add(*far->device);
    }
  }
  note_report(format("Wiring across chips - MLOR transfer inserted (%d ch./%s %s, %s to %s)",
                     static_cast<int>(groups.size()), rate.c_str(), unit.name_get().c_str(),
                     source_dsp->letter.c_str(), destination_dsp->letter.c_str()),
              subjects);
}

namespace {

// The new bus device, assigned to the chip and, in the final form, listed by the system; a trial
// device is kept apart. Returns its record.
device_ci_t* bus_device_add(vorn_system_ci_t& system, std::unique_ptr<device_ci_t> record, vorn_ci_t& unit,
                            dsp_t* dsp, bool final_form, const std::string& rate) {
  record->xproperty_set("device_sample_rate", rate, "frequency", std::string("Device sample rate"));
  // The unit and chip lists store the address of the record or its device, which stays the same
  // when the owning pointer moves into the system's list two lines down.
  device_ci_role_chip_set(*record, unit, dsp);
  auto& list = final_form ? system.devices : system.trial_devices;
  list.push_back(std::move(record));
  device_ci_t* added = list.back().get();
  // Made last, when the device already has its rate, its unit and its chip.
  system.device_ti_create(*added->device);
  return added;
}

}  // namespace

// A null mlor selects the trial form: the device goes to the trial list and its bus port stays
// unconnected. The far ports are then left without a connection until mlor_send_remove puts them
// back.
device_ci_t* vorn_system_ci_t::mlor_send_insert(vorn_ci_t& unit, dsp_t* dsp, const channel_groups_t& groups,
                                                connection_t* mlor, const std::string& rate) {
  const auto n = static_cast<std::int32_t>(groups.size());
  // The mlor pointer is passed as the final_form flag, so null means trial.
  device_ci_t* send = bus_device_add(*this, writer->transmitter_external_port_create(n), unit, dsp, mlor, rate);
  const device_t& device = *send->device;
  if (mlor) bus_port(device, port_type_source)->connection_set(mlor);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    // Fetched through the source port, which stays on it throughout; the device's input takes the
    // place of the far ports on this same connection.
    connection_t* c = connection_of(*groups[k].key);
    for (port_t* far : groups[k].items) far->connection_set(nullptr);
    audio_port(device, port_type_sink, k)->connection_set(c);
    // Renewed only after the ports have changed, so the generator's object is made from the new
    // set of ports.
    connection_ti_renew(*c);
  }
  return send;
}

// The final form gives the far ports a fresh connection driven by the device. The trial form keeps
// their existing connection and swaps its source: the key port leaves and the device's output
// takes over, which mlor_receive_remove can turn back.
device_ci_t* vorn_system_ci_t::mlor_receive_insert(vorn_ci_t& unit, dsp_t* dsp, const channel_groups_t& groups,
                                                   connection_t* mlor, const std::string& rate) {
  // Checked before anything changes: the trial form rewires the connection of each group's
  // first far port.
  if (!mlor)
    for (const auto& group : groups)
      if (group.items.empty() || !group.items.front()->connection)
        throw exception_t("mlor_receive_insert: the channel of %s has no connected port on the destination chip",
                          group.key->path_get().c_str());
  const auto n = static_cast<std::int32_t>(groups.size());
  device_ci_t* receive = bus_device_add(*this, writer->receiver_external_port_create(n), unit, dsp, mlor, rate);
  const device_t& device = *receive->device;
  if (mlor) bus_port(device, port_type_sink)->connection_set(mlor);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    port_t* output = audio_port(device, port_type_source, k);
    if (mlor) {
      // One new connection per channel. The far ports and the output join it before the
      // generator's object is created, so that object sees the complete wiring.
      connection_t* fed = connection_create();
      for (port_t* far : groups[k].items) far->connection_set(fed);
      output->connection_set(fed);
      connection_ti_create(*fed);
    } else {
      // Read from the first far port because the trial form leaves the far ports where they are;
      // the check at the top made sure that port exists and is connected.
      connection_t* c = groups[k].items.front()->connection;
      // The source port goes before the output arrives, so the connection does not have two
      // sources at once.
      groups[k].key->connection_set(nullptr);
      output->connection_set(c);
      connection_ti_renew(*c);
    }
  }
  return receive;
}

namespace {

// Compares addresses only, so a null or foreign pointer can be looked up. Both removers call it
// before rewiring, so a device of the final form is refused with nothing changed.
vorn_system_ci_t::device_list_t::iterator trial_find(vorn_system_ci_t& system, const device_ci_t* record) {
  auto found = std::find_if(system.trial_devices.begin(), system.trial_devices.end(),
                            [&](const auto& r) { return r.get() == record; });
  if (found == system.trial_devices.end())
    throw exception_t("MLOR transfer: %s is not a trial device", record ? record->path_get().c_str() : "(none)");
  return found;
}

// Takes the trial device off its unit and chip and destroys it; a port still attached is
// detached first, so no connection keeps pointing at it.
void trial_destroy(vorn_system_ci_t& system, vorn_ci_t& unit, vorn_system_ci_t::device_list_t::iterator record) {
  // Must precede the erase, which frees the device: the unit and the chip hold plain pointers to
  // it.
  device_ci_unassign(**record, unit);
  for (port_t* port : (*record)->device->ports)
    if (port->connection) port->connection_set(nullptr);
  system.trial_devices.erase(record);
}

}  // namespace

// Undoes the trial form of mlor_send_insert. It needs the same groups in the same order, since
// group k is restored from the connection found on input k.
void vorn_system_ci_t::mlor_send_remove(vorn_ci_t& unit, device_ci_t* send, const channel_groups_t& groups) {
  const auto record = trial_find(*this, send);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    port_t* input = audio_port(*send->device, port_type_sink, k);
    // Held in a local because the next line clears the port's own pointer, and the far ports still
    // have to be attached to it.
    connection_t* c = connection_of(*input);
    input->connection_set(nullptr);
    for (port_t* far : groups[k].items) far->connection_set(c);
    connection_ti_renew(*c);
  }
  trial_destroy(*this, unit, record);
}

// The mirror of mlor_send_remove for the trial receive device: the connection on output k goes
// back to the source port of group k, while the far ports never left it.
void vorn_system_ci_t::mlor_receive_remove(vorn_ci_t& unit, device_ci_t* receive, const channel_groups_t& groups) {
  const auto record = trial_find(*this, receive);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    port_t* output = audio_port(*receive->device, port_type_source, k);
    connection_t* c = connection_of(*output);
    output->connection_set(nullptr);
    groups[k].key->connection_set(c);
    connection_ti_renew(*c);
  }
  trial_destroy(*this, unit, record);
}

}  // namespace ox::pdd
