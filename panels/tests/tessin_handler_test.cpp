// The touch-panel handler on real viewers: attaching and the indicators, the repaint strategies
// and idle-handler mode, touches from the ring (also when nothing else wakes the loop), and the mends (dispatches reach every panel, a
// dying viewer is never kept, a pass is bounded, bad preferences and a small buffer).
#include "handler_fixture.h"

#include "ox/exception.h"

#include "app/settings.h"
#include "panels/panel_services.h"
#include "plat/kernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace panels_test {
namespace {

class tessin_handler_test : public handler_fixture_t {
protected:
  // A panel device 7 with pages 0 and 1, an indicator for each page and one of another device.
  tessin_handler_test() {
    panel = add_device("oxcman tessin", 7);
    indicator0 = control(panel, "page_indicator_0");
    indicator1 = control(panel, "page_indicator_1");
    other = add_device("oxcman tessin", 8, 1);
    other_indicator = control(other, "page_indicator_1");
  }

  Tessin_Handler_t* handler(const device_t& d = {}) { return GetTessinHandlers().GetHandler(d.device ? d.device : panel.device); }
  // A focused viewer of page 1 of the panel, attached and sent once.
  doc::viewer_t* attached(int page = 1) {
    doc::viewer_t* v = open(panel.pages[page]);
    focus(v);
    idle();
    return v;
  }
  // Images published so far, told by the sequence of the last one.
  int sent(buffer_probe_t& probe, std::int32_t since) const { return probe.w() ? probe.sequence() - since : 0; }

