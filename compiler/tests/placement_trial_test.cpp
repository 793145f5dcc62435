// Trial fit of one candidate on one chip: link classes, chunking over the other chips, the trace
// line by level, the snapshot, and the design restored afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/placement_design.h"

namespace {

using pdd_test::placement_system_t;
using pdd_test::stdout_capture_t;

// Holds a design and a placer for its unit x, so that a test can run one trial fit without the
// placer's search. A test calls fit with device names; candidate collects their links, and
// trial_fit of the chosen chip does the work. The constructor's level goes to the placer, while
// the level given to fit goes to the trial itself.
struct trial_t {
  explicit trial_t(const std::string& text, std::int32_t level = 3) : design(text) {
    // Has to come before the placer is made, which takes role x with its unit.
    design.system.roles_assign();
    placer = std::make_unique<ox::pdd::vorn_placer_t>(*design.system.role_find("x"), design.system, true, level);
  }

  // The outgoing and incoming links of the devices named, against every other device.
  ox::pdd::subponent_t candidate(const std::vector<std::string>& ruids) {
    ox::pdd::subponent_t out;
    std::set<const ox::pdd::device_t*> inside;
    for (const std::string& ruid : ruids) {
      out.devices.push_back(&design.device(ruid));
      inside.insert(out.devices.back());
    }
    for (const auto& record : design.system.connections)
      for (const auto& [source, sink] : record->connection->edges_get()) {
        const bool from = inside.count(source->device) != 0, to = inside.count(sink->device) != 0;
        if (from && !to) out.outgoing.emplace_back(source, sink);
        if (!from && to) out.incoming.emplace_back(source, sink);
      }
    return out;
  }

  bool fit(const std::vector<std::string>& ruids, std::size_t chip = 0, std::uint32_t level = 3) {
    stdout_capture_t out;
    return placer->chips.at(chip)->trial_fit(design.system, static_cast<std::uint32_t>(placer->chips.size()),
                                             candidate(ruids), level);
  }

  // Records the audio inputs of every MLOR send device present when the trial measures cycles.
  void watch_send_widths() {
    // The trial removes its devices before it returns, so their widths can be read only from
    // within, at a call the record reports. The watched flag limits this to the first cycles_get
    // call, otherwise later calls would add the widths again. The lambda keeps this, so the object
    // must not move once the hook is set.
    design.record->on_call = [this](const std::string& call) {
      if (watched || call.rfind("cycles_get", 0) != 0) return;
      watched = true;
      for (const auto& record : design.system.trial_devices)
        if (record->device->type == "transmitter_external_port") {
          std::vector<ox::pdd::port_t*> inputs;
          record->device->ports_get(inputs, ox::pdd::port_domain_audio, ox::pdd::port_type_sink, false);
          widths.push_back(inputs.size());
        }
    };
  }

