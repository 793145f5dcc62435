// The sample designs load as their descriptions say: each good design with its units and no report
// error, each failure design with the failure it was written for (later stages check the rest).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../src/driver/driver_internal.h"
#include "driver_fixture.h"
#include "ox/exception.h"
#include "ox/pdd/system.h"
#include "support/recording_code_generator.h"

namespace {

using namespace pdd_test;
using ox::pdd::vorn_system_ci_t;

// What a load left behind, copied out as plain values so that it can be checked after the system
// and its COM scope are gone. The exception text is empty if nothing was thrown.
struct loaded_t {
  std::vector<std::string> units;
  std::vector<std::string> errors;
  std::string exception;
  std::size_t devices = 0;
};

// Loads a runnable copy as the driver does, up to the processor units.
loaded_t load(const std::string& name, const std::string& target = "VORN") {
  com_scope_t com;
  loaded_t loaded;
  vorn_system_ci_t system;
  system.target_name = target;
  ox::pdd::compile_state_t state(system);
  try {
    // Lives only inside the try block, so console output is held back during loading and comes
    // through again afterwards, also when loading throws.
    cout_capture_t quiet;
    ox::pdd::compile_load(state, std::string(OX_COMPILER_SAMPLES) + "/" + name, "");
    system.design_load();
    // Needs the system properties from the loading steps above, and must come before roles_load so
    // that the units find a generator when they are made.
    system.code_generator =
        recording_factory(std::make_shared<code_generator_record_t>())(*system.system_properties, state.environment);
    system.roles_load();
  } catch (const ox::exception_t& e) {
    // A failure is kept as text instead of ending the function, so the units and errors gathered
    // up to that point are still returned.
    loaded.exception = e.what();
  } catch (const _com_error& e) {
    loaded.exception = std::string("COM error: ") + e.ErrorMessage();
  }
  for (const auto& [role, unit] : system.roles_get()) loaded.units.push_back(role);
  // Loading can fail before there is a report; the error list then stays empty.
  if (system.compile_report) loaded.errors = report_messages(system.design_root);
  loaded.devices = system.devices_get().size();
  return loaded;
}

TEST(samples_test, every_good_sample_loads_with_its_units_and_no_error) {
  struct row_t {
    const char* name;
    const char* target;
    std::vector<std::string> units;
    std::size_t devices;  // DSP and virtual devices
  };
  // A design with neither units nor devices loads without an error; only DSP devices without a
  // unit are reported. Failure designs appear here with empty errors because their faults lie
  // beyond the steps that load runs.
  const row_t rows[] = {
      {"stage_2n.xml", "VORN", {"stage"}, 6},
      {"studio_4n.xml", "VORN", {"studio"}, 21},
      {"klor_ring.xml", "VORN", {"hall", "lobby", "stage"}, 18},
      {"ferrow_link.xml", "OrvoNode", {"foyer", "gallery"}, 6},
      {"no_unit.xml", "VORN", {}, 0},
      {"failures/interface_devices.xml", "VORN", {"rack"}, 6},
      {"failures/cross_wiring.xml", "VORN", {"east", "west"}, 5},
      {"failures/sample_rates.xml", "VORN", {"rack"}, 4},
  };
  for (const auto& row : rows) {
    const loaded_t loaded = load(row.name, row.target);
    EXPECT_EQ(loaded.exception, "") << row.name;
    EXPECT_EQ(loaded.units, row.units) << row.name;
    EXPECT_EQ(loaded.errors, std::vector<std::string>{}) << row.name;
    EXPECT_EQ(loaded.devices, row.devices) << row.name;
  }
}

TEST(samples_test, failure_samples_fail_where_they_say) {
  const loaded_t roles = load("failures/unit_roles.xml");
  // Bad roles do not stop the load: both usable units are there beside the four errors.
  EXPECT_EQ(roles.units, (std::vector<std::string>{"main", "spare"}));
  EXPECT_THAT(roles.errors, testing::ElementsAre("VORN 'main' has same Role name as another VORN - ignoring device",
                                                 "VORN Role name property is empty - ignoring device",
                                                 "VORN type property is bogus",
                                                 "Device assigned to non-existent VORN 'annex' - ignoring assignment"));

  const loaded_t undriven = load("failures/undriven_connection.xml");
  // The exception only says that the compile stopped; the cause, with the connection's ruid K1, is
  // in the report.
  EXPECT_EQ(undriven.exception, "Compile aborted due to above error");
  EXPECT_EQ(undriven.errors, std::vector<std::string>{"Bad design file - connection has no source port (K1)"});

  EXPECT_EQ(load("failures/missing_environment.xml").exception,
            "element 'environment' not found in element 'vorn_design'");
  EXPECT_EQ(load("failures/bad_settings.xml").exception,
            "system property vector_size must be a positive integer, not '0'");
}

}  // namespace
