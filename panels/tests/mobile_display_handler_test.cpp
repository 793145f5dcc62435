// The mobile-display handlers on real viewers: variants and their regions, the fixed deferral,
// messages with move coalescing, reset and stop, the link indicator, and the mends (only a whole
// handler joins the set, a pass is bounded and gives one attach).
#include "handler_fixture.h"

#include "ox/exception.h"

#include <algorithm>

namespace panels_test {
namespace {

// Tests the mobile-display handler within one process, where ring_writer_t writes the display's
// messages and buffer_probe_t reads the images sent to it. Focusing a viewer on a page of device 5
// makes the handler; idle() then takes messages from the ring and sends images that were deferred.
// A repaint sends at once when 100 ms have passed since the last send, and otherwise waits for a
// later pass. The tests move the clock themselves, and those that count images start from
// attached(), which gets the first deferred image out of the way.
class mobile_handler_test : public handler_fixture_t {
protected:
  // An "iPhone - Portrait" display 5 with pages 0 and 1, the indicator of page 1 and the link.
  mobile_handler_test() {
    display = add_device("oxcman mobile_display", 5, 2, "iPhone - Portrait");
    indicator1 = control(display, "page_indicator_1");
    link = control(display, "link");
  }

  // The first call for a device makes its handler, with the shared regions and console lines that
  // go with it, and throws when that fails.
  MobileDisplay_Handler_t* handler() { return GetMobileDisplayHandlers().GetHandler(display.device); }
  // Focused, and its first image sent (the handler was made less than 100 ms before).
  doc::viewer_t* attached() {
    doc::viewer_t* v = open(display.pages[1]);
    focus(v);
    kit.advance_clock(100);
    idle();
    return v;
  }
  // A difference of sequence numbers, so two sends between looks count as 2 although the probe
  // sees just the latest image.
  int sent(buffer_probe_t& probe, std::int32_t since) const { return probe.w() ? probe.sequence() - since : 0; }

  device_t display;
  odb3::instance_t *indicator1, *link;
};

TEST_F(mobile_handler_test, the_device_type_chooses_the_screen_and_its_region) {
  // The handler is made inside the captured step. The ring comes before the image region, so a
  // failing image writer leaves a handler that already had its ring.
  std::vector<std::string> lines = console_lines([&] { handler(); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Ring region " + mobile_base(5, "Touch") + "_sharedRegion did not exist, has been created",
                       "MobileDisplay_Handler g_repaint_deferral_strategy is 3",
                       "MobileDisplay_Handler repaint_deferral_timeout_secs is 0.1",
                       "Shared region " + mobile_base(5) + "_shared_region did not exist, has been created",
                       "Event " + mobile_base(5) + "_event did not exist, has been created"}));
  EXPECT_EQ(handler()->screen().width, 320);
  EXPECT_EQ(handler()->screen().height, 480);
  // The bounds are inclusive: 320 x 480 pixels end at 319 and 479.
  EXPECT_EQ(GetMobileDisplayHandlers().PageBounds(display.device), (doc::rectd_t{0, 0, 319, 479}));
  // Three slots of 460800 image bytes plus 24, and 8 bytes of indices. This size opens and one
  // byte more throws, so the region has the portrait size exactly.
  NewOrExistingSharedMemoryRegion_t region(mobile_base(5) + "_shared_region", 1382480);
  EXPECT_FALSE(region.created());
  EXPECT_THROW(NewOrExistingSharedMemoryRegion_t(mobile_base(5) + "_shared_region", 1382481), ox::exception_t);
}

TEST_F(mobile_handler_test, an_unknown_type_makes_no_handler_and_the_next_call_tries_again) {
  device_t odd = add_device("oxcman mobile_display", 6, 1, "Watch");
  try {
    GetMobileDisplayHandlers().GetHandler(odd.device);
    FAIL() << "no throw";
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "Failed to create handler for mobile display device");
  }
  doc::viewer_t* v = open(odd.pages[0]);
  // Through focus the same failure ends as a console line and no exception reaches the caller.
  EXPECT_EQ(console_lines([&] { focus(v); }),
            std::vector<std::string>{"Mobile display: Failed to create handler for mobile display device"});
  {
    op_t op(db);
    // The screen type is the value of the argument whose parent is the device, so the edit below
    // turns the unknown type into a known one.
    for (odb3::instance_t* a : db.find_all("device_argument"))
      if (a->get_instance("parent") == odd.device) a->set("value", odb3::value_t("iPad - Landscape"));
  }
  // Works only if the earlier failures were not remembered for the device.
  EXPECT_EQ(GetMobileDisplayHandlers().GetHandler(odd.device)->screen().width, 1024);
}