  device_t panel, other;
  odb3::instance_t *indicator0, *indicator1, *other_indicator;
};

TEST_F(tessin_handler_test, focus_lights_the_page_indicator_and_an_idle_pass_sends_the_page) {
  doc::viewer_t* v = open(panel.pages[1]);
  ASSERT_TRUE(v->tessin_page());
  focus(v);
  Tessin_Handler_t* h = handler();
  EXPECT_EQ(h->viewer(), v);
  EXPECT_TRUE(v->tessin_page());
  EXPECT_FALSE(indicator0->get_bool("ctl_pos_next"));
  EXPECT_TRUE(indicator1->get_bool("ctl_pos_next"));
  EXPECT_FALSE(other_indicator->get_bool("ctl_pos_next"));  // another device's indicator
  EXPECT_TRUE(h->full_pending());
  buffer_probe_t probe(tessin_base(7), tessin_image_bytes);
  const std::int32_t w = probe.w();
  idle();
  EXPECT_NE(probe.w(), w);
  EXPECT_EQ(probe.page_index(), 1);
  EXPECT_FALSE(h->full_pending());
}

// A page focused inside the user's operation (a double click that opened it): its indicators are
// lit, but the operation takes no part of that, and an empty one leaves no undo step.
TEST_F(tessin_handler_test, indicators_lit_inside_a_user_operation_are_no_part_of_it) {
  const std::int32_t steps = db.get_undo_count();
  db.begin_operation("double click");
  doc::viewer_t* v = open(panel.pages[1]);
  focus(v);
  db.commit_operation();
  EXPECT_EQ(handler()->viewer(), v);
  EXPECT_TRUE(indicator1->get_bool("ctl_pos_next"));
  EXPECT_EQ(db.get_undo_count(), steps);
}

TEST_F(tessin_handler_test, changes_of_one_operation_give_one_image_at_the_next_pass_and_none_while_gesturing) {
  odb3::instance_t* boxes[3] = {box(panel.pages[1], 10, 10, 30, 30), box(panel.pages[1], 50, 50, 70, 70),
                                box(panel.pages[1], 100, 10, 120, 30)};
  attached();
  buffer_probe_t probe(tessin_base(7), tessin_image_bytes);
  const std::int32_t before = probe.sequence();
  {
    op_t op(db);
    for (odb3::instance_t* b : boxes) recolor(b);
  }
  EXPECT_EQ(sent(probe, before), 0);
  idle();
  EXPECT_EQ(sent(probe, before), 1);
  idle();
  EXPECT_EQ(sent(probe, before), 1);

  set_gesturing(false);
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  ring.write(TessinTouchEventInfo_t{2, 5, 5});
  {
    op_t op(db);
    recolor(boxes[0]);
  }
  log().clear();
  idle();
  EXPECT_EQ(sent(probe, before), 1);
  EXPECT_EQ(ring.waiting(), 0);  // discarded
  EXPECT_TRUE(log().empty());
  set_gesturing(true);
  idle();  // the change waited in the dirty rectangle
  EXPECT_EQ(sent(probe, before), 2);
}

TEST_F(tessin_handler_test, idle_mode_merges_rectangles_and_a_whole_page_request_goes_first) {
  doc::viewer_t* v = attached();
  Tessin_Handler_t* h = handler();
  doc::viewer_t* stranger = open(panel.pages[0]);
  const doc::rectd_t a{10, 10, 20, 20}, b{100, 100, 110, 120};
  h->OnInvalidate(v, &a);
  h->OnInvalidate(v, &b);
  h->OnInvalidate(stranger, &a);  // only the attached viewer counts
  EXPECT_EQ(h->dirty_rect(), (doc::rectd_t{10, 10, 110, 120}));
  h->OnInvalidate(v, nullptr);
  h->FlushDirtyRect();
  EXPECT_FALSE(h->full_pending());
  EXPECT_FALSE(h->dirty_empty());  // the rectangle waits for the next pass
  h->FlushDirtyRect();
  EXPECT_TRUE(h->dirty_empty());
}

// Outside idle-handler mode: n changes in one operation, `delay` ms after the last image.
struct strategy_case_t {
  const char* strategy;
  int delay_ms;
  int changes;
  int images;
};

class tessin_strategy_test : public tessin_handler_test, public ::testing::WithParamInterface<strategy_case_t> {};

TEST_P(tessin_strategy_test, sends_as_the_strategy_says) {
  const strategy_case_t c = GetParam();
  set_pref("tessin_send_dirty_rect_updates_in_idle_handler", "false");
  set_pref("tessin_repaint_deferral_strategy", c.strategy);
  std::vector<odb3::instance_t*> boxes;
  for (int k = 0; k < c.changes; ++k) boxes.push_back(box(panel.pages[1], 10 + 40 * k, 10, 30 + 40 * k, 30));
  attached();  // sends the whole page at once
  buffer_probe_t probe(tessin_base(7), tessin_image_bytes);
  const std::int32_t before = probe.sequence();
  kit.advance_clock(static_cast<std::uint64_t>(c.delay_ms));
  {
    op_t op(db);
    for (odb3::instance_t* b : boxes) recolor(b);
  }
  EXPECT_EQ(sent(probe, before), c.images);
}

INSTANTIATE_TEST_SUITE_P(cases, tessin_strategy_test,
                         ::testing::Values(strategy_case_t{"1", 0, 3, 3},     // each rectangle at once
                                           strategy_case_t{"2", 0, 3, 1},     // one at the end of the dispatch
                                           strategy_case_t{"3", 50, 3, 1},    // within the time-out: deferred
                                           strategy_case_t{"3", 150, 1, 1},   // after it: at once, nothing deferred
                                           strategy_case_t{"3", 150, 3, 2},   // at once, then the rest deferred
                                           strategy_case_t{"9", 0, 3, 0}));  // unknown: dropped

TEST_F(tessin_handler_test, a_whole_page_request_under_strategy_2_is_sent_at_once) {
  set_pref("tessin_send_dirty_rect_updates_in_idle_handler", "false");
  set_pref("tessin_repaint_deferral_strategy", "2");
  doc::viewer_t* v = attached();
  buffer_probe_t probe(tessin_base(7), tessin_image_bytes);
  const std::int32_t before = probe.sequence();
  v->invalidate_all();
  EXPECT_EQ(sent(probe, before), 1);
}

TEST_F(tessin_handler_test, every_panel_hears_the_end_of_a_dispatch) {
  set_pref("tessin_send_dirty_rect_updates_in_idle_handler", "false");
  set_pref("tessin_repaint_deferral_strategy", "2");
  odb3::instance_t* first_box = box(panel.pages[1], 10, 10, 20, 20);
  odb3::instance_t* second_box = box(other.pages[0], 10, 10, 20, 20);
  control(other, "page_indicator_0");
  focus(open(panel.pages[1]));
  focus(open(other.pages[0]));  // constructed last
  buffer_probe_t first(tessin_base(7), tessin_image_bytes), second(tessin_base(8), tessin_image_bytes);
  const std::int32_t w1 = first.w(), w2 = second.w();
  {
    op_t op(db);
    recolor(first_box);
    recolor(second_box);
  }
  EXPECT_NE(first.w(), w1);
  EXPECT_NE(second.w(), w2);
}

TEST_F(tessin_handler_test, a_page_without_indicator_sends_nothing_but_keeps_its_touches) {
  doc::viewer_t* lit = attached(1);
  odb3::instance_t* page2 = nullptr;
  {
    op_t op(db);
    page2 = make("device_contents", panel.device, {{"index", odb3::value_t(2)}});
  }
  doc::viewer_t* v = open(page2);
  idle();  // the new page repainted the lit viewer
  Tessin_Handler_t* h = handler();
  buffer_probe_t probe(tessin_base(7), tessin_image_bytes);
  const std::int32_t before = probe.sequence();
  focus(v);
  EXPECT_EQ(h->viewer(), v);
  EXPECT_FALSE(v->tessin_page());
  EXPECT_TRUE(lit->tessin_page());
  v->invalidate_all();  // no longer forwarded
  idle();
  EXPECT_EQ(sent(probe, before), 0);
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  ring.write(TessinTouchEventInfo_t{2, 5, 6});
  idle();
  EXPECT_EQ(log(), (std::vector<std::string>{"down 5,6"}));
  control(panel, "page_indicator_2");
  ring.write(TessinTouchEventInfo_t{6, 0, 0});  // a refresh tries again
  idle();
  EXPECT_TRUE(v->tessin_page());
  EXPECT_EQ(sent(probe, before), 1);
}

TEST_F(tessin_handler_test, touches_become_mouse_input_and_close_moves_are_dropped) {
  doc::viewer_t* v = attached();
  v->set_view(100, 50, 0.5);  // touches are page points; the viewer gets window points
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  const TessinTouchEventInfo_t records[] = {
      {3, 3, 4},    // 5 from (0, 0), the first reference: passed
      {3, 5, 6},    // under 5 from (3, 4): dropped
      {3, 8, 4},    // 5 from (3, 4): passed
      {2, 9, 9},    // press and release keep the reference
      {4, 9, 9},
      {3, 10, 7},   // under 5 from (8, 4)
      {5, 1, 1},    // unknown kinds are ignored
      {3, 900, 2},  // clamped to x 319 before anything else
  };
  for (const auto& r : records) ASSERT_TRUE(ring.write(r));
  idle();
  EXPECT_EQ(log(), (std::vector<std::string>{"move 3,4", "move 8,4", "down 9,9", "up 9,9", "move 319,2"}));
  EXPECT_TRUE(handler()->has_last_touch(v));
}

// The program's loop with nothing else to do: the panel's timer wakes it, and the idle pass after
// the tick takes the touches.
TEST_F(tessin_handler_test, touches_reach_a_message_loop_with_nothing_else_to_do) {
  attached();
  kit.pump_until_idle();
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  ASSERT_TRUE(ring.write(TessinTouchEventInfo_t{2, 9, 9}));
  ASSERT_TRUE(ring.write(TessinTouchEventInfo_t{4, 9, 9}));
  kit.when_idle([&] { kit.advance_clock(panels::ring_poll_ms); });
  kit.when_idle([] { PostQuitMessage(0); });
  win::run_message_loop();
  EXPECT_EQ(log(), (std::vector<std::string>{"down 9,9", "up 9,9"}));
}

// A project opened over the current one removes and frees every instance while the closed viewers
// of the old one wait to be deleted; a freed device's memory may hold another instance by then.
// The viewer lets go of its handler whatever its device pointer now shows (here another device).
TEST_F(tessin_handler_test, a_viewer_lets_go_of_its_handler_without_reading_its_device) {
  doc::viewer_t* v = attached();
  Tessin_Handler_t* h = handler();
  ASSERT_EQ(h->viewer(), v);
  panels::device_handlers_t seam;
  EXPECT_EQ(console_lines([&] { seam.tessin_detach(other.device, v); }), std::vector<std::string>{});
  EXPECT_EQ(h->viewer(), nullptr);
}

TEST_F(tessin_handler_test, a_pass_takes_only_the_records_waiting_when_it_began) {
  attached();
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  int x = 0;
  recording_tool_t::on_record = [&] { ring.write(TessinTouchEventInfo_t{2, ++x % 300, 1}); };  // a server that never stops
  for (int k = 0; k < 3; ++k) ring.write(TessinTouchEventInfo_t{2, 1, 1});
  idle();
  EXPECT_EQ(log().size(), 3u);
  recording_tool_t::on_record = nullptr;
}

TEST_F(tessin_handler_test, a_flood_of_refreshes_gives_one_attach_and_one_image_a_pass) {
  attached();
  buffer_probe_t probe(tessin_base(7), tessin_image_bytes);
  const std::int32_t before = probe.sequence();
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  while (ring.write(TessinTouchEventInfo_t{6, 0, 0})) {
  }
  EXPECT_EQ(console_lines([&] { idle(); }), std::vector<std::string>{});
  EXPECT_EQ(sent(probe, before), 1);
}

TEST_F(tessin_handler_test, a_dying_viewer_is_let_go_only_by_its_own_handler_slot) {
  doc::viewer_t* lit = attached(1);
  odb3::instance_t* page2 = nullptr;
  {
    op_t op(db);
    page2 = make("device_contents", panel.device, {{"index", odb3::value_t(2)}});
  }
  doc::viewer_t* unlit = open(page2);
  focus(unlit);  // attached, flag cleared
  Tessin_Handler_t* h = handler();
  ring_writer_t ring(tessin_base(7, "Touch"), 12);
  ring.write(TessinTouchEventInfo_t{3, 50, 50});
  idle();
  EXPECT_TRUE(h->has_last_touch(unlit));
  close(lit);  // its flag is still set, but it is not the attached one
  EXPECT_EQ(h->viewer(), unlit);
  close(unlit);  // flag clear, and still detached
  EXPECT_EQ(h->viewer(), nullptr);
  EXPECT_FALSE(h->has_last_touch(unlit));
  ring.write(TessinTouchEventInfo_t{2, 5, 5});
  idle();  // nothing left to touch
}

TEST_F(tessin_handler_test, a_small_buffer_throws_the_exception_itself) {
  doc::viewer_t* v = attached();
  std::vector<unsigned char> small(100);
  try {
    handler()->DoCaptureScreen(v, small.data(), static_cast<int>(small.size()), nullptr);
    FAIL() << "no throw";
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "DoCaptureScreen : image buffer too small");
  }
}

