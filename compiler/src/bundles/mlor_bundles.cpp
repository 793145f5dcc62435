// MLOR bundles: the transmissions that follow the ring transport from each unit's own sender, and
// their grouping by the units they touch.
#include <deque>
#include <iterator>
#include <set>
#include <unordered_map>

#include "ox/exception.h"
#include "ox/pdd/bus_ring.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/mlor_bundle.h"
#include "ox/pdd/model.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// The first "delay_vector" device on a wired audio output of the receiver.
device_t* delay_find(const device_t& receiver) {
  std::vector<port_t*> outputs;
  receiver.ports_get(outputs, port_domain_audio, port_type_source, false);
  for (const port_t* output : outputs) {
    const connection_t* connection = output->connection;
    if (!connection || connection->unwired) continue;
    for (const port_t* other : connection->ports)
      if (other != output && other->device && other->device->type == "delay_vector") return other->device;
  }
  return nullptr;
}

// The MLOR send device that the receiver's first audio output feeds, and the device on the far
// side of its MLOR link. Of several send devices the last wins, with its own far side.
void mlor_link_find(const device_t& receiver, mlor_receiver_t& entry) {
  const port_t* output = receiver.port_find(port_domain_audio, port_type_source);
  if (!output || !output->connection || output->connection->unwired) return;
  for (const auto& [driver, other] : output->connection->edges_get()) {
    device_t* send = other->device;
    if (!send || port_kind_get(*send) != port_kind_transmitter_external_port) continue;
    entry.transmitter_external_port = send;
    entry.receiver_external_port = nullptr;
    const port_t* mlor_output = send->port_find(port_domain_mlor, port_type_source);
    verify(mlor_output, "device has no MLOR output port");
    const connection_t* link = mlor_output->connection;
    if (!link || link->unwired) {
      warning_report(format("Device has no MLOR receiver wired to it (%s)",
                            (link ? link->path_get() : mlor_output->path_get()).c_str()),
                     link ? report_subjects_t(*link) : report_subjects_t());
      continue;
    }
    const auto edges = link->edges_get();
    verify(edges.size() == 1, "MLOR output has fanout");
    entry.receiver_external_port = edges.front().second->device;
  }
}

vorn_t* unit_of(const device_t& device) {
  if (!device.dsp || !device.dsp->unit)
    throw exception_t("MLOR bundle: device %s is on no DSP", device.path_get().c_str());
  return device.dsp->unit;
}

}  // namespace

void mlor_transmissions_collect(const klor_tx_record_list_t& records, std::vector<mlor_transmission_t>& out) {
  // Looked up only, never walked, so keying by address orders nothing.
  std::unordered_map<const device_t*, const klor_tx_record_t*> by_ring_source;
  for (const klor_tx_record_t& record : records)
    if (record.ring_source) by_ring_source[record.ring_source] = &record;

  for (const klor_tx_record_t& head : records) {
    if (head.ring_source) continue;
    verify(head.transmitter, "transfer record without transmitter");
    mlor_transmission_t& transmission = out.emplace_back();
    transmission.transmitter = head.transmitter;
    std::deque<const klor_tx_record_t*> queue{&head};
    std::set<const klor_tx_record_t*> queued{&head};
    while (!queue.empty()) {
      const klor_tx_record_t& record = *queue.front();
      queue.pop_front();
      for (device_t* receiver : record.receivers) {
        verify(receiver, "BAD RX DEVICE");
        mlor_receiver_t entry;
        entry.receiver_link_port = receiver;
        entry.delay = delay_find(*receiver);
        mlor_link_find(*receiver, entry);
        auto relay = by_ring_source.find(receiver);
        if (relay != by_ring_source.end()) {
          entry.transmitter_link_port = relay->second->transmitter;
          // A relay reached twice would send around the ring for ever.
          if (!queued.insert(relay->second).second)
            throw exception_t("MLOR bundle: KLOR relays loop back to %s", receiver->path_get().c_str());
          queue.push_back(relay->second);
        }
        transmission.receivers.push_back(entry);
      }
    }
  }
}

void vorn_system_ci_t::mlor_bundles_build(const klor_tx_record_list_t& records) {
  std::vector<mlor_transmission_t> transmissions;
  mlor_transmissions_collect(records, transmissions);

  for (const auto& [role, unit] : roles) unit_bundle[unit->unit.get()] = nullptr;

  for (mlor_transmission_t& transmission : transmissions) {
    unit_set_t units;
    units.insert(unit_of(*transmission.transmitter));
    for (const mlor_receiver_t& entry : transmission.receivers)
      units.insert(unit_of(*entry.receiver_link_port));

    // The first unit with a bundle gives it; the bundles of the later ones merge into it, so
    // that no unit keeps a bundle holding transmissions of units mapped elsewhere.
    mlor_bundle_t* bundle = nullptr;
    for (vorn_t* unit : units) {
      mlor_bundle_t* other = unit_bundle[unit];
      if (!other || other == bundle) continue;
      if (!bundle) {
        bundle = other;
        continue;
      }
      std::move(other->transmissions.begin(), other->transmissions.end(),
                std::back_inserter(bundle->transmissions));
      bundle->channel_count += other->channel_count;
      for (auto& [mapped_unit, mapped] : unit_bundle)
        if (mapped == other) mapped = bundle;
      mlor_bundles.remove_if([other](const std::unique_ptr<mlor_bundle_t>& b) { return b.get() == other; });
    }
    if (!bundle) bundle = mlor_bundles.emplace_back(std::make_unique<mlor_bundle_t>()).get();

    const device_t& transmitter = *transmission.transmitter;
    if (transmitter.chip_get() == "A")
      bundle->channel_count += from_string_int(transmitter.value_get("channel_count"), 0);
    bundle->transmissions.push_back(std::move(transmission));
    for (vorn_t* unit : units) unit_bundle[unit] = bundle;
  }

  for (const auto& bundle : mlor_bundles) {
    bundle->redundant = false;
    for (const mlor_transmission_t& transmission : bundle->transmissions) {
      for (const mlor_receiver_t& entry : transmission.receivers) {
        const std::int32_t kind = port_kind_get(*entry.receiver_link_port);
        if (kind == port_kind_receiver_link_ext_port || kind == port_kind_receiver_link_link_port) {
          bundle->redundant = true;
          break;
        }
      }
      if (bundle->redundant) break;
    }
  }
}

}  // namespace ox::pdd