  placement_system_t design;
  // Declared after design because it is built on design.system, and so it is also destroyed before
  // it.
  std::unique_ptr<ox::pdd::vorn_placer_t> placer;
  std::vector<std::size_t> widths;
  bool watched = false;
};

// Every connection's ports, sorted: what a trial must restore (attach order may change).
std::string members(const placement_system_t& design) {
  std::string out;
  for (const auto& record : design.system.connections) {
    std::vector<std::string> ports;
    // The driver is marked with a star, so a trial that restores the right ports but another
    // driver is noticed too. Sorting removes the attach order from the comparison.
    for (const ox::pdd::port_t* p : record->connection->ports)
      ports.push_back(p->device->ruid + "." + p->ruid + (p == record->connection->driver ? "*" : ""));
    std::sort(ports.begin(), ports.end());
    out += record->connection->ruid + ":";
    for (const std::string& p : ports) out += " " + p;
    out += " | ";
  }
  return out;
}

// Gives S a separate output port for each link, so that no two links share a connection and each
// one is point to point. With six chips, five others remain to spread the links over.
std::string fan_out(int links) {
  std::string text = "unit x 6N\ndsp S gain role=x\n";
  for (int k = 1; k <= links; ++k) text += "dsp T" + std::to_string(k) + " gain role=x\n";
  for (int k = 1; k <= links; ++k) text += "wire S.o" + std::to_string(k) + " T" + std::to_string(k) + ".in\n";
  return text;
}

TEST(trial_fit, point_to_point_links_are_chunked_over_the_other_chips) {
  // Seven links over five other chips give sends of 2, 2, 1, 1 and 1 channels, hence 7 channels
  // and 5 sends in the trace. Three links need just three sends; no empty ones are made for the
  // other two chips.
  struct {
    int links;
    std::vector<std::size_t> widths;
    const char* counts;
  } cases[] = {{7, {2, 2, 1, 1, 1}, "7/0 mlor_tx/rx, 5/0 mlor_ctx/crx"}, {3, {1, 1, 1}, "3/0 mlor_tx/rx, 3/0 mlor_ctx/crx"}};
  for (const auto& c : cases) {
    trial_t trial(fan_out(c.links));
    const std::string before = members(trial.design);
    trial.watch_send_widths();
    EXPECT_TRUE(trial.fit({"S"}));
    EXPECT_EQ(trial.widths, c.widths) << c.links;
    const auto lines = trial.design.matching("Place trial: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("1 devices, ") + c.counts), std::string::npos) << lines[0];
    // Nothing of the trial stays.
    EXPECT_EQ(members(trial.design), before);
    EXPECT_TRUE(trial.design.system.trial_devices.empty());
    // The trial must not leave the candidate assigned to the chip it was tried on.
    EXPECT_EQ(trial.design.device("S").dsp, nullptr);
  }
}

TEST(trial_fit, fan_out_and_shared_sources_are_classified_by_their_connections) {
  trial_t trial(
      "unit x 6N\ndsp S gain role=x\ndsp I gain role=x\ndsp X1 gain role=x\ndsp X2 gain role=x\n"
      "dsp F gain role=x\ndsp Y gain role=x\nwire S.out X1.in X2.in I.in\nwire F.out S.in Y.in\n");
  const std::string before = members(trial.design);
  EXPECT_TRUE(trial.fit({"S", "I"}, 0, 6));
  const auto notes = trial.design.matching(": gain_");
  EXPECT_EQ(notes, (std::vector<std::string>{"note: SCO: gain_S/out->gain_X1/in", "note: SCO: gain_S/out->gain_X2/in",
                                              "note: SCI: gain_F/out->gain_S/in [gain_F/out,gain_S/in]"}));
  EXPECT_EQ(trial.design.matching("2/1 mlor_tx/rx, 2/1 mlor_ctx/crx").size(), 1u);
  EXPECT_EQ(members(trial.design), before);
}

TEST(trial_fit, trace_by_level_and_snapshot_of_a_failed_trial) {
  // A failed trial leaves a trace line at level 3 but none at level 2, while the successful one
  // further down is traced at level 2 already.
  for (std::uint32_t level : {2u, 3u}) {
    trial_t trial("unit x 2N\ndsp S gain role=x\ndsp E gain role=x\n");
    trial.design.cost("gain_S", 2000);
    EXPECT_TRUE(trial.fit({}, 0, level));  // empty: fits, no trace, no snapshot
    EXPECT_EQ(trial.placer->chips[0]->trial_cycles.counters[0], 0u);
    EXPECT_FALSE(trial.fit({"S"}, 0, level));
    // The measured cycles are kept although the trial failed; the empty trial before it left the
    // counter at 0.
    EXPECT_EQ(trial.placer->chips[0]->trial_cycles.counters[0], 2000u);
    const auto lines = trial.design.matching("Place trial: ");
    if (level == 2) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("Place trial: VORNs/x/chips/A, 1 devices, 0/0 mlor_tx/rx, 0/0 mlor_ctx/crx, "
                              "0/0 klor_tx/rx, cycles overflow (0(0)/2000) [VORNs/x/chips/A/gain_S]"),
                std::string::npos)
          << lines[0];
    }
  }
  trial_t fits("unit x 2N\ndsp S gain role=x\n", 2);
  // Chip index 1 is chip B.
  EXPECT_TRUE(fits.fit({"S"}, 1, 2));
  const auto lines = fits.design.matching("Place trial: VORNs/x/chips/B, 1 devices");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(", FITS (0(0)/0)"), std::string::npos);
  EXPECT_NE(lines[0].find(" cnxns="), std::string::npos);
}

}  // namespace
