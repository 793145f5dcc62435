// Binding document control instances to their records: the record's index goes into the
// instance's plugin_data, so that later handlers find it without searching.
#pragma once

#include "kiv/kiv.h"
#include "oxcman/control_info.h"

namespace oxcman {

// Binds a "ctl_oxcman_control" or "ctl_oxcman_control_spec" instance (a spec binds its parent
// first and joins its parent's specs). An unknown pruid binds to nothing (plugin_data 0) with
// the console line "bogus control: <pruid>". Returns the record or null.
control_info_t* bind_control_instance(const kiv::instance_ref_t& instance);

// Sets plugin_data back to 0 on every bound instance of the document, once the table is cleared:
// a control then shows what the document holds, no longer what the server reported.
void unbind_control_instances(kiv::context_if& context);

// The link LED of a mobile display: station "led", ruid "link", and the parent's parent a device
// with dtid "oxcman mobile_display".
bool is_mobile_display_link_led(const kiv::instance_ref_t& instance);

}  // namespace oxcman
