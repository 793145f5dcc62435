// The shipped "edit" tool in the real program under a private X server, driven by the real
// pointer (XTest) and keys: on "Signal flow" a marquee over the gain and the fader, both sized by
// a handle of the gain, a wire from the input's output to the output's input, the gain typed
// "Mixer", a waypoint dragged out of a wire, a point renamed after a double click; saved through
// the File menu and read back with the document loader. A headless start-up in this process
// gives the page's place in the frame, so points are computed from page units. Each step waits
// until the frame's pixels show its result.
#include "x11_shipped.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using e2e::view_t;
using e2e::x11_client_t;

odb3::instance_t* device(const std::string& text) {
  for (odb3::instance_t* o : odb3::get_context()->find_all("device"))
    if (o->get_string("text") == text) return o;
  return nullptr;
}

std::string rect_of(odb3::instance_t* o) {
  return std::to_string(o->get_int("rc_add_left")) + "," + std::to_string(o->get_int("rc_add_top")) + "," +
         std::to_string(o->get_int("rc_add_right")) + "," + std::to_string(o->get_int("rc_add_bottom"));
}

class x11_edit_test : public e2e::shipped_fixture_t {};

TEST_F(x11_edit_test, marquee_size_wire_text_waypoint_and_point_name_with_the_shipped_edit_tool) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  ASSERT_FALSE(HasFailure());
  const view_t& page = flow.view;

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  auto varnu = start(x, frame, "edit");
  ASSERT_NE(frame, 0u) << varnu->output();

  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";

  // A marquee from the empty page over the gain's bottom and the fader's top, meeting no point:
  // both are selected, so the gain's bottom-right handle sizes both by 20, 20.
  const RECT gain_handle = page.around(357, 117, 4);
  auto before = x.pixels(frame, gain_handle);
  x.drag(frame, page.at(370, 210), page.at(340, 110));
  ASSERT_TRUE(x.wait_changed(frame, gain_handle, before)) << "the marquee selected nothing";
  const RECT grown = page.around(372, 132);
  before = x.pixels(frame, grown);
  x.drag(frame, page.at(356, 116), page.at(376, 136));
  ASSERT_TRUE(x.wait_changed(frame, grown, before)) << "not sized";

  // A wire from the input's "out" to the output's "in", drawn across the gain.
  const RECT across = page.around(270, 90, 1);
  before = x.pixels(frame, across);
  x.drag(frame, page.at(154, 90), page.at(446, 90));
  ASSERT_TRUE(x.wait_changed(frame, across, before)) << "no wire";

  // The gain selected by a click, "Mixer" typed, Enter: its label changes, and the editor (a white
  // box over the gain while it is open) is gone.
  const RECT label = page.around(310, 100, 12), fill = page.around(250, 130);
  before = x.pixels(frame, label);
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, page.at(270, 70)));
  x.type(frame, "Mixer");
  x.press(frame, XK_Return);
  // The grown gain's fill, of the colour the page was drawn with, where the editor lay.
  const std::vector<std::uint32_t> gain_fill(x.pixels(frame, fill).size(), flow.page.at(page.at(345, 70)));
  const auto editor_gone = [&] { return x.pixels(frame, fill) == gain_fill; };
  ASSERT_TRUE(e2e::wait_for([&] { return x.pixels(frame, label) != before && editor_gone(); }, 60))
      << "the label did not change";

  // The control wire from the fader to the gain dragged from its middle by 30 to the right: it
  // leaves the middle.
  const RECT middle = page.around(300, 170, 1);
  before = x.pixels(frame, middle);
  x.drag(frame, page.at(300, 170), page.at(330, 170));
  ASSERT_TRUE(x.wait_changed(frame, middle, before)) << "no waypoint";

  // The output's "in" named "main": a double click opens its name popup.
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, page.at(446, 90), 2));
  ASSERT_TRUE(e2e::wait_for([] { return FindWindowA("kivgui::doc::sp_popup_t", nullptr) != nullptr; }, 60)) << "no name popup";
  x.press(frame, XK_End);
  x.press(frame, XK_BackSpace);
  x.press(frame, XK_BackSpace);
  x.type(frame, "main");
  x.press(frame, XK_Return);
  ASSERT_TRUE(e2e::wait_for([] { return FindWindowA("kivgui::doc::sp_popup_t", nullptr) == nullptr; }, 60)) << "the popup stayed";

  // Saved through the File menu, then the program leaves through it.
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(project + ".bak"); }, 60)) << "not saved";
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();

  // The saved project, read back (checked after the run: the run's console takes what it prints).
  struct saved_t {
    std::string summary, input, mixer, output, fader;
    bool gain = false;
    std::map<std::string, int> point_left;  // name@device: left within the device
    std::multiset<std::string> wires;
    std::vector<doc::pointd_t> waypoints;  // centres
  } stored;
  saved([&] {
    odb3::context_t* c = odb3::get_context();
    stored.summary = e2e::document_summary();
    for (auto [name, out] : {std::pair{"Input", &stored.input}, {"Mixer", &stored.mixer}, {"Output", &stored.output},
                             {"Fader", &stored.fader}})
      if (odb3::instance_t* d = device(name)) *out = rect_of(d);
    stored.gain = device("Gain") != nullptr;
    for (odb3::instance_t* p : c->find_all("symbolpoint_base"))
      stored.point_left[p->get_string("name") + "@" + p->get_instance("parent")->get_string("text")] =
          p->get_int("rc_add_left");
    for (odb3::instance_t* w : c->find_all("segment_base"))
      stored.wires.insert(w->get_class_name() + " " + e2e::describe(w->get_instance("first")) + " -> " +
                         e2e::describe(w->get_instance("second")));
    for (odb3::instance_t* w : c->find_all("waypoint_base"))
      stored.waypoints.push_back({(w->get_int("rc_add_left") + w->get_int("rc_add_right") + 1) / 2.0,
                                 (w->get_int("rc_add_top") + w->get_int("rc_add_bottom") + 1) / 2.0});
  });
  SCOPED_TRACE(stored.summary);
  // The gain typed "Mixer"; it and the fader, both met by the marquee, grown by 20, 20 (to the snap).
  EXPECT_FALSE(stored.gain);
  EXPECT_EQ(stored.mixer, "240,60,379,139");
  EXPECT_EQ(stored.fader, "240,200,379,279");
  EXPECT_EQ(stored.input, "40,60,160,120");
  EXPECT_EQ(stored.output, "440,60,560,120");
  // The output's input renamed; no point moved.
  const std::map<std::string, int> points{{"out@Input", 108}, {"in@Mixer", 0},     {"out@Mixer", 108},
                                          {"level@Mixer", 0}, {"main@Output", 0}, {"level@Fader", 108}};
  EXPECT_EQ(stored.point_left, points);
  // The new wire beside the sample's; the control wire split at the waypoint, centred where the
  // drag let go.
  const std::multiset<std::string> wires{
      "audio_wire out@Input -> in@Mixer", "audio_wire out@Mixer -> main@Output", "audio_wire out@Input -> main@Output",
      "control_wire level@Fader -> wire_waypoint", "control_wire wire_waypoint -> level@Mixer"};
  EXPECT_EQ(stored.wires, wires);
  EXPECT_EQ(stored.waypoints, (std::vector<doc::pointd_t>{{330, 170}}));
}

