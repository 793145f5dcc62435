// The physical transport of a ring. Each unit's DSP 0 sends its own channels towards the next
// unit and DSP 1 towards the previous one; every unit receives the others' channels on both and
// relays them one hop further until they have visited every unit, and DSPs 0 and 1 pass what they
// receive to each other over MLOR. DSPs 2 to 5 listen on the links of both directions.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/ring.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

constexpr std::size_t min_slots = 8;
constexpr std::size_t dsp_limit = 6;

// Rates compare as numbers ("48000.0" is "48000"); a missing or unreadable rate never matches.
bool rate_matches(const std::string& text, double rate) {
  if (text.empty()) return false;
  return from_string_double(text, std::numeric_limits<double>::quiet_NaN()) == rate;
}

// One unit of the ring while its transport is built: its channel slots and, per DSP, one
// transfer per source unit (indexed by that unit's ring position).
struct node_record_t {
  vorn_t* unit;
  std::vector<std::int32_t> slots;  // the unit's channels, then -1 up to at least 8 entries
  std::vector<std::vector<klor_transfer_t>> hops;
};

std::vector<port_t*> audio_ports(const device_t& device, std::int32_t type) {
  std::vector<port_t*> out;
  device.ports_get(out, port_domain_audio, type, true);
  return out;
}

port_t* port_of(const device_t* device, std::int32_t domain, std::int32_t type) {
  return device ? device->port_find(domain, type) : nullptr;
}

}  // namespace

void ring_t::sample_rates_check() {
  const double rate = from_string_double(sample_rate, std::numeric_limits<double>::quiet_NaN());
  auto error = [&](const std::string& found, const report_subjects_t& subjects) {
    system->error_report(
        "Sample rate error: cannot transfer non-system rate signal (" + found + ") across KLOR", subjects);
  };
  for (const channel_t& channel : channels) {
    if (!channel.source) continue;
    const device_t& source = *channel.source->device;
    const std::string source_rate = source.value_get("device_sample_rate", "");
    if (!rate_matches(source_rate, rate)) error(source_rate, report_subjects_t(source));
    for (const auto& [sink, unit] : channel.remote_sinks) {
      const std::string sink_rate = sink->device->value_get("device_sample_rate", "");
      if (!rate_matches(sink_rate, rate)) error(sink_rate, report_subjects_t(*channel.source, *sink));
    }
  }
}

void ring_t::remote_sinks_detach() {
  for (const channel_t& channel : channels)
    for (const auto& [sink, unit] : channel.remote_sinks) sink->connection_set(nullptr);
}

