// Connect, control traffic and disconnect against the simulator over loopback.
#include "link_fixture.h"

#include "fake_host/drawing.h"
#include "oxcman/control_info.h"
#include "plat/window.h"
#include "sim/numeric_hosts.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace oxcman;
using oxcman_test::console_capture_t;
using oxcman_test::link_fixture;
using oxcman_test::pruid;
namespace cs = connection_status;

class link_test : public link_fixture {};

TEST_F(link_test, values_flow_both_ways_and_the_echo_is_the_servers_reply) {
  start_server(control_lines(3));
  write_project(3);
  kiv::instance_ref_t c0 = control(0), c2 = control(2), stray = control(7);
  ASSERT_TRUE(connect());
  EXPECT_TRUE(plugin_state().link_up);
  EXPECT_EQ(stray->get_int("plugin_data"), 0);
  ASSERT_TRUE(connected());

  // The first values arrive with the add; the timer writes them and marks the controls.
  ASSERT_TRUE(eventually([&] { return c2->get_string("ctl_str") == "t2"; }));
  EXPECT_FLOAT_EQ(c2->get_double("ctl_pos"), 0.002f);
  EXPECT_EQ(c2->get_int("redraw"), 1);

  // Hardware moves a value.
  sim()->value_move(pruid(0).c_str(), 0.75f, "moved");
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "moved"; }));
  EXPECT_FLOAT_EQ(c0->get_double("ctl_pos"), 0.75f);

  // A position sent: the document shows the server's reply, text included (never an older
  // queued text, of which there is none here).
  c0->set_double("ctl_pos_next", 0.5);
  handler("on_change_value", c0);
  ASSERT_TRUE(eventually([&] { return std::fabs(c0->get_double("ctl_pos") - 0.5) < 1e-6; }));
  EXPECT_EQ(c0->get_string("ctl_str"), "moved");
  EXPECT_EQ(sim()->calls("control_position_setget"), 1u);

  // A text sent.
  c2->set_string("ctl_str_next", "typed");
  handler("on_change_text", c2);
  ASSERT_TRUE(eventually([&] { return c2->get_string("ctl_str") == "typed"; }));
  EXPECT_EQ(sim()->calls("control_string_setget"), 1u);

  // A non-finite position goes nowhere.
  const std::uint32_t sets = sim()->calls("control_position_setget");
  console_capture_t console;
  c0->set_double("ctl_pos_next", std::numeric_limits<double>::infinity());
  handler("on_change_value", c0);
  EXPECT_EQ(console.text(), "on_change_value: " + pruid(0) + ": non-finite position dropped\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(sim()->calls("control_position_setget"), sets);
}

// A delivery reaches the controls bound to the value's control: one made while the link is up,
// and one whose address changed (from then on, and no longer the old address's values); not a
// control removed from the document, until an undo brings it back; and a control freed since is
// passed over.
TEST_F(link_test, values_reach_the_controls_bound_while_linked_and_none_removed) {
  start_server(control_lines(3));
  write_project(3);
  odb3::context_t& db = host.context();
  kiv::instance_ref_t c0 = control(0);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(eventually([&] { return c0->get_string("ctl_str") == "t0"; }));
  // The server moves control n, and a tick delivers it.
  const auto moved = [&](int n, const char* text) {
    sim()->value_move(pruid(n).c_str(), 0.5f, text);
    control_info_t* record = control_info_manager().lookup(pruid(n));
    return eventually([&] {
      ox::pproc::named_critical_section_t::lock_t lock(control_lock(*record));
      return record->delivery_state == 1 && record->received_text == text;
    });
  };

  kiv::instance_ref_t c1 = control(1);  // made while linked, bound as the host's creation handler does
  handler("on_create_control", c1);
  ASSERT_TRUE(moved(1, "made"));
  EXPECT_EQ(c1->get_string("ctl_str"), "made");

  c0->set_string("ruid", "c2");  // its address changed
  handler("on_change_ruid", c0);
  ASSERT_TRUE(moved(0, "old address"));
  EXPECT_EQ(c0->get_string("ctl_str"), "t0");
  ASSERT_TRUE(moved(2, "new address"));
  EXPECT_EQ(c0->get_string("ctl_str"), "new address");

  db.begin_operation("delete");
  c1->remove();
  db.commit_operation();
  ASSERT_TRUE(moved(1, "while removed"));
  EXPECT_EQ(c1->get_string("ctl_str"), "made");
  db.undo();
  ASSERT_TRUE(moved(1, "back"));
  EXPECT_EQ(c1->get_string("ctl_str"), "back");

  db.begin_operation("delete");
  c1->remove();
  db.commit_operation();
  db.flush_undo();  // frees it
  ASSERT_FALSE(c1->is_valid());
  console_capture_t console;
  ASSERT_TRUE(moved(1, "freed"));
  EXPECT_EQ(console.text(), "");
}

TEST_F(link_test, disconnect_stops_everything) {
  start_server(control_lines(2));
  write_project(2);
  kiv::instance_ref_t c0 = control(0);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connected());
  ASSERT_TRUE(eventually([&] { return sim()->live_objects() == 2; }));  // manager and group
  host.clear_commands();
  fun::event_t event;
  call("disconnect", event);
  EXPECT_FALSE(plugin_state().link_up);
  EXPECT_FALSE(plugin_state().connected_by_command);
  EXPECT_TRUE(link_state().threads.empty());
  EXPECT_FALSE(link_state().timer_id);
  EXPECT_EQ(control_info_manager().used(), 0);
  ASSERT_FALSE(host.commands().empty());
  EXPECT_EQ(host.commands().back().name, "repaint");
  // The thread destroyed what it made (in the background, were it slower than the stop's grace).
  EXPECT_TRUE(until([&] { return sim()->live_objects() == 0; }));
}

// Connect says at once that a connection is being made: the cell written by the connect itself
// counts the target, whether or not its thread has run a step yet. Here the threads wait at their
// first step (the records' locks) until the cell has been written, and nothing answers on the
// repository's port.
TEST_F(link_test, the_cell_says_a_connection_is_being_made_from_the_connect_on) {
  write_project(1);
  {
    std::vector<std::unique_ptr<ox::pproc::named_critical_section_t::lock_t>> held;
    for (int i = 0; i < control_lock_stripe_count; ++i)
      held.push_back(std::make_unique<ox::pproc::named_critical_section_t::lock_t>(control_lock_stripes()[i]));
    ASSERT_TRUE(connect());
    const std::string summary = "1 errored";  // a target still looking for its manager
    EXPECT_EQ(host.status_texts().back(), "*connection_status*" + summary + "*" + icon_error + "*" + summary);
    EXPECT_EQ(state_of(), cs::discovering);
  }
  // Let go, it goes on looking while nothing answers, and says so.
  handler("on_status_timer");
  EXPECT_EQ(state_of(), cs::discovering);
  ASSERT_NE(status_display().window, nullptr);
  EXPECT_TRUE(IsWindowVisible(status_display().window->hwnd()));
}

}  // namespace
