/*
 * Checks how control and spec instances are tied to their records by bind_control_instance, and
 * how the plug-in's event handlers reach that binding. The fixture fills the shared record table
 * with three records; the tests make instances whose device and ruid spell a record's pruid, and a
 * successful tie shows as the record's index in plugin_data. The handlers are called by name and
 * depend on plugin_state().link_up, so the fixture's destructor resets both that state and the
 * table for the next test.
 */
#include "host_fixture.h"

#include "oxcman/binding.h"
#include "oxcman/plugin_state.h"

namespace {

using namespace oxcman;

class binding_test : public oxcman_test::host_fixture {
protected:
  binding_test() {
    // Index 0 is never given to a record, so the three records below get 1, 2 and 3.
    control_info_manager().reset(8);
    gain = control_info_manager().create(make_pruid(7, "gain"));
    low = control_info_manager().create(make_pruid(7, "low"));
    link = control_info_manager().create(make_pruid(9, "link"));
  }
  ~binding_test() override {
    control_info_manager().clear();
    plugin_state() = plugin_state_t();
  }

  control_info_t *gain, *low, *link;
};

TEST_F(binding_test, controls_bind_by_pruid_and_unknown_ones_to_nothing) {
  kiv::instance_ref_t control = make("ctl_oxcman_control", 7, "gain");
  kiv::instance_ref_t bogus = make("ctl_oxcman_control", 7, "Gain");
  oxcman_test::console_capture_t console;
  EXPECT_EQ(bind_control_instance(control), gain);
  EXPECT_EQ(control->get_int("plugin_data"), gain->index);
  // The stale 5 is planted so that the 0 below proves a failed lookup overwrites an old index; 0
  // names no record.
  bogus->set_int("plugin_data", 5);
  EXPECT_EQ(bind_control_instance(bogus), nullptr);
  EXPECT_EQ(bogus->get_int("plugin_data"), 0);
  EXPECT_EQ(console.text(), "bogus control: //devices/7/controls/Gain\n");
  EXPECT_FALSE(gain->linked);
}

TEST_F(binding_test, specs_bind_their_parent_and_join_its_specs) {
  kiv::instance_ref_t control = make("ctl_oxcman_control", 7, "gain");
  kiv::instance_ref_t spec = make("ctl_oxcman_control_spec", 7, "low");
  spec->set_instance("parent", control);
  // Only the spec is bound here, yet its parent gets an index too: binding a spec also binds the
  // parent control and enters the spec's record in the parent's first free slot.
  EXPECT_EQ(bind_control_instance(spec), low);
  EXPECT_EQ(spec->get_int("plugin_data"), low->index);
  EXPECT_EQ(control->get_int("plugin_data"), gain->index);
  EXPECT_EQ(gain->specs[0], low);
  EXPECT_EQ(bind_control_instance(spec), low);  // rebinding keeps one slot
  EXPECT_EQ(gain->specs[1], nullptr);

  // A spec without a parent keeps its own record and says so, rather than failing the connect.
  kiv::instance_ref_t orphan = make("ctl_oxcman_control_spec", 7, "low");
  oxcman_test::console_capture_t console;
  EXPECT_EQ(bind_control_instance(orphan), low);
  EXPECT_EQ(orphan->get_int("plugin_data"), low->index);
  EXPECT_EQ(console.text(), "control spec without parent: //devices/7/controls/low\n");
}

TEST_F(binding_test, linked_controls) {
  kiv::instance_ref_t active = make("ctl_oxcman_control", 7, "gain");
  active->set_int("linking_active", 1);
  bind_control_instance(active);
  EXPECT_TRUE(gain->linked);
  active->set_int("linking_active", 0);
  bind_control_instance(active);
  EXPECT_TRUE(gain->linked);  // binding never clears it

  struct case_t {
    const char* dtid;
    const char* station;
    const char* ruid;
    bool led;
  };
  // The first row meets all three conditions; each later row breaks exactly one of them: dtid,
  // station or ruid.
  const case_t cases[] = {
      {"oxcman mobile_display", "led", "link", true},
      {"oxcman tessin", "led", "link", false},
      {"oxcman mobile_display", "knob", "link", false},
      {"oxcman mobile_display", "led", "gain", false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.dtid + std::string(" ") + c.station + " " + c.ruid);
    kiv::instance_ref_t device = make("device");
    device->set_string("dtid", c.dtid);
    kiv::instance_ref_t group = make("object");
    // The device is the control's grandparent, so its dtid is found only by going up past the
    // object in between.
    group->set_instance("parent", device);
    kiv::instance_ref_t led = make("ctl_oxcman_control", 9, c.ruid);
    led->set_string("station", c.station);
    led->set_instance("parent", group);
    EXPECT_EQ(is_mobile_display_link_led(led), c.led);
  }
  kiv::instance_ref_t loose = make("ctl_oxcman_control", 9, "link");
  loose->set_string("station", "led");
  EXPECT_FALSE(is_mobile_display_link_led(loose));  // no parents
}

TEST_F(binding_test, handlers_bind_only_while_the_link_is_up_and_leave_the_result_alone) {
  kiv::instance_ref_t control = make("ctl_oxcman_control", 7, "gain");
  kiv::instance_ref_t spec = make("ctl_oxcman_control_spec", 7, "low");
  spec->set_instance("parent", control);
  for (const char* name : {"on_create_control", "on_change_device_id", "on_change_ruid"}) {
    SCOPED_TRACE(name);
    // Binding writes a record's index or 0, so a surviving -1 shows that the handler did not bind
    // at all.
    control->set_int("plugin_data", -1);
    plugin_state().link_up = false;
    fun::event_t down;
    down.set_instance(control);
    call(name, down);
    EXPECT_EQ(control->get_int("plugin_data"), -1);
    plugin_state().link_up = true;
    fun::event_t up;
    up.set_instance(control);
    up.result = false;
    call(name, up);
    EXPECT_EQ(control->get_int("plugin_data"), gain->index);
    EXPECT_FALSE(up.result);
  }

  fun::event_t change;
  change.set_instance(spec);
  // link_up is still true from the last pass of the loop above. The event carries the spec, but
  // the redraw mark lands on its parent control.
  call("on_spec_change", change);
  EXPECT_EQ(control->get_int("redraw"), 1);
  plugin_state().link_up = false;
  control->set_int("redraw", 0);
  call("on_spec_change", change);
  EXPECT_EQ(control->get_int("redraw"), 0);

  // These events carry no instance; the result is preset to false so that a handler writing true
  // would show.
  for (const char* name : {"on_destroy_control", "startup"}) {
    fun::event_t e;
    e.result = false;
    call(name, e);
    EXPECT_FALSE(e.result);
  }
}

}  // namespace
