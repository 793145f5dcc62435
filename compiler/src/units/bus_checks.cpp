// The MLOR and KLOR wiring checks of one DSP chip. An MLOR output drives exactly one receiver, on
// another chip, with the same channel count. A KLOR output may fan out, but to one other unit
// only, to at most one receiver per chip there, and a receiver on chip A or B must sit on the
// transmitter's chip letter. Findings are reported and the checks go on; a missing bus port or an
// MLOR fanout throws.
#include <deque>
#include <utility>

#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/ordering.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/records.h"
#include "ox/pdd/report_subjects.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

// A connection the loader made for an unwired port carries no signal.
bool usable(const connection_t* connection) {
  return connection && !connection->unwired;
}

bool link_receiver(std::int32_t kind) {
  return kind == port_kind_receiver_link_port || kind == port_kind_receiver_link_ext_port ||
         kind == port_kind_receiver_link_link_port;
}

// Compared as texts: "8" and "08" differ. A device without "channel_count" throws.
bool channel_counts_differ(const device_t& a, const device_t& b) {
  return a.value_get("channel_count") != b.value_get("channel_count");
}

std::string both_paths(const device_t& a, const device_t& b) {
  return "(" + a.path_get() + " and " + b.path_get() + ")";
}

report_subjects_t both(device_t& a, device_t& b) {
  return report_subjects_t(std::vector<device_t*>{&a, &b});
}

// The link receiver whose output feeds the port, or null when the port is fed locally.
device_t* ring_feeder(const port_t& port) {
  if (port.flow_break || !usable(port.connection) || !port.connection->driver) return nullptr;
  device_t* feeder = port.connection->driver->device;
  return link_receiver(port_kind_get(*feeder)) ? feeder : nullptr;
}

}  // namespace

void dsp_ci_t::mlor_pass(const std::vector<device_t*>& transmitters, const std::vector<device_t*>& receivers,
                         std::vector<device_t*>& mlor_receivers) {
  // Transmitters feeding link receivers go first, the last of them first.
  std::deque<std::pair<device_t*, device_t*>> sends;
  for (device_t* transmitter : transmitters) {
    const port_t* output = transmitter->port_find(port_domain_mlor, port_type_source);
    verify(output, "device has no MLOR output port");
    if (!usable(output->connection)) {
      error_report("Device has no MLOR receiver wired (" + transmitter->path_get() + ")", report_subjects_t(*transmitter));
      continue;
    }
    const auto edges = output->connection->edges_get();
    verify(edges.size() == 1, "MLOR output has fanout");
    device_t* receiver = edges.front().second->device;

    if (port_kind_get(*receiver) == port_kind_receiver_link_ext_port) {
      sends.emplace_front(transmitter, receiver);
    } else {
      sends.emplace_back(transmitter, receiver);
      if (!transmitter_ring_bridge_end) transmitter_ring_bridge_end = transmitter;
    }

    // Placement goes on after errors, so the receiver may sit on no chip.
    if (receiver->dsp) {
      verify(transmitter->device_ci, "destination_dsp: " + transmitter->path_get(true) + " has no record");
      transmitter->device_ci->xproperty_set("destination_dsp", to_string_int(receiver->dsp->index), "int", std::string());
    } else {
      error_report("MLOR receiver is on no chip " + both_paths(*transmitter, *receiver),
                   report_subjects_t(*edges.front().first, *edges.front().second));
    }
    if (receiver->dsp == transmitter->dsp)
      error_report("Devices should not be on same chip " + both_paths(*transmitter, *receiver), both(*transmitter, *receiver));
    if (channel_counts_differ(*transmitter, *receiver))
      error_report("Devices have different channel counts " + both_paths(*transmitter, *receiver),
                   both(*transmitter, *receiver));
  }

  for (const auto& [transmitter, receiver] : sends) {
    device_execution_order_set(*transmitter, execution_counter);
    mlor_receivers.push_back(receiver);
  }

  for (device_t* receiver : receivers) {
    const port_t* input = receiver->port_find(port_domain_mlor, port_type_sink);
    verify(input, "device has no MLOR input port");
    if (!usable(input->connection))
      error_report("Device has no corresponding transmitter (" + receiver->path_get() + ")", report_subjects_t(*receiver));
  }
}