// Where a meter lies on the page: its box moved by its group's corner.
std::string on_page(odb3::instance_t* o) {
  int dx = 0, dy = 0;
  for (odb3::instance_t* up = o->get_instance("parent"); up && !up->is_kind_of("page_base");
       up = up->get_instance("parent")) {
    dx += up->get_int("rc_add_left");
    dy += up->get_int("rc_add_top");
  }
  return std::to_string(o->get_int("rc_add_left") + dx) + "," +
         std::to_string(o->get_int("rc_add_top") + dy) + "," +
         std::to_string(o->get_int("rc_add_right") + dx) + "," +
         std::to_string(o->get_int("rc_add_bottom") + dy);
}

// On "Overview", the sample's group of its two meters ("Left" and "Right", 120 by 60 each, their
// names in the middle), placed off the shipped grid of 5 so that a click which moved would show:
// - the group as Group makes it (the meters fixed in it), moved to 53,62: a drag of "Right" by 98
//   to the right and 2 down moves the group so that its corner lands on the grid, at 150,60;
// - the meters movable in the group and above it, "Left" 3 to the right of the group's corner: the
//   same drag moves "Right" inside the group by the offset snapped to the grid, 100,0, with no
//   remainder from the group's open limits.
// One Ctrl+Z brings back the design as it was; then a plain click on "Left" changes nothing: leaving
// asks nothing. Each state is read back from the project saved by Ctrl+S.
TEST_F(x11_edit_test, a_click_on_a_grouped_meter_changes_nothing_and_a_drag_moves_it_by_the_snapped_offset) {
  using meters_t = std::pair<std::string, std::string>;  // "Left", "Right" on the page
  const auto meters = [] {
    return meters_t(on_page(named("device", "Left")), on_page(named("device", "Right")));
  };
  const auto group_of = [](odb3::instance_t* member) { return member->get_instance("parent"); };
  const auto move_by = [](odb3::instance_t* o, int dx, int dy) {
    for (const auto& [member, by] :
         {std::pair{"rc_add_left", dx}, {"rc_add_right", dx}, {"rc_add_top", dy}, {"rc_add_bottom", dy}})
      o->set(member, odb3::value_t(o->get_int(member) + by));
  };
  const struct {
    const char* design;
    std::function<void()> edit;
    meters_t shown, dragged;
  } cases[] = {
      {"the group off the grid",
       [&] { move_by(group_of(named("device", "Left")), 3, 2); },
       {"53,62,173,122", "203,62,323,122"},
       {"150,60,270,120", "300,60,420,120"}},
      {"the meters movable in the group and above it, Left off the grid",
       [&] {
         for (const char* name : {"Left", "Right"}) {
           odb3::instance_t* meter = named("device", name);
           meter->set("flags", odb3::value_t(meter->get_string("flags") + " move"));
           meter->set("z_order", odb3::value_t(group_of(meter)->get_int("z_order") + 1));
         }
         move_by(named("device", "Left"), 3, 0);
       },
       {"53,60,173,120", "200,60,320,120"},
       {"53,60,173,120", "300,60,420,120"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.design);
    std::filesystem::copy_file(OX_SAMPLE_PROJECT, project, std::filesystem::copy_options::overwrite_existing);
    edit_project(c.edit);
    const place_t overview = place_of(unpacked_design(project), "Overview",
                                      [&] { EXPECT_EQ(meters(), c.shown) << "not the design made"; });
    ASSERT_GT(overview.view.scale, 0);
    const view_t& page = overview.view;

    x11_client_t x(server.name());
    ASSERT_NE(x.display(), nullptr);
    Window frame = 0;
    auto varnu = start(x, frame, "group");
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(e2e::show_page(x, frame, overview)) << "\"Overview\" not shown";
    const auto saved_meters = [&] {
      const std::string before_save = e2e::read_output(project);
      x.chord(frame, XK_Control_L, XK_s);
      EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_output(project) != before_save; }, 60)) << "not saved";
      meters_t out;
      saved([&] { out = meters(); });
      return out;
    };

    const RECT moved_to = page.around(400, 110);
    x.drag(frame, page.at(260, 90), page.at(358, 92));
    ASSERT_TRUE(x.wait_changed(frame, moved_to, overview.page.of(moved_to))) << "not moved";
    EXPECT_EQ(saved_meters(), c.dragged);
    x.chord(frame, XK_Control_L, XK_z);
    EXPECT_EQ(saved_meters(), c.shown);

    // A plain click, then File > Exit: the project is saved as it shows, so leaving asks nothing
    // unless the click changed it (then what it changed is saved, to be seen).
    ASSERT_NO_FATAL_FAILURE(click_read(x, frame, page.at(110, 90)));
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);
    Window ask = 0;
    ASSERT_TRUE(e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0 || !varnu->running(); }, 60));
    if (ask) {
      ADD_FAILURE() << "the click changed the project";
      x.press(ask, XK_y);
    }
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
    saved([&] { EXPECT_EQ(meters(), c.shown); });
  }
}

}  // namespace
