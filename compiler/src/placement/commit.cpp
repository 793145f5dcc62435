// The commit of a unit's placement: devices move to their chips, audio links between chips become
// MLOR transfers (one per source port's main destination and sample rate, one per source port for
// each other destination), the KLOR wiring goes in for good, and the result is measured against
// what the trials predicted.
#include <iostream>
#include <sstream>

#include "ox/exception.h"
#include "ox/pdd/dsp_memory.h"
#include "ox/pdd/group_by_key.h"
#include "ox/pdd/placement.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// A chip without a record is shown by its letter.
std::string dsp_path(const dsp_t& dsp) { return dsp.dsp_ci ? dsp.dsp_ci->path_get() : dsp.letter; }

// The empty default keeps value_get from throwing, so a missing rate and an empty one fail with
// the same message.
std::string rate_of(const device_t& device) {
  std::string rate = device.value_get("device_sample_rate", "");
  verify(!rate.empty(), "uninitialized device_sample_rate");
  return rate;
}

}  // namespace

// The order of steps matters. Devices are assigned first, because the links are sorted by the chip
// each destination sits on. Transfers are inserted before the KLOR wiring, and connections are
// handed to the chips after both. Only then are memory and cycles measured, so they cover the
// finished placement.
void vorn_placer_t::commit() {
  const std::size_t n = chips.size();
  // A negative debug level counts as 0; cast directly to unsigned, it would become a huge level
  // and switch on every note.
  const auto level = static_cast<std::uint32_t>(std::max(debug_level, 0));
  vorn_t& model = *unit.unit;
  for (auto& chip : chips) chip->best.devices_assign(&chip->dsp);

  // Links of every chip to every other, split into each source port's main destination (MCX)
  // and the rest (MSX).
  using links_t = std::vector<port_pair_t>;
  // Element [i][j] holds the links from chip i to chip j.
  std::vector<std::vector<links_t>> mcx(n, std::vector<links_t>(n)), msx(n, std::vector<links_t>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& group : group_by_key(chips[i]->best.outgoing, true)) {
      // Sorts one source port's destinations by chip, so that their numbers can be compared.
      std::vector<std::vector<port_t*>> to(n);
      for (port_t* far : group.items) {
        // A destination must be known to this placer, marked as placed and sitting on a chip;
        // otherwise the commit stops with its name.
        auto state = states.find(far->device);
        if (state == states.end() || !state->second.placed || !far->device->dsp)
          throw exception_t("%s not placed", far->device->name.c_str());
        // Chip indexes count from 1, so index 3 becomes position 2. Index 0 wraps to a huge
        // number, which the range test below refuses.
        const auto j = static_cast<std::size_t>(far->device->dsp->index - 1);
        if (j >= n) throw exception_t("%s not placed", far->device->name.c_str());
        to[j].push_back(far);
      }
      // The chip with the most destinations is the main one, and a tie goes to the lowest
      // position: 1, 3 and 3 destinations on chips 0, 1 and 2 make chip 1 the main one.
      std::size_t main = 0;
      for (std::size_t j = 1; j < n; ++j)
        if (to[j].size() > to[main].size()) main = j;
      for (std::size_t j = 0; j < n; ++j)
        for (port_t* far : to[j]) {
          (j == main ? mcx : msx)[i][j].emplace_back(group.key, far);
          if (level >= 5)
            note_report(format("%zu->%zu %s: %s->%s", i, j, j == main ? "MCX" : "MSX", group.key->path_get().c_str(),
                               far->path_get().c_str()));
        }
    }

  std::vector<std::uint32_t> sent(n, 0), received(n, 0), klor_tx(n, 0), klor_rx(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (mcx[i][j].empty()) continue;
      // Rates are grouped by their text, taken from the destination's device. Three links at
      // "48000" and one at "96000" make two transfers, and the map puts them in the same order on
      // each run.
      std::map<std::string, links_t> by_rate;
      for (const port_pair_t& link : mcx[i][j]) by_rate[rate_of(*link.second->device)].push_back(link);
      for (const auto& [rate, links] : by_rate) {
        // Counted for each rate, whether a transfer is inserted or an error is reported.
        ++sent[i];
        ++received[j];
        // Without automatic placement no transfer is inserted for these links; the crossing is
        // reported as an error with its devices and port pairs.
        if (autoplace) {
          system.mlor_transfer_insert(unit, &chips[i]->dsp, &chips[j]->dsp, group_by_key(links, true), rate, level);
          continue;
        }
        report_subjects_t subjects;
        for (const port_pair_t& link : links) {
          subjects.device_add(*link.first->device);
          subjects.device_add(*link.second->device);
          subjects.port_pair_add(*link.first, *link.second);
        }
        error_report(format("Chip assignment confliction - wiring across chips (%s, %s to %s)", rate.c_str(),
                            dsp_path(chips[i]->dsp).c_str(), dsp_path(chips[j]->dsp).c_str()),
                     subjects);
      }
    }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const links_t& links = msx[i][j];
      // Links of one source stand side by side, because the split above adds one source group at a
      // time. Each run of equal sources becomes one transfer: sources A, A, B give two.
      for (std::size_t at = 0; at < links.size();) {
        std::size_t end = at;
        while (end < links.size() && links[end].first == links[at].first) ++end;
        const links_t run(links.begin() + static_cast<std::ptrdiff_t>(at), links.begin() + static_cast<std::ptrdiff_t>(end));
        // The run has a single source, so the rate of that source's device covers all of it.
        const std::string rate = rate_of(*run.front().first->device);
        ++sent[i];
        ++received[j];
        system.mlor_transfer_insert(unit, &chips[i]->dsp, &chips[j]->dsp, group_by_key(run, true), rate, level);
        at = end;
      }
    }

  for (std::size_t k = 0; k < n; ++k) {
    dsp_klor_rx_wirer_t rx(system, model, chips[k]->dsp);
    klor_rx[k] += rx.wire(chips[k]->best.devices, false);
  }
  // Kept together because the off-chip step of each sender is given the senders of every chip.
  klor_tx_wirer_delvec_t wirers;
  for (std::size_t k = 0; k < n; ++k) {
    wirers.push_back(std::make_unique<dsp_klor_tx_wirer_t>(system, model, chips[k]->dsp, chips[k]->best.devices));
    klor_tx[k] += wirers.back()->wire(false);
  }
  // A separate loop, so each chip has done its own wiring before any chip wires to others.
  for (std::size_t k = 0; k < n; ++k) {
    wirers[k]->offchip_wire(wirers);
    wirers[k]->connections_ready();
  }
  // Destroys the wirers before the connections are assigned.
  wirers.clear();

  for (auto& chip : chips) chip->best.assign_connections(&chip->dsp);

  // Trial against placed. The counters are recomputed for the placement, so the comparison never
  // reads the last trial's values.
  code_generator_if& generator = unit.code_generator_get();
  pte::cycles_t total;
  for (std::size_t k = 0; k < n; ++k) {
    dsp_t& dsp = chips[k]->dsp;
    // A chip without a trial entry is skipped, as there is nothing to compare it with.
    auto memory = system.trial_memory_registry.find(&dsp);
    if (memory != system.trial_memory_registry.end()) {
      // A new map for each chip keeps one chip's allocations out of the next one's measurement.
      pte::mem_map_t shared;
      shared.descriptors_load();
      // Regions are compared only if the allocation returns false. A region the trial did not
      // record throws.
      if (!dsp_memory_allocate(dsp, dsp, shared, memory_mode_t::final)) {
        bool greater = false;
        for (const auto& [name, region] : dsp.regions) {
          auto registered = memory->second.regions.find(name);
          if (registered == memory->second.regions.end()) throw exception_t("mem_region '%s' not found", name.c_str());
          if (region.used_bytes > registered->second) greater = true;
        }
        if (greater) warning_report("Trial memory usage is greater than placed for " + dsp_path(dsp));
      }
    }
    auto cycles = system.trial_cycles_registry.find(&dsp);
    if (cycles != system.trial_cycles_registry.end() && dsp.dsp_ci) {
      dsp.dsp_ci->cycles_sum(generator, total);
      for (int c = 0; c < pte::cycles_t::count; ++c)
        if (dsp.dsp_ci->counters.counters[c] > cycles->second.counters[c]) {
          warning_report("Trial cycle usage is greater than placed for " + dsp_path(dsp));
          break;
        }
    }
  }

  // The rest only serves the report, so levels 0 and 1 end here.
  if (level < 2) return;
  for (std::size_t k = 0; k < n; ++k) {
    dsp_t& dsp = chips[k]->dsp;
    pte::mem_map_t shared;
    shared.descriptors_load();
    // Allocated again, because the run above happens only for chips with a trial entry.
    const bool memory_fits = dsp_memory_allocate(dsp, dsp, shared, memory_mode_t::final);
    const bool cycles_fit = unit.cycles_fit(system.cycles_per_brick, system.cycles_per_frame);
    const subponent_t& content = chips[k]->best;
    std::ostringstream text;
    // The mlor_tx/rx numbers count links and the mlor_ctx/crx numbers count transfers, so three
    // links sharing one transfer show as 3 and 1.
    text << "Placement: " << dsp_path(dsp) << ", " << content.devices.size() << " devices, " << content.outgoing.size()
         << "/" << content.incoming.size() << " mlor_tx/rx, " << sent[k] << "/" << received[k] << " mlor_ctx/crx, "
         << klor_tx[k] << "/" << klor_rx[k] << " klor_tx/rx";
    // Both overruns can appear in one line; FITS appears only when there is neither.
    if (!memory_fits) text << ", mem over";
    if (!cycles_fit) text << ", cyc over";
    if (memory_fits && cycles_fit) text << ", FITS";
    // A chip without a record is summed up from default counters.
    cycles_summary_write(dsp.dsp_ci ? dsp.dsp_ci->counters : pte::cycles_t(), text, system.cycles_per_brick,
                         system.cycles_per_frame);
    regions_usage_write(dsp, text);
    text << " cnxns=" << dsp.connections.size();
    devices_note_report(content, text.str());
  }
}

}  // namespace ox::pdd