TEST_F(tessin_handler_test, a_preference_that_is_not_an_integer_gives_its_default) {
  set_pref("tessin_repaint_deferral_strategy", "2x");
  set_pref("tessin_repaint_deferral_strategy_timeout_ms", "250");
  const auto lines = console_lines([&] { handler(); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Shared region " + tessin_base(7) + "_shared_region did not exist, has been created",
                                             "Event " + tessin_base(7) + "_event did not exist, has been created",
                                             "Ring region " + tessin_base(7, "Touch") + "_sharedRegion did not exist, has been created",
                                             "Preference tessin_repaint_deferral_strategy is not a decimal integer ('2x'); using 1"}))
      << "the handler is made all the same";
  EXPECT_EQ(tessin_settings().strategy, 1);
  EXPECT_DOUBLE_EQ(tessin_settings().timeout_seconds, 0.25);
}

TEST_F(tessin_handler_test, the_seam_turns_a_failing_handler_into_one_console_line_and_tries_again) {
  {
    // A region of the image buffer's name that is too small: the writer cannot open it.
    NewOrExistingSharedMemoryRegion_t squatter(tessin_base(7) + "_shared_region", 64);
    const auto lines = console_lines([&] { focus(open(panel.pages[1])); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Touch panel: MapViewOfFile failed", 0), 0u) << lines[0];
  }
  doc::viewer_t* v = open(panel.pages[0]);
  focus(v);
  EXPECT_EQ(handler()->viewer(), v);
}

}  // namespace
}  // namespace panels_test