TEST_F(mobile_handler_test, a_handler_whose_writer_fails_leaves_nothing_behind) {
  {
    // Takes the image region's name with 64 bytes, far too few for the writer. It goes at the end
    // of the block, so the name is free for the second attempt.
    NewOrExistingSharedMemoryRegion_t squatter(mobile_base(5) + "_shared_region", 64);
    EXPECT_THROW(handler(), ox::exception_t);
  }
  // A half-made handler left in the set would be visited by this pass.
  idle();  // walks no remains
  EXPECT_EQ(handler()->device_id(), 5);
}

TEST_F(mobile_handler_test, attaching_lights_the_indicator_finds_the_link_once_and_sends) {
  doc::viewer_t* v = open(display.pages[1]);
  const auto lines = console_lines([&] { focus(v); });
  EXPECT_EQ(lines.back(), "Found link, value is  / 0");
  EXPECT_TRUE(v->mobile_page());
  EXPECT_TRUE(indicator1->get_bool("ctl_pos_next"));
  EXPECT_EQ(v->link_indicator, link);
  EXPECT_EQ(handler()->deferred_count(), 1);  // the handler is new: within 100 ms of its start
  kit.advance_clock(100);
  idle();
  buffer_probe_t probe(mobile_base(5), 460800);
  EXPECT_EQ(probe.page_index(), 1);
  doc::viewer_t* unlit = open(display.pages[0]);
  // The fixture makes an indicator for page 1 only. Page 0 therefore finds the link but does not
  // become a mobile page.
  EXPECT_EQ(console_lines([&] { focus(unlit); }).size(), 1u);  // "Found link" for this viewer, no image
  EXPECT_FALSE(unlit->mobile_page());
}

TEST_F(mobile_handler_test, a_repaint_within_100_ms_of_a_send_goes_out_from_the_first_pass_after_them) {
  doc::viewer_t* v = attached();
  MobileDisplay_Handler_t* h = handler();
  buffer_probe_t probe(mobile_base(5), 460800);
  const std::int32_t before = probe.sequence();
  // attached() has just sent an image, so this repaint comes 30 ms after it and has to wait.
  kit.advance_clock(30);
  v->invalidate_all();
  EXPECT_EQ(h->deferred_count(), 1);
  idle();
  EXPECT_EQ(sent(probe, before), 0);
  // 30 + 70 = 100 ms since that send, the first moment at which the deferred image may go.
  kit.advance_clock(70);
  idle();
  EXPECT_EQ(sent(probe, before), 1);
  EXPECT_EQ(h->deferred_count(), 0);
  kit.advance_clock(100);
  v->invalidate_all();  // 100 ms on: at once
  // No idle() ran since the repaint, so the image went out from the repaint itself.
  EXPECT_EQ(sent(probe, before), 2);
}

