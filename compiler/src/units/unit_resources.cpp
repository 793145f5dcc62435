// A unit's chips measured against their budgets, and the spare chips of code generation.
#include "ox/exception.h"
#include "ox/pdd/dsp_memory.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

// The unit's chip count never exceeds six: a unit is a board of six chip positions.
constexpr std::int32_t chip_positions = 6;

}  // namespace

code_generator_if& vorn_ci_t::code_generator_get() const {
  if (!code_generator || !*code_generator) throw exception_t("the code generator is not made yet");
  return **code_generator;
}

// Limits are inclusive here and in the report: a chip that uses exactly its budget fits.
bool vorn_ci_t::cycles_fit(double cycles_per_vector, double cycles_per_frame) {
  code_generator_if& generator = code_generator_get();
  const double v = cycles_per_vector;
  const double f = cycles_per_frame;
  pte::cycles_t total;
  for (const auto& dsp : dsp_cis) {
    dsp->cycles_sum(generator, total);
    const double signal = dsp->counters.counters[pte::cycles_t::proc_signal];
    const double parameter = dsp->counters.counters[pte::cycles_t::proc_parameter];
    if (signal + parameter * v / f > v) return false;
    if (parameter > f) return false;
    // The MLOR bus runs at half the DSP clock, so its cycles count double.
    const double audio = total.counters[pte::cycles_t::xfer_ep_signal];
    const double parameter_transfer = total.counters[pte::cycles_t::xfer_ep_parameter];
    if (2.0 * (audio + parameter_transfer * v / f) > v) return false;
  }
  return true;
}

void vorn_ci_t::overflow_check(const std::string& what, double value, double limit) const {
  if (limit < value) error_report(target_name_ + " '" + name_get() + "' DSP " + what + " overflow");
}

bool vorn_ci_t::memory_allocate() {
  pte::mem_map_t shared;
  shared.descriptors_load();
  bool fits = true;
  for (const auto& dsp : dsp_cis)
    if (!dsp->memory_place(shared, memory_mode_t::final)) fits = false;
  return fits;
}

void vorn_ci_t::spare_dsps_add() {
  code_generator_if& generator = code_generator_get();
  pte::mem_map_t shared;
  shared.descriptors_load();
  for (auto index = static_cast<std::int32_t>(unit->dsps.size()) + 1; index <= chip_positions; ++index) {
    auto chip = std::make_unique<dsp_t>(index);
    chip->unit = unit.get();
    spare_dsps.push_back(std::move(chip));
    dsp_t& spare = *spare_dsps.back();
    generator.dsp_ti_create(spare);
    // A spare chip holds only the kernel; its fit does not matter.
    dsp_memory_allocate(spare, spare, shared, memory_mode_t::final);
    unit->dsps.push_back(&spare);
  }
}

void vorn_ci_t::spare_dsps_remove() {
  if (unit->dsps.size() > static_cast<std::size_t>(dsp_count)) unit->dsps.resize(static_cast<std::size_t>(dsp_count));
  // The objects go first: each refers to its chip.
  if (code_generator && *code_generator)
    for (const auto& spare : spare_dsps) (*code_generator)->dsp_ti_destroy(*spare);
  spare_dsps.clear();
}

}  // namespace ox::pdd
