// The placer of one unit: devices pinned to a chip first, grown along the wiring as far as the
// chip takes them; then every other wired group, as large as fits, on the chip it is most wired to.
// Both searches halve between the largest size known to fit and the smallest known not to.
#include <algorithm>
#include <iostream>
#include <numeric>

#include "ox/exception.h"
#include "ox/graph/visitor_limited.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/placement.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Used as a visit limit when the size of a group is not yet known. Being a real number, it also
// caps what such a visit can reach.
constexpr std::uint32_t unlimited = 1000000;

// Chips by hits, most first; equal hits keep chip order.
std::vector<std::size_t> chips_by_hits(const std::vector<std::uint32_t>& hits) {
  std::vector<std::size_t> order(hits.size());
  std::iota(order.begin(), order.end(), 0);
  // A stable sort is what keeps ties in chip order: hits of 1, 4, 1 give chips 1, 0, 2, and with
  // no hits at all chip 0 is tried first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hits[a] > hits[b]; });
  return order;
}

}  // namespace

place_progress_t::place_progress_t(std::size_t chips, const std::string& prefix) : steps_(chips, 0) {
  progress.text_append(prefix + draw());
}

// The width is fixed so that erase() can step back over it: six characters per chip and thirteen
// for the tail, or 25 for two chips. This holds while chip counts stay below 1000 and the two tail
// numbers below 10000. Change the formats and erase() together.
std::string place_progress_t::draw() const {
  static const char letters[] = "ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < steps_.size(); ++i)
    out += format("%c:%-3u ", i < 6 ? letters[i] : '?', steps_[i]);
  return out + format("try:%-4u %-4u", trials_, last_size_);
}

std::string place_progress_t::erase() const { return std::string(5 + 8 + 6 * steps_.size(), '\b'); }

// Trials are counted per group, so the count starts again whenever a chip's step is counted.
void place_progress_t::chip_next(std::size_t chip) {
  ++steps_.at(chip);
  trials_ = 0;
  progress.text_append(erase() + draw());
}

void place_progress_t::try_next(std::uint32_t size) {
  ++trials_;
  last_size_ = size;
  progress.text_append(erase() + draw());
}

// Steps back over the thirteen characters of the tail and the space before it, leaving the chip
// counts standing.
void place_progress_t::finish(bool may_not_fit) {
  progress.text_append(std::string(14, '\b') + (may_not_fit ? " may not fit" : ""));
}

// Uses the smaller of the unit's chip count and the chips it really has, with a negative count
// taken as 0. Devices outside the vorn_dsp family and repeated ones are left out.
vorn_placer_t::vorn_placer_t(vorn_ci_t& unit, vorn_system_ci_t& system, bool autoplace, std::int32_t debug_level)
    : debug_level(debug_level), autoplace(autoplace), system(system), unit(unit) {
  const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(unit.dsp_count_get(), 0)),
                                           unit.unit->dsps.size());
  for (std::size_t i = 0; i < count; ++i) chips.push_back(std::make_unique<chip_t>(*unit.unit->dsps[i], *this));
  for (const device_ci_t* record : unit.devices_get()) {
    device_t* device = record->device.get();
    if (device->family != "vorn_dsp" || states.count(device)) continue;
    // Taken before the push, so it equals the device's position in the list. The same number
    // serves as its graph vertex and in hard_assigned.
    const auto index = static_cast<std::int32_t>(devices.size());
    const std::int32_t chip = device->chip_index_get();
    // A preassigned chip outside the range is ignored here, and such a device is placed like one
    // that was never pinned.
    if (device->chip_preassigned && chip >= 0 && static_cast<std::size_t>(chip) < chips.size())
      chips[static_cast<std::size_t>(chip)]->hard_assigned.push_back(index);
    devices.push_back(device);
    states[device] = {-1, false, index};
  }
}

// Overwrites the chip's earlier entries, so on a chip that takes several groups the latest figures
// stand.
void vorn_placer_t::registries_set(const chip_t& chip) {
  system.trial_memory_registry[&chip.dsp] = chip.trial_memory;
  system.trial_cycles_registry[&chip.dsp] = chip.trial_cycles;
}

