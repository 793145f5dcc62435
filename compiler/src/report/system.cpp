/*
 * Holds the state of one compile and makes it reachable from code that has no reference to it.
 * Constructing a system makes it the current one and remembers its predecessor, so systems nest
 * like a stack. The free functions at the end forward to the current system, whose report methods
 * pass messages on to the compile report. Target and interconnect types are worked out from their
 * names on first request and then kept.
 */
#include "ox/pdd/system.h"

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

vorn_system_ci_t* current_system = nullptr;

vorn_system_ci_t& current_checked() {
  verify(current_system);
  return *current_system;
}

}  // namespace

vorn_system_ci_t::vorn_system_ci_t() : previous_(current_system) {
  msxml::create_dom_document(design_document);
  current_system = this;
  try {
    writer = std::make_unique<generated_device_writer_t>(&code_generator);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the pointer has to be put back here or
    // it would refer to a system that no longer exists.
    current_system = previous_;
    throw;
  }
}

vorn_system_ci_t::~vorn_system_ci_t() {
  // Units go in role order, so the code generator drops their objects in a known order.
  for (auto& entry : roles) entry.second.reset();
  // Only the innermost system hands back; one destroyed out of order leaves the pointer to the
  // system that replaced it.
  if (current_system == this) current_system = previous_;
}

// Gives null when no system exists, whereas the free functions below verify the pointer first.
vorn_system_ci_t* vorn_system_ci_t::current() {
  return current_system;
}

vorn_ci_t* vorn_system_ci_t::role_find(const std::string& role) const {
  auto found = roles.find(role);
  return found == roles.end() ? nullptr : found->second.get();
}

klor_bus_t& vorn_system_ci_t::bus_add(std::unique_ptr<klor_bus_t> bus) {
  klor_bus_t& added = *bus_list.emplace_back(std::move(bus));
  // The map holds plain pointers into objects owned by bus_list. A unit that is a node of two
  // buses maps to the one added last.
  for (vorn_t* unit : added.nodes) unit_bus[unit] = &added;
  return added;
}

klor_bus_t* vorn_system_ci_t::unit_bus_find(const vorn_t& unit) const {
  auto found = unit_bus.find(&unit);
  return found == unit_bus.end() ? nullptr : found->second;
}

mlor_bundle_t* vorn_system_ci_t::unit_bundle_find(const vorn_t& unit) const {
  auto found = unit_bundle.find(&unit);
  return found == unit_bundle.end() ? nullptr : found->second;
}

void vorn_system_ci_t::error_report(const std::string& text, const report_subjects_t& subjects) {
  // The report is attached separately from construction, so it has to be in place before the first
  // message.
  verify(compile_report.get());
  compile_report->error_add(text, subjects);
}

void vorn_system_ci_t::warning_report(const std::string& text, const report_subjects_t& subjects) {
  verify(compile_report.get());
  compile_report->warning_add(text, subjects);
}

void vorn_system_ci_t::note_report(const std::string& text, const report_subjects_t& subjects) {
  verify(compile_report.get());
  compile_report->note_add(text, subjects);
}

std::int32_t vorn_system_ci_t::target_type_get() {
  // Once set, the type no longer follows target_name, so the name must be final before the first
  // call. An unknown name throws and stores nothing, so a later call looks at the name again.
  if (!target_type_) {
    if (target_name == "OrvoNode")
      target_type_ = target_type_orvonode;
    else if (target_name == "VORN")
      target_type_ = target_type_vorn;
    else
      throw exception_t("Target type '%s' unknown (sorry)", target_name.c_str());
  }
  return *target_type_;
}

std::int32_t vorn_system_ci_t::interconnect_type_get() {
  // Cached like the target type; the names are matched exactly, including case.
  if (!interconnect_type_) {
    if (interconnect_name == "KLOR")
      interconnect_type_ = interconnect_type_klor;
    else if (interconnect_name == "Ferrow")
      interconnect_type_ = interconnect_type_ferrow;
    else
      throw exception_t("Interconnect type '%s' unknown (sorry)", interconnect_name.c_str());
  }
  return *interconnect_type_;
}

std::int32_t target_type_get() {
  return current_checked().target_type_get();
}

std::int32_t interconnect_type_get() {
  return current_checked().interconnect_type_get();
}

void error_report(const std::string& text, const report_subjects_t& subjects) {
  current_checked().error_report(text, subjects);
}

void warning_report(const std::string& text, const report_subjects_t& subjects) {
  current_checked().warning_report(text, subjects);
}

void note_report(const std::string& text, const report_subjects_t& subjects) {
  current_checked().note_report(text, subjects);
}

}  // namespace ox::pdd