void dsp_ci_t::klor_pass(std::vector<device_t*>& klor_receivers, klor_tx_record_list_t& records) {
  std::vector<device_t*> senders, receivers;
  for (device_t* device : chip->devices) {
    const std::int32_t kind = port_kind_get(*device);
    if (kind == port_kind_transmitter_link_port || kind == port_kind_forwarder_link_port)
      senders.push_back(device);
    else if (link_receiver(kind))
      receivers.push_back(device);
  }

  // A sender that relays what the ring brought goes after the chip's own (local) senders. One
  // without audio inputs counts as relaying itself.
  std::deque<klor_tx_record_t> chip_records;
  std::vector<port_t*> inputs;
  for (device_t* sender : senders) {
    klor_tx_record_t record{nullptr, sender, {}};
    inputs.clear();
    sender->ports_get(inputs, port_domain_audio, port_type_sink, true);
    bool ring = true;
    if (inputs.empty()) record.ring_source = sender;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      device_t* feeder = ring_feeder(*inputs[k]);
      if (feeder) record.ring_source = feeder;
      if (k == 0) {
        ring = feeder != nullptr;
      } else if ((feeder != nullptr) != ring) {
        warning_report("Device should not send both local and ring channels unless you really know what you're doing (" +
                           sender->path_get() + ")",
                       report_subjects_t(*sender));
        ring = false;
        break;
      }
    }
    if (ring)
      chip_records.push_back(std::move(record));
    else
      chip_records.push_front(std::move(record));
  }

  const std::string& target = chip->unit->owner->target_name_get();
  for (const klor_tx_record_t& record : chip_records) {
    device_t& sender = *record.transmitter;
    device_execution_order_set(sender, execution_counter);
    const port_t* output = sender.port_find(port_domain_klor, port_type_source);
    verify(output, "device has no KLOR output port");
    records.push_back(record);
    if (!output->connection) continue;

    const connection_t& connection = *output->connection;
    std::int32_t per_chip[6] = {};
    report_subjects_t reached;
    bool destination_set = false;
    const vorn_t* destination = nullptr;
    for (const auto& [from, to] : connection.edges_get()) {
      device_t& receiver = *to->device;
      // Placement goes on after errors, so the receiver may sit on no chip; a unit has six.
      if (!receiver.dsp) {
        error_report("KLOR wiring error: receiving device is on no chip", report_subjects_t(*from, *to));
        continue;
      }
      const std::int32_t index = receiver.dsp->index;
      if (index < 1 || index > 6) {
        error_report("KLOR wiring error: receiving chip " + receiver.dsp->letter + " is not one of a unit's six",
                     report_subjects_t(*from, *to));
        continue;
      }
      const vorn_t* unit = receiver.dsp->unit;
      if ((index == 1 || index == 2) && index != chip->index)
        error_report("KLOR wiring error: chip " + chip->letter + " to chip " + receiver.dsp->letter,
                     report_subjects_t(*from, *to));
      if (per_chip[index - 1]++)
        error_report("KLOR wiring error: destination chips need to be unique", report_subjects_t(connection));
      reached.port_pair_add(*from, *to);
      if (!destination_set) {
        destination = unit;
        destination_set = true;
      } else if (unit != destination) {
        error_report("KLOR wiring error: fanout to different " + target + "s", reached);
      }
      if (unit == chip->unit)
        warning_report("KLOR wiring: devices on same " + target + " " + both_paths(sender, receiver), both(sender, receiver));
      if (channel_counts_differ(sender, receiver))
        error_report("KLOR error: devices have different channel counts " + both_paths(sender, receiver),
                     both(sender, receiver));
      klor_receivers.push_back(&receiver);
      records.back().receivers.push_back(&receiver);
    }
  }

  std::vector<port_t*> link_inputs;
  for (device_t* receiver : receivers) {
    link_inputs.clear();
    receiver->ports_get(link_inputs, port_domain_klor, port_type_sink, false);
    for (const port_t* input : link_inputs)
      if (!usable(input->connection))
        warning_report("Device has no corresponding transmitter (" + receiver->path_get() + ")", report_subjects_t(*receiver));
  }
}

}  // namespace ox::pdd