namespace panels_test {
namespace {

class panel_services_test : public handler_fixture_t {};

TEST_F(panel_services_test, a_gesturing_function_that_cannot_be_resolved_counts_as_true_and_is_reported_once) {
  panels::gesturing_query_t query("@DLL:base.dll:no_such_function");
  std::vector<std::string> lines = console_lines([&] {
    EXPECT_TRUE(query.ask());
    EXPECT_TRUE(query.ask());
  });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "@DLL:base.dll:no_such_function cannot be resolved; page images are sent without it");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
  panels::gesturing_query_t answered(panels::query_gesturing_reference);
  set_gesturing(false);
  EXPECT_FALSE(answered.ask());
}

TEST_F(panel_services_test, preferences_are_read_as_decimal_integers_or_their_default) {
  const std::pair<const char*, int> cases[] = {{"12", 12},         {"+3", 3},  {"-4", -4},        {"0", 0},
                                               {"-2147483648", INT_MIN},     {"2147483647", INT_MAX},
                                               {"2147483648", 77}, {" 5", 77}, {"5 ", 77},         {"", 77},
                                               {"0x10", 77},       {"1e3", 77}, {"-", 77},         {"99999999999999999999", 77}};
  for (const auto& [text, expected] : cases) {
    set_pref("p", text);
    int got = 0;
    console_lines([&] { got = panels::preference_int("p", 77); });
    EXPECT_EQ(got, expected) << "'" << text << "'";
  }
}

TEST_F(tessin_handler_test, debug_images_go_to_a_private_folder_unless_one_is_named) {
  const std::string folder = plat::runtime_folder() + "/Tessin_Images";
  EXPECT_EQ(panels::debug_image_folder(), folder + "/");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opened to others: made private again. A link in its place is refused.
  ::chmod(folder.c_str(), 0777);
  panels::debug_image_folder();
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::rmdir(folder.c_str());
  ASSERT_EQ(::symlink("/", folder.c_str()), 0);
  EXPECT_THROW(panels::debug_image_folder(), ox::exception_t);
  ::unlink(folder.c_str());
  app::preferences.items()["tessin_images_folder"] = "/somewhere/named";
  EXPECT_EQ(panels::debug_image_folder(), "/somewhere/named/");
  app::preferences.items().erase("tessin_images_folder");
}

}  // namespace
}  // namespace panels_test
