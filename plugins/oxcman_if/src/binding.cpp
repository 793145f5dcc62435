#include "oxcman/binding.h"
#include "oxcman/link_shared.h"

#include <algorithm>
#include <vector>

namespace oxcman {

namespace {

// The instance joins the record's bound ones, once, and leaves those of the record it was bound
// to before (its address changed). Instance objects are told apart by the instance they hold:
// every look-up and event makes its own.
void keep_bound(control_info_t* record, control_info_t* before, const kiv::instance_ref_t& instance) {
  odb3::instance_t* held = instance->get_odb3_pointer();
  const auto holds = [&](const bound_instance_t& b) { return b.instance->get_odb3_pointer() == held; };
  if (before && before != record) std::erase_if(before->bound, holds);
  if (record && std::none_of(record->bound.begin(), record->bound.end(), holds))
    record->bound.push_back({instance, instance->has_member("redraw")});
}

bool has_text(const kiv::instance_ref_t& instance, const char* member, const char* text) {
  return instance && instance->is_valid() && instance->has_member(member) && instance->get_string(member) == text;
}

kiv::instance_ref_t parent_of(const kiv::instance_ref_t& instance) {
  if (!instance || !instance->is_valid() || !instance->has_member("parent")) return {};
  kiv::instance_ref_t parent = instance->get_instance("parent");
  return parent && parent->is_valid() ? parent : kiv::instance_ref_t();
}

}  // namespace

bool is_mobile_display_link_led(const kiv::instance_ref_t& instance) {
  if (!has_text(instance, "station", "led") || !has_text(instance, "ruid", "link")) return false;
  const kiv::instance_ref_t device = parent_of(parent_of(instance));
  return has_text(device, "dtid", "oxcman mobile_display");
}

control_info_t* bind_control_instance(const kiv::instance_ref_t& instance) {
  if (!instance || !instance->is_valid()) return nullptr;
  const std::string pruid = make_pruid(instance->get_int("device_id"), instance->get_string("ruid"));
  control_info_manager_t& table = control_info_manager();
  control_info_t* record = table.lookup(pruid);
  std::int32_t index = 0;
  if (record) {
    index = record->index;
    if (instance->is_kind_of("ctl_oxcman_control_spec")) {
      const kiv::instance_ref_t parent = parent_of(instance);
      if (!parent) {
        // One damaged spec must not fail a whole connect: it keeps its own record.
        console_line("control spec without parent: " + pruid);
      } else if (control_info_t* parent_record = bind_control_instance(parent)) {
        add_spec(*parent_record, record);
      }
    }
    if ((instance->has_member("linking_active") && instance->get_bool("linking_active")) ||
        is_mobile_display_link_led(instance))
      record->linked = true;
  } else {
    console_line("bogus control: " + pruid);
  }
  control_info_t* before = table.get(instance->get_int("plugin_data"));
  instance->set_int("plugin_data", index);
  // Only an instance in the document is kept: one outside it takes no values, and a control's
  // creation handler binds it again once it is in.
  if (instance->is_inserted()) keep_bound(record, before, instance);
  return record;
}

void unbind_control_instances(kiv::context_if& context) {
  control_info_manager_t& table = control_info_manager();
  for (std::int32_t index = 1; control_info_t* record = table.get(index); ++index) record->bound.clear();
  for (const char* cls : {"ctl_oxcman_control", "ctl_oxcman_control_spec"})
    for (const kiv::instance_ref_t& instance : context.find_all(cls))
      if (instance && instance->is_valid() && instance->get_int("plugin_data") != 0) instance->set_int("plugin_data", 0);
}

}  // namespace oxcman
