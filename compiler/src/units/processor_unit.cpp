/*
 * Builds a unit together with its record and chips, and links them by pointers in both directions.
 * The record's type decides how many chips are made; the code generator, if there is one, is told
 * once they exist and again when the unit is destroyed. The record owns the unit and the chip
 * records, while the unit's own chip list only points at them.
 */
#include "ox/pdd/processor_unit.h"

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/dsp_path.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

// Zero stands for an unknown type; the constructor then reports an error and keeps the default
// chip count.
std::int32_t dsp_count_of_type(const std::string& type) {
  if (type == "6N") return 6;
  if (type == "4N") return 4;
  if (type == "3N") return 3;
  if (type == "2N") return 2;
  return 0;
}

}  // namespace

// Ordering by name rather than by address gives the same sequence in every run. In a set ordered
// this way, two units with equal names count as one.
bool unit_less_t::operator()(const vorn_t* a, const vorn_t* b) const {
  return a->name < b->name;
}

bool unit_less_t::operator()(const vorn_ci_t* a, const vorn_ci_t* b) const {
  return a->name_get() < b->name_get();
}

// Indexes start at 1: '@' comes just before 'A' in ASCII, so 1 gives "A" and 6 gives "F".
dsp_t::dsp_t(std::int32_t index) : index(index), letter(1, static_cast<char>('@' + index)) {}

dsp_ci_t::dsp_ci_t(std::int32_t index, vorn_t* unit) : chip(std::make_unique<dsp_t>(index)) {
  chip->dsp_ci = this;
  chip->unit = unit;
}

std::string dsp_ci_t::path_get() const {
  return dsp_path_get(*chip);
}

vorn_ci_t::vorn_ci_t(const std::string& role, info_ci_t* record, const code_generator_slot_t* code_generator)
    : xproperties_t(record ? static_cast<IXMLDOMNode*>(record->node) : nullptr,
                    record ? static_cast<const properties_t&>(*record) : properties_t()),
      unit(std::make_unique<vorn_t>()),
      code_generator(code_generator),
      record(record) {
  const vorn_system_ci_t* system = vorn_system_ci_t::current();
  target_name_ = system ? system->target_name : "VORN";
  unit->owner = this;
  unit->name = role;

  if (record) {
    const std::int32_t count = dsp_count_of_type(record->value_get("type", ""));
    if (count)
      dsp_count = count;
    else
      error_report(target_name_ + " type property is bogus", report_subjects_t(record->name_get()));
  }
  property_set("dsp_count", to_string_int(dsp_count), "int", "DSP count");

  for (std::int32_t i = 1; i <= dsp_count; ++i) {
    dsp_cis.push_back(std::make_unique<dsp_ci_t>(i, unit.get()));
    unit->dsps.push_back(dsp_cis.back()->chip.get());
  }
  // Comes last, so that the generator sees the unit with its name, owner and chips in place.
  if (code_generator && *code_generator) (*code_generator)->vorn_ti_create(*unit);
}

vorn_ci_t::~vorn_ci_t() {
  // Spare chips are left behind when code generation failed.
  spare_dsps_remove();
  // Called from the destructor body, while the unit and its remaining chips are still alive.
  if (code_generator && *code_generator) (*code_generator)->vorn_ti_destroy(*unit);
}

void vorn_ci_t::tavilo_properties_copy() {
  static const std::pair<const char*, const char*> copied[] = {{"sample_rate", "tv_sample_rate"},
                                                               {"latency", "tv_latency"}};
  // Each matching member overwrites what an earlier one copied, so the last one that has a
  // property decides its value.
  for (const auto& member : members) {
    if (member->type != "qx7_v2" && member->type != "qx7_v3") continue;
    for (const auto& [from, to] : copied) {
      if (!member->property_exists(from)) continue;
      const property_t& card = member->property_get(from);
      property_set(to, card.value, card.type, card.label);
    }
  }
}

std::string vorn_ci_t::path_get() const {
  return target_name_ + "s/" + unit->name;
}

void vorn_ci_t::dependency_add(vorn_ci_t* other, std::int32_t kind) {
  // The kind is used as an array index below, so values outside the range must be stopped here.
  if (kind < dependency_comms || kind > dependency_klor) throw exception_t("bad fault policy enumeration");
  dependencies[kind].insert(other);
}

const vorn_ci_t::dependency_set_t& vorn_ci_t::dependencies_get(std::int32_t kind) const {
  if (kind < dependency_comms || kind > dependency_klor) throw exception_t("bad fault policy enumeration");
  return dependencies[kind];
}

}  // namespace ox::pdd