TEST_F(mobile_handler_test, while_gesturing_is_refused_repaints_are_dropped_but_messages_and_deferred_images_go) {
  doc::viewer_t* v = attached();
  MobileDisplay_Handler_t* h = handler();
  buffer_probe_t probe(mobile_base(5), 460800);
  const std::int32_t before = probe.sequence();
  // Comes 0 ms after the send in attached(), and while gesturing is still allowed, so it is kept
  // for later.
  v->invalidate_all();  // deferred
  set_gesturing(false);
  v->invalidate_all();  // dropped
  EXPECT_EQ(h->deferred_count(), 1);
  ring_writer_t ring(mobile_base(5, "Touch"), 16);
  ring.write(MobileDisplayMessageInfo_t{2, 7, 8, 0});
  kit.advance_clock(100);
  log().clear();
  idle();
  // One image, the one deferred before the refusal; the dropped repaint adds none.
  EXPECT_EQ(sent(probe, before), 1);
  EXPECT_EQ(log(), std::vector<std::string>{"down 7,8"});
}

// Messages waiting together, and what the tool sees of them.
struct messages_case_t {
  const char* name;
  std::vector<MobileDisplayMessageInfo_t> messages;
  std::vector<std::string> seen;
};

class mobile_messages_test : public mobile_handler_test, public ::testing::WithParamInterface<messages_case_t> {};

TEST_P(mobile_messages_test, reach_the_viewer) {
  doc::viewer_t* v = attached();
  set(link, "ctl_pos", odb3::value_t(1.0));  // the display has the page: local input is refused, the display's passes
  ring_writer_t ring(mobile_base(5, "Touch"), 16);
  // All messages are in the ring before the single idle(), because only moves that wait together
  // are merged.
  for (const auto& m : GetParam().messages) ASSERT_TRUE(ring.write(m));
  log().clear();
  idle();
  EXPECT_EQ(log(), GetParam().seen);
  // Must be back at 0 after the pass, also when a message had an unknown type.
  EXPECT_EQ(v->device_input, 0);
}

