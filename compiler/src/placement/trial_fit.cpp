// Trial fit: puts a candidate content on a chip with everything it would need there (MLOR
// transfers for the links that leave or enter it, the KLOR wiring), measures memory and cycles,
// keeps the measurement and restores the design.
#include <sstream>

#include "ox/exception.h"
#include "ox/pdd/dsp_memory.h"
#include "ox/pdd/group_by_key.h"
#include "ox/pdd/placement.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

using channel_groups_t = vorn_system_ci_t::channel_groups_t;

// Pairs an inserted MLOR device with the groups it was inserted for, because the removal at the
// end of a trial takes both again.
struct transfer_t {
  device_ci_t* device;
  channel_groups_t groups;
};

void link_note(const char* label, const port_pair_t& pair, bool with_subjects) {
  note_report(std::string(label) + pair.first->path_get() + "->" + pair.second->path_get(),
              with_subjects ? report_subjects_t(*pair.first, *pair.second) : report_subjects_t());
}

// The empty default makes a port without the property fail in the same way as one whose rate is
// empty, so callers get a non-empty rate or an error.
std::string rate_of(const port_t& port) {
  std::string rate = port.device->value_get("device_sample_rate", "");
  verify(!rate.empty(), "uninitialized device_sample_rate");
  return rate;
}

// Runs of equal first port, in list order.
std::vector<std::vector<port_pair_t>> runs_of(const std::vector<port_pair_t>& links) {
  std::vector<std::vector<port_pair_t>> runs;
  for (const port_pair_t& link : links) {
    // Each link is compared with the run at the back only, so equal ports must be neighbours to
    // share a run: first ports A, A, B, A give three runs.
    if (runs.empty() || runs.back().front().first != link.first) runs.emplace_back();
    runs.back().push_back(link);
  }
  return runs;
}

// Copies the figures out of the map, so the measurement stays as it was when the trial is undone
// and the chip changes again.
trial_memory_t memory_snapshot(const pte::mem_map_t& map) {
  trial_memory_t out;
  for (const auto& [name, segment] : map.segments) out.segments[name] = segment.size_bytes;
  for (const auto& [name, region] : map.regions) out.regions[name] = region.used_bytes;
  return out;
}

}  // namespace

// Splits n items into at most parts sizes that differ by no more than one, the larger first. For n
// = 7 and parts = 3, q is 2 and r is 1, which gives 3, 2, 2. Zero items or zero parts give an
// empty list.
std::vector<std::size_t> chunk_sizes(std::size_t n, std::size_t parts) {
  std::vector<std::size_t> out;
  if (parts == 0) return out;
  const std::size_t q = n / parts, r = n % parts;
  for (std::size_t i = 0; i < parts; ++i) {
    const std::size_t size = q + (i < r ? 1 : 0);
    // Sizes do not grow along the loop, so the first zero means that the rest are zero too: n = 2
    // and parts = 5 give just 1, 1, and no empty transfer is made later.
    if (size == 0) break;
    out.push_back(size);
  }
  return out;
}

// The number in the inner parentheses is the parameter count scaled by the ratio of vector to
// frame cycles and cut to a whole number. With a count of 6000, 1000 cycles per vector and 30000
// per frame it prints 6000(200). A frame budget of zero or less prints 0 instead of dividing.
void cycles_summary_write(const pte::cycles_t& counters, std::ostream& out, double cycles_per_vector,
                          double cycles_per_frame) {
  const std::uint32_t parameter = counters.counters[pte::cycles_t::proc_parameter];
  const double scaled = cycles_per_frame > 0 ? parameter * cycles_per_vector / cycles_per_frame : 0.0;
  out << " (" << parameter << "(" << static_cast<std::uint32_t>(scaled) << ")/"
      << counters.counters[pte::cycles_t::proc_signal] << ")";
}

void regions_usage_write(const pte::mem_map_t& map, std::ostream& out) {
  for (const auto& [name, region] : map.regions_get()) out << " " << name << "=" << static_cast<std::uint32_t>(region.used_bytes);
}

vorn_placer_t::chip_t::chip_t(dsp_t& dsp, vorn_placer_t& placer) : placer(placer), dsp(dsp) {}