void ring_t::transport_build() {
  verify(bus, "KLOR: the ring has no bus");
  const std::size_t n_units = nodes.size();
  std::vector<node_record_t> records;
  for (vorn_t* unit : nodes) {
    node_record_t record{unit, bus->node_table_get(unit).channels, {}};
    if (record.slots.size() < min_slots) record.slots.resize(min_slots, -1);
    record.hops.assign(dsp_limit, std::vector<klor_transfer_t>(n_units));
    records.push_back(std::move(record));
  }
  // The unit's own chips: never the spare ones code generation may add.
  auto dsp_count = [&](std::size_t l) {
    const vorn_t& unit = *records[l].unit;
    const std::size_t own =
        unit.owner ? static_cast<std::size_t>(unit.owner->dsp_count_get()) : unit.dsps.size();
    return std::min({own, unit.dsps.size(), dsp_limit});
  };

  // Devices: for each unit and DSP, one transfer per source unit.
  for (std::size_t l = 0; l < n_units; ++l) {
    vorn_t* unit = records[l].unit;
    klor_node_t& table = bus->node_table_get(unit);
    for (std::size_t m = 0; m < dsp_count(l); ++m) {
      dsp_t* dsp = unit->dsps[m];
      for (std::size_t n = 0; n < n_units; ++n) {
        const std::size_t h = m == 1 ? (l + n) % n_units : (l + n_units - n) % n_units;
        klor_transfer_t& entry = records[l].hops[m][h];
        entry.source_node = records[h].unit;
        const std::vector<std::int32_t>& slots = records[h].slots;
        const auto slot_count = static_cast<std::uint32_t>(slots.size());
        auto placed = [&](device_t* device) {
          device_preassign(*device, unit, dsp);
          return device;
        };

        std::vector<port_t*> received;
        if (n != 0) {
          device_t* receiver = placed(m < 2 ? system->klor_receive_ext_create(slot_count, sample_rate)
                                            : system->klor_receive_link_create(slot_count, sample_rate));
          (m < 2 ? entry.ext_receiver : entry.link_receiver) = receiver;
          received = audio_ports(*receiver, port_type_source);
          for (std::size_t s = 0; s < slots.size(); ++s) {
            connection_t* connection = system->connection_create();
            connection->unwired = true;
            received.at(s)->connection_set(connection);
            if (slots[s] != -1)
              table.receive_outputs.at(m).at(static_cast<std::size_t>(slots[s])) = received[s];
          }
        }
        if (m >= 2) continue;

        if (n == 0) {
          device_t* sender = placed(system->klor_send_create(slot_count, sample_rate));
          entry.klor_sender = sender;
          const std::vector<port_t*> inputs = audio_ports(*sender, port_type_sink);
          for (std::size_t s = 0; s < slots.size(); ++s) {
            connection_t* connection = system->connection_create();
            connection->unwired = true;
            inputs.at(s)->connection_set(connection);
            if (slots[s] != -1) table.send_inputs.at(m).at(static_cast<std::size_t>(slots[s])) = inputs[s];
          }
          continue;
        }

        // What arrives is relayed one hop further and handed to the other KLOR DSP.
        auto feed = [&](device_t* device) {
          const std::vector<port_t*> inputs = audio_ports(*device, port_type_sink);
          for (std::size_t s = 0; s < slots.size(); ++s) {
            connection_t* connection = received.at(s)->connection;
            connection->unwired = false;
            inputs.at(s)->connection_set(connection);
          }
          return device;
        };
        entry.klor_sender = feed(placed(system->klor_send_create(slot_count, sample_rate)));
        entry.mlor_sender = feed(placed(system->mlor_send_create(slot_count, sample_rate)));
      }
    }
  }

  // Links: KLOR hops in both directions (none back to a channel's source), and MLOR between the
  // two KLOR DSPs of each unit.
  for (std::size_t l = 0; l < n_units; ++l) {
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t g = k == 0 ? (l + 1) % n_units : (l + n_units - 1) % n_units;
      for (std::size_t v = 0; v < n_units; ++v) {
        const std::size_t h = k == 1 ? (l + v) % n_units : (l + n_units - v) % n_units;
        const klor_transfer_t& entry = records[l].hops[k][h];
        if (v + 1 < n_units) {
          connection_t* link = system->connection_create();
          port_t* send = port_of(entry.klor_sender, port_domain_klor, port_type_source);
          if (!send) throw exception_t("KLOR transmitter KLOR port missing");
          send->connection_set(link);
          port_t* receive = port_of(records[g].hops[k][h].ext_receiver, port_domain_klor, port_type_sink);
          if (!receive) throw exception_t("KLOR receiver KLOR port missing");
          receive->connection_set(link);
          for (std::size_t d = 2; d < dsp_count(g); ++d) {
            std::vector<port_t*> inputs;
            if (const device_t* listener = records[g].hops[d][h].link_receiver)
              listener->ports_get(inputs, port_domain_klor, port_type_sink, true);
            if (inputs.size() != 2) throw exception_t("KLOR receiver bad port count");
            inputs[1 - k]->connection_set(link);
          }
        }
        if (v != 0) {
          connection_t* link = system->connection_create();
          if (!entry.mlor_sender) throw exception_t("MLOR transmitter missing");
          port_t* send = port_of(entry.mlor_sender, port_domain_mlor, port_type_source);
          if (!send) throw exception_t("MLOR transmitter MLOR port missing");
          send->connection_set(link);
          const device_t* other = records[l].hops[1 - k][h].ext_receiver;
          if (!other) throw exception_t("XMLOR reciever missing");
          port_t* receive = port_of(other, port_domain_mlor, port_type_sink);
          if (!receive) throw exception_t("XMLOR receiver MLOR port missing");
          receive->connection_set(link);
        }
      }
    }
  }

  // The bus keeps every chip's transfers for the later stages.
  for (const node_record_t& record : records) {
    klor_node_t& table = bus->node_table_get(record.unit);
    for (std::size_t m = 0; m < dsp_limit; ++m)
      for (const klor_transfer_t& transfer : record.hops[m])
        if (transfer.klor_sender || transfer.ext_receiver || transfer.mlor_sender || transfer.link_receiver)
          table.transfers.at(m).push_back(transfer);
  }
}

}  // namespace ox::pdd