// Types 2, 3 and 4 are press, release and move. Moves in a row shrink to the last one: 10, 20 and
// 30 give one move to 30,30 before the release. A press between moves keeps them apart. In the
// third case 0,0 already counts as the last place, so that move vanishes, while 1,0 after the
// press at 1,1 is new. Clamping turns -50 into 0 and 99999 into 479, the last row, and type 9
// reaches nobody.
INSTANTIATE_TEST_SUITE_P(
    cases, mobile_messages_test,
    ::testing::Values(
        messages_case_t{"three_moves_and_a_release", {{4, 10, 10, 0}, {4, 20, 20, 0}, {4, 30, 30, 0}, {3, 30, 30, 0}},
                        {"move 30,30", "up 30,30"}},
        messages_case_t{"move_and_press", {{4, 10, 10, 0}, {2, 12, 12, 0}}, {"move 10,10", "down 12,12"}},
        messages_case_t{"a_move_to_the_last_place_is_dropped", {{4, 0, 0, 0}, {2, 1, 1, 0}, {4, 1, 0, 0}}, {"down 1,1", "move 1,0"}},
        messages_case_t{"clamped_to_the_screen", {{2, -50, 99999, 0}, {9, 1, 1, 0}}, {"down 0,479"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(mobile_handler_test, a_stop_switches_the_link_off_cancels_the_tool_and_repaints) {
  doc::viewer_t* v = attached();
  set(link, "ctl_pos", odb3::value_t(1.0));
  set(link, "ctl_str", odb3::value_t("true"));
  ring_writer_t ring(mobile_base(5, "Touch"), 16);
  // Type 7 is the stop; its coordinates play no part.
  ring.write(MobileDisplayMessageInfo_t{7, 0, 0, 0});
  log().clear();
  const auto lines = console_lines([&] { idle(); });
  EXPECT_NE(std::find(lines.begin(), lines.end(), "STOPPED - SETTING LINK ACTIVE TO FALSE"), lines.end());
  EXPECT_EQ(link->get_string("ctl_str"), "false");
  // Position and text both hold the link's state, so a stop has to reset the two together.
  EXPECT_EQ(link->get_double("ctl_pos"), 0.0);
  EXPECT_FALSE(v->is_link_active());
  EXPECT_EQ(log(), std::vector<std::string>{"leave"});
}

TEST_F(mobile_handler_test, resets_and_refreshes_of_one_pass_give_one_attach_and_one_image) {
  attached();
  buffer_probe_t probe(mobile_base(5), 460800);
  // Well past the 100 ms, so the image is not deferred and can be counted after a single pass.
  kit.advance_clock(200);
  const std::int32_t before = probe.sequence();
  ring_writer_t ring(mobile_base(5, "Touch"), 16);
  for (std::int32_t type : {1, 5, 6, 1, 5, 6, 7, 7}) ring.write(MobileDisplayMessageInfo_t{type, 0, 0, 0});
  log().clear();
  const auto lines = console_lines([&] { idle(); });
  // Eight messages, several of which ask for a repaint, are gathered into one image for the pass.
  EXPECT_EQ(sent(probe, before), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "STOPPED - SETTING LINK ACTIVE TO FALSE"), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"leave", "leave"}));  // the reset, then the stop
}

TEST_F(mobile_handler_test, a_pass_takes_only_the_messages_waiting_when_it_began) {
  attached();
  ring_writer_t ring(mobile_base(5, "Touch"), 16);
  int x = 0;
  // Each handled press writes another, so a pass that ran until the ring was empty would never
  // end. The remainder by 300 keeps x inside the 320 pixels.
  recording_tool_t::on_record = [&] { ring.write(MobileDisplayMessageInfo_t{2, ++x % 300, 1, 0}); };
  for (int k = 0; k < 3; ++k) ring.write(MobileDisplayMessageInfo_t{2, 1, 1, 0});
  log().clear();
  idle();
  // The three that waited at the start; those written meanwhile stay in the ring for the next
  // pass.
  EXPECT_EQ(log().size(), 3u);
  // The callback is static and refers to this test's ring and x, so it must be cleared before they
  // go out of scope.
  recording_tool_t::on_record = nullptr;
}

TEST_F(mobile_handler_test, a_dying_viewer_takes_its_last_touch_along) {
  doc::viewer_t* v = attached();
  ring_writer_t ring(mobile_base(5, "Touch"), 16);
  ring.write(MobileDisplayMessageInfo_t{4, 40, 40, 0});
  idle();
  MobileDisplay_Handler_t* h = handler();
  EXPECT_TRUE(h->has_last_touch(v));
  close(v);
  EXPECT_EQ(h->viewer(), nullptr);
  // The last touch is kept per viewer. Left behind, it could be taken for the touch of a later
  // viewer at the same address.
  EXPECT_FALSE(h->has_last_touch(v));
}

TEST_F(mobile_handler_test, the_image_is_bottom_up_red_green_blue) {
  doc::viewer_t* v = attached();
  box(display.pages[1], 0, 0, 10, 10);  // the probe's box: red (COLORREF 0x0000FF) at the top left
  // More than 100 ms since the last send, so the repaint below sends at once and the probe needs
  // no idle().
  kit.advance_clock(200);
  v->invalidate_all();
  buffer_probe_t probe(mobile_base(5), 460800);
  const unsigned char* image = probe.image();
  const unsigned char* top_left = image + static_cast<std::size_t>(479) * 320 * 3 + 3 * 3;  // (3, 3)
  // Full red in the first byte and none in the third tells red, green, blue from the reverse
  // order, which a pure red box makes visible.
  EXPECT_EQ(top_left[0], 0xFF);
  EXPECT_EQ(top_left[1], 0x00);
  EXPECT_EQ(top_left[2], 0x00);
  // The first stored row is the bottom of the screen, so x 300 is at byte 900, far from the box in
  // the opposite corner.
  const unsigned char* bottom_right = image + 300 * 3;  // (300, 479): the page colour
  EXPECT_NE(bottom_right[0], 0xFF);
}

}  // namespace
}  // namespace panels_test