// Works in a fixed order: wire, insert the transfers, assign the devices, measure, report, undo.
// The result is true only when both memory and cycles fit; the figures behind it are left in
// trial_memory and trial_cycles.
bool vorn_placer_t::chip_t::trial_fit(vorn_system_ci_t& system, std::uint32_t dsp_count, const subponent_t& candidate,
                                      std::uint32_t debug_level) {
  // An empty candidate fits without a trial: the counter is not raised and the stored measurement
  // is not touched.
  if (candidate.devices.empty()) return true;
  ++placer.trials;
  vorn_ci_t& unit = placer.unit;
  vorn_t& model = *unit.unit;
  const std::uint32_t level = debug_level;

  dsp_klor_rx_wirer_t rx(system, model, dsp);
  const std::uint32_t klor_rx = rx.wire(candidate.devices, true);
  dsp_klor_tx_wirer_t tx(system, model, dsp, candidate.devices);
  const std::uint32_t klor_tx = tx.wire(true);
  tx.offchip_model();
  tx.connections_ready();

  // Links are sorted by how they must be transferred. An outgoing port with several far ends goes
  // to sco and one with a single far end to mco; an incoming port on a connection of more than two
  // ports goes to sci and the others to mci.
  std::vector<port_pair_t> sco, mco, sci, mci;
  for (const auto& group : group_by_key(candidate.outgoing, true)) {
    const bool fan_out = group.items.size() > 1;
    for (port_t* far : group.items) {
      (fan_out ? sco : mco).emplace_back(group.key, far);
      if (level >= 6) link_note(fan_out ? "SCO: " : "MCO: ", {group.key, far}, false);
    }
  }
  for (const auto& group : group_by_key(candidate.incoming, true)) {
    const bool shared = group.key->connection && group.key->connection->ports.size() > 2;
    for (port_t* own : group.items) {
      (shared ? sci : mci).emplace_back(group.key, own);
      if (level >= 5) link_note(shared ? "SCI: " : "MCI: ", {group.key, own}, true);
      // Without sharing, one pair per far port is enough, so the loop stops after the first own
      // port.
      if (!shared) break;
    }
  }

  // Links are spread over the other chips as evenly as the chip count allows; a unit of one chip
  // has no other chip, so everything goes in one transfer.
  const std::size_t others = dsp_count > 1 ? dsp_count - 1 : 1;
  // Remember what was inserted, in order, so that the undo below can remove exactly these
  // transfers.
  std::vector<transfer_t> sends, receives;
  // Cuts the links into consecutive slices and inserts one transfer for each. With four chips
  // there are three others, so seven links become transfers of 3, 2 and 2; an empty list inserts
  // nothing.
  auto chunked = [&](const std::vector<port_pair_t>& links, bool send, const std::string& rate) {
    std::size_t at = 0;
    for (std::size_t size : chunk_sizes(links.size(), others)) {
      std::vector<port_pair_t> chunk(links.begin() + static_cast<std::ptrdiff_t>(at),
                                     links.begin() + static_cast<std::ptrdiff_t>(at + size));
      at += size;
      // The groups are built first because the insertion takes them; the device it returns
      // completes the record.
      transfer_t transfer{nullptr, group_by_key(chunk, false)};
      transfer.device = send ? system.mlor_send_insert(unit, &dsp, transfer.groups, nullptr, rate)
                             : system.mlor_receive_insert(unit, &dsp, transfer.groups, nullptr, rate);
      (send ? sends : receives).push_back(std::move(transfer));
    }
  };
  chunked(mco, true, system.sample_rate_text);
  chunked(mci, false, system.sample_rate_text);
  // Each run is cut up on its own, so no transfer mixes links of two different fan-out ports.
  for (const auto& run : runs_of(sco)) {
    rate_of(*run.front().first);
    chunked(run, true, system.sample_rate_text);
  }
  // A shared incoming run stays in one transfer, however long it is, and takes the rate of its far
  // port instead of the system rate.
  for (const auto& run : runs_of(sci)) {
    const std::string rate = rate_of(*run.front().first);
    transfer_t transfer{nullptr, group_by_key(run, true)};
    transfer.device = system.mlor_receive_insert(unit, &dsp, transfer.groups, nullptr, rate);
    receives.push_back(std::move(transfer));
  }

  // The candidate is const, so a copy is assigned. This has to come before the measurements, which
  // are to count its devices on this chip.
  subponent_t placed = candidate;
  placed.assign(&dsp);

  pte::mem_map_t shared;
  shared.descriptors_load();
  // Both checks run even when the first fails, so the report can name a memory and a cycles
  // overflow together. The shared map is local and starts afresh in each trial.
  const bool memory_fits = dsp_memory_allocate(dsp, dsp, shared, memory_mode_t::trial);
  const bool cycles_fit = unit.cycles_fit(system.cycles_per_brick, system.cycles_per_frame);

  // The figures must be copied before the undo, which takes away what they measure.
  trial_memory = memory_snapshot(dsp);
  if (dsp.dsp_ci) trial_cycles = dsp.dsp_ci->counters;

  // Level 2 reports only trials that fit; from level 3 on, failed ones are reported too.
  if ((level >= 2 && memory_fits && cycles_fit) || level >= 3) {
    std::ostringstream text;
    text << "Place trial: " << (dsp.dsp_ci ? dsp.dsp_ci->path_get() : dsp.letter) << ", " << candidate.devices.size()
         << " devices, " << candidate.outgoing.size() << "/" << candidate.incoming.size() << " mlor_tx/rx, "
         << sends.size() << "/" << receives.size() << " mlor_ctx/crx, " << klor_tx << "/" << klor_rx << " klor_tx/rx";
    if (!memory_fits) text << ", mem overflow";
    if (!cycles_fit) text << ", cycles overflow";
    if (memory_fits && cycles_fit) text << ", FITS";
    cycles_summary_write(trial_cycles, text, system.cycles_per_brick, system.cycles_per_frame);
    if (level >= 2 && memory_fits && cycles_fit) {
      regions_usage_write(dsp, text);
      text << " cnxns=" << dsp.connections.size();
    }
    devices_note_report(candidate, text.str());
  }

  // Everything added above is taken back whether the candidate fitted or not, so a new insertion
  // in this method needs its removal here. Each transfer is removed with the groups it was
  // inserted with.
  placed.assign(nullptr);
  rx.unwire();
  tx.unwire();
  for (const transfer_t& send : sends) system.mlor_send_remove(unit, send.device, send.groups);
  for (const transfer_t& receive : receives) system.mlor_receive_remove(unit, receive.device, receive.groups);
  return memory_fits && cycles_fit;
}

}  // namespace ox::pdd