// Works on a graph whose vertices are positions in devices. Pinned devices claim their chips
// first; the remaining groups then merge into what each chip already holds. commit() is reached
// only if each device has a chip.
void vorn_placer_t::place() {
  const auto level = static_cast<std::uint32_t>(std::max(debug_level, 0));
  const auto dsp_count = static_cast<std::uint32_t>(chips.size());
  progress.text_append(format("\n  %s: DSP ", unit.name_get().c_str()));
  place_progress_t line(chips.size(), "");

  const bool depth_first =
      system.system_properties && system.system_properties->value_get("autoplace_depth_first", "0") == "1";
  bool may_not_fit = false;
  const device_graph_t links(devices, device_graph_t::port_pairs_flag, port_domain_audio);
  const auto n = static_cast<std::int32_t>(devices.size());
  const graph::graph_t graph(n, links.edges, true);
  const auto data_range = static_cast<std::int32_t>(links.edges.size());

  // Collects up to limit vertices reachable from the seeds without entering blocked ones. The same
  // seeds with a smaller limit give a smaller group, which is what both size searches depend on.
  auto visit = [&](const std::vector<graph::vertex_t>& seeds, const graph::bit_set_t& blocked, std::uint32_t limit) {
    auto search = std::make_unique<graph::visitor_limited_t>(n, data_range, blocked, limit, depth_first);
    search->run(graph, seeds);
    return search;
  };
  // Content may include devices marked by an earlier call, since chips grow by merging; they
  // simply get the same chip again.
  auto placed_as = [&](const subponent_t& content, std::size_t chip) {
    for (const device_t* device : content.devices) {
      device_state_t& state = states.at(device);
      state.chip = static_cast<std::int32_t>(chip);
      state.placed = true;
    }
  };

  // Devices pinned to a chip, grown along the wiring.
  for (std::size_t i = 0; i < chips.size() && n > 0; ++i) {
    chip_t& chip = *chips[i];
    line.chip_next(i);
    graph::bit_set_t blocked(static_cast<std::size_t>(n), false);
    std::vector<std::int32_t> hard_chip(static_cast<std::size_t>(n), -1);
    for (std::size_t c = 0; c < chips.size(); ++c)
      for (std::int32_t index : chips[c]->hard_assigned) hard_chip[static_cast<std::size_t>(index)] = static_cast<std::int32_t>(c);
    // Growth must not swallow devices already placed or pinned to another chip. Devices pinned to
    // this chip stay open, as they are the seeds.
    for (std::int32_t j = 0; j < n; ++j)
      blocked[static_cast<std::size_t>(j)] =
          states.at(devices[static_cast<std::size_t>(j)]).placed ||
          (hard_chip[static_cast<std::size_t>(j)] >= 0 && hard_chip[static_cast<std::size_t>(j)] != static_cast<std::int32_t>(i));
    const std::vector<graph::vertex_t> seeds(chip.hard_assigned.begin(), chip.hard_assigned.end());
    // A chip with no pinned devices keeps an empty content and is filled in the second phase.
    if (seeds.empty()) continue;
    const auto h = static_cast<std::uint32_t>(seeds.size());
    const auto c = static_cast<std::uint32_t>(visit(seeds, blocked, unlimited)->reached_list.size());
    // The search keeps lo as the largest size that fit, 0 if none, and top as the smallest that
    // did not. With 2 pinned and 10 reachable it may try 10 (no), 6 (yes), 8 (no), 7 (yes) and
    // stop at 7, where lo and top are neighbours.
    std::uint32_t s = c, lo = 0, top = c + 1;
    for (;;) {
      const auto search = visit(seeds, blocked, s);
      subponent_t candidate(*search, devices, links.port_pairs);
      // The limit never exceeds the number of reachable devices, so the visit must return exactly
      // that many. A different count would make the bounds meaningless.
      verify(candidate.devices.size() == s, format("vorn_placer_t::place() sp_try error: tried for %d, got %d",
                                                   static_cast<int>(s), static_cast<int>(candidate.devices.size())));
      line.try_next(static_cast<std::uint32_t>(candidate.devices.size()));
      if (chip.trial_fit(system, dsp_count, candidate, level)) {
        chip.best = std::move(candidate);
        lo = s;
        if (lo == top - 1) break;
      } else {
        top = s;
        // Even the pinned devices alone do not fit. They cannot go elsewhere, so they are kept as
        // the chip's content, and top equal to h marks the case for the warning below.
        if (top == h) {
          lo = h;
          chip.best = std::move(candidate);
          break;
        }
        if (top == lo + 1) break;
      }
      // Until something fits, the lower end is the number of pinned devices, because a group
      // smaller than that would drop some of them.
      const std::uint32_t base = lo != 0 ? lo : h;
      s = base + (top - base) / 2;
    }
    if (top == h) {
      report_subjects_t subjects;
      chip.best.subjects_add(subjects);
      warning_report(format("All devices hard assigned to %s may not fit - will try anyway (good luck!)",
                            chip.dsp.dsp_ci ? chip.dsp.dsp_ci->path_get().c_str() : chip.dsp.letter.c_str()),
                     subjects);
      may_not_fit = true;
    }
    placed_as(chip.best, i);
    registries_set(chip);
  }

  // Every other group, from the first device not yet placed.
  graph::bit_set_t visited(static_cast<std::size_t>(n), false);
  for (std::int32_t j = 0; j < n; ++j) visited[static_cast<std::size_t>(j)] = states.at(devices[static_cast<std::size_t>(j)]).placed;
  // Once set, this stays set for the rest of the unit: each later group goes whole to chip 0
  // without a trial.
  bool force = false;
  for (std::int32_t s0 = 0; s0 < n && !chips.empty(); ++s0) {
    if (visited[static_cast<std::size_t>(s0)]) continue;
    std::uint32_t s = unlimited, lo = 0, top = unlimited + 1;
    subponent_t best;
    std::size_t best_chip = 0;
    std::vector<graph::vertex_t> best_visit;
    bool first = true;
    while (s != 0) {
      const auto search = visit({static_cast<graph::vertex_t>(s0)}, visited, s);
      if (first) {
        // The first visit shows how large the group really is, and that size replaces the
        // placeholder bounds before anything is tried.
        s = static_cast<std::uint32_t>(search->reached_list.size());
        top = s + 1;
        first = false;
      }
      subponent_t group(*search, devices, links.port_pairs);
      std::vector<std::uint32_t> hits(chips.size(), 0);
      // Counts wires between the group and devices already on a chip. The far end is the first
      // port of an incoming pair and the second of an outgoing one; unplaced devices do not count.
      auto hit = [&](const port_t* far) {
        auto found = states.find(far->device);
        if (found != states.end() && found->second.chip >= 0) ++hits[static_cast<std::size_t>(found->second.chip)];
      };
      for (const port_pair_t& link : group.incoming) hit(link.first);
      for (const port_pair_t& link : group.outgoing) hit(link.second);
      std::int64_t taken = -1;
      for (std::size_t c : chips_by_hits(hits)) {
        if (force) {
          taken = 0;
          break;
        }
        // The group is merged into a copy, so a failed trial leaves the chip's content as it was.
        subponent_t candidate = chips[c]->best;
        candidate.merge(group);
        line.try_next(static_cast<std::uint32_t>(candidate.devices.size()));
        if (chips[c]->trial_fit(system, dsp_count, candidate, level)) {
          taken = static_cast<std::int64_t>(c);
          break;
        }
      }
      if (taken >= 0) {
        best = std::move(group);
        best_chip = static_cast<std::size_t>(taken);
        best_visit = search->reached_list;
        lo = s;
        if (lo == top - 1) break;
      } else {
        top = s;
        // A single device that fits on no chip ends the search; it is taken for chip 0 and
        // triggers the forced mode below.
        if (top == 1) {
          lo = 1;
          best = std::move(group);
          best_chip = 0;
          best_visit = search->reached_list;
          break;
        }
        if (top == lo + 1) break;
      }
      // The next size is halfway between the bounds and cannot reach 0, since top 1 has already
      // left the loop. A group of 6 that fits only up to 4 is tried at 6, 3, 4 and 5, then settles
      // on 4.
      s = lo + (top - lo) / 2;
    }
    if (level >= 2) std::cout << "  placed, size=" << best_visit.size() << ".\n";
    if (top == 1) {
      if (level >= 2) std::cout << "  DID NOT FIT!\n";
      force = true;
      may_not_fit = true;
      const std::string text = format("Could not fit all devices on %s '%s' - placing on chip A anyway",
                                      system.target_name.c_str(), unit.name_get().c_str());
      const report_subjects_t subjects(devices);
      warning_report(text, subjects);
      if (level >= 3) note_report(text, subjects);
    }
    // Only the part that was placed is marked. The rest of a group that was cut down stays open
    // and is picked up as a new start later in the loop.
    for (graph::vertex_t v : best_visit) visited[v] = true;
    chip_t& chip = *chips[best_chip];
    // The merged content becomes the base for later trials on this chip, so each new group is
    // tested together with all that came before it.
    chip.best.merge(best);
    placed_as(chip.best, best_chip);
    line.chip_next(best_chip);
    if (!force) {
      registries_set(chip);
    } else {
      // No trial has tested the forced content, so the figures from earlier trials are dropped
      // instead of being left to describe it.
      system.trial_memory_registry.erase(&chip.dsp);
      system.trial_cycles_registry.erase(&chip.dsp);
    }
  }
  line.finish(may_not_fit);

  // With no chips at all, both loops are skipped and the devices all end up in this list. The
  // return below then keeps commit() from running on an incomplete placement.
  report_subjects_t unplaced;
  for (const device_t* device : devices)
    if (!states.at(device).placed) unplaced.device_add(*device);
  if (!unplaced.empty()) {
    error_report("Not all devices were placed - please report this problem", unplaced);
    return;
  }
  commit();
}

}  // namespace ox::pdd
