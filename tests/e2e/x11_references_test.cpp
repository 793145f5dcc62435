// The shipped program under a private X server on a copy of the sample project whose design names
// the program's own functions where a design names its hover functions and its controls' gesture
// functions: saving, closing and opening the project, the control link's connect, disconnect,
// test and presets, page extraction and the user's editor. Hovering over the devices and
// operating the controls runs none of them, with one console line each: the project's archive
// and folder stay as they were, the control server simulator beside the program sees no log-on
// and no preset, no log-on dialog and no editor appear. A function that only operates a control,
// named by the design itself, still runs.
#include "e2e_control_server.h"
#include "x11_shipped.h"

#include "app/document.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using e2e::wait_for;
using e2e::x11_client_t;

// What the design's devices on "Signal flow" name as their hover function, with the page point
// that hovers over each.
struct hover_t {
  const char* device;
  double x, y;
  const char* reference;
};
const hover_t hovers[] = {
    {"Input", 100, 90, "@DLL:project.dll:project_archive_save"},
    {"Gain", 300, 90, "@DLL:project.dll:project_archive_on_exit"},
    {"Output", 500, 90, "@DLL:oxcman_if.dll:test"},
    {"Fader", 300, 230, "@DLL:project.dll:project_archive_load"},
};

// What the gain's mute button on "Controls" (page 120..180 by 20..50) names for its gestures.
const std::map<std::string, std::string> mute_gestures = {
    {"on_mouse_down", "@DLL:oxcman_if.dll:connect"},
    {"on_mouse_move", "@DLL:tollan.dll:extract"},
    {"on_mouse_up", "@DLL:oxcman_if.dll:preset_load_default"},
    {"on_mouse_double", "@DLL:brevik.dll:on_start_editor"},
};

// The gain's level fader (page 40..80 by 20..180): pressed, it runs the push button's function,
// named by the design (not its class's default), which toggles it to the top; its release names
// the link's disconnect.
const char* const level_press = "@DLL:device.dll:push_button_mouse";
const char* const level_release = "@DLL:oxcman_if.dll:disconnect";

const std::string refused = "function reference refused from a document: ";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The names and sizes of every file under the folder, one a line, in name order.
std::string listing(const std::string& folder) {
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = entry.file_size();
  std::string out;
  for (const auto& [name, size] : files) out += name + " " + std::to_string(size) + "\n";
  return out;
}

class x11_references_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const std::string& folder : {data, config}) fs::create_directories(folder);
    name_the_programs_functions();
    if (HasFatalFailure()) return;
    const std::string design = unpacked_design(project);
    flow = place_of(design, "Signal flow");
    controls = place_of(design, "Controls");
  }

  // The project's design with the references above in its objects' members.
  void name_the_programs_functions() {
    edit_project([&] {
      odb3::instance_t* mute = named("ctl_push_button", "gain.mute");
      odb3::instance_t* level = named("ctl_fader", "gain.level");
      ASSERT_TRUE(mute && level);
      for (const hover_t& h : hovers) {
        odb3::instance_t* device = named("device", h.device);
        ASSERT_NE(device, nullptr) << h.device;
        device->set("on_hover", odb3::value_t(std::string(h.reference)));
      }
      for (const auto& [member, reference] : mute_gestures) mute->set(member, odb3::value_t(reference));
      level->set("on_mouse_down", odb3::value_t(std::string(level_press)));
      level->set("on_mouse_up", odb3::value_t(std::string(level_release)));
    });
  }

  // The folder the program unpacked the project into (its data folder's "projects/sample.<crc>/").
  std::string project_folder() const {
    for (const auto& entry : fs::directory_iterator(data + "/Corvale/Varnu/projects"))
      if (entry.is_directory() && entry.path().filename().string().rfind("sample.", 0) == 0 &&
          entry.path().filename().string().find(".old") == std::string::npos)
        return entry.path().string() + "/";
    return {};
  }

  // Waits until the program has printed the refusal of the reference.
  void wait_refused(const std::string& reference) {
    EXPECT_TRUE(wait_for([&] { return varnu->output().find(refused + reference + "\n") != std::string::npos; }, 30))
        << reference << " was not refused; the program printed:\n"
        << varnu->output();
  }

  x11_client_t x{server.name()};
  const std::string data = kit.folder() + "/data", config = user_config,
                    editor_log = kit.folder() + "/editor.log", values = kit.folder() + "/values.txt";
  place_t flow, controls;
  std::unique_ptr<e2e::program_t> varnu;
  Window frame = 0;
};

TEST_F(x11_references_test, a_designs_hover_and_gesture_functions_run_only_what_a_document_may) {
  std::ofstream(values) << "control //devices/2/controls/gain.level 0.25 rw -12 dB\n";
  e2e::control_server_t sim({"--values", values, "--project", OX_SAMPLE_PROJECT_FOLDER}, kit.folder() + "/sim.txt");
  ASSERT_GT(sim.port(), 0) << sim.process().seen();
  e2e::sim_control_t control(sim.locator("sim_control"));
  varnu = start(x, frame, "varnu",
                {"OX_KELDA_PORT=" + std::to_string(sim.port()), "OX_COMMON_APPDATA_DIR=" + data,
                 std::string("VISUAL=") + E2E_EDITOR_STANDIN,
                 "OX_EDITOR_STANDIN_LOG=" + editor_log});
  ASSERT_NE(frame, 0u) << varnu->output();
  const std::string archive = e2e::read_file(project), folder = project_folder();
  ASSERT_FALSE(folder.empty());
  const std::string files = listing(folder);

  // Hovering over each device of "Signal flow", its page having the keyboard.
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));
  for (const hover_t& h : hovers) {
    SCOPED_TRACE(h.device);
    x.pointer_to(frame, flow.view.at(h.x, h.y));
    wait_refused(h.reference);
  }

  // Tools > Operate; the mute button dragged, then double-clicked.
  ASSERT_TRUE(x.open_menu(frame, XK_t)) << "no Tools menu";
  x.press(frame, XK_o);
  ASSERT_TRUE(wait_for([] { return !IsWindowVisible(FindWindowA("#menu_popup", nullptr)); }, 60)) << "no Operate";
  ASSERT_TRUE(answers(frame)) << "the program does not answer";  // the tool chosen
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, controls.tab));
  ASSERT_NO_FATAL_FAILURE(drag_read(x, frame, controls.view.at(150, 30), controls.view.at(160, 40), 4));
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, controls.view.at(150, 30), 2));
  for (const auto& [member, reference] : mute_gestures) {
    SCOPED_TRACE(member);
    wait_refused(reference);
  }

  // The fader's own press runs: the knob goes to the top. Its release is refused.
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, controls.view.at(60, 100)));
  EXPECT_TRUE(wait_for([&] { return e2e::knob_shows(x, frame, controls.view, 1); }, 30))
      << "the fader's press did not run";
  wait_refused(level_release);

  // One line per reference, however often it was asked for; nothing of it happened.
  const std::string output = varnu->output();
  for (const hover_t& h : hovers) EXPECT_EQ(count_of(output, refused + h.reference + "\n"), 1u) << h.reference;
  for (const auto& [member, reference] : mute_gestures)
    EXPECT_EQ(count_of(output, refused + reference + "\n"), 1u) << reference;
  EXPECT_EQ(count_of(output, refused + level_release + "\n"), 1u);
  EXPECT_EQ(count_of(output, refused), std::size(hovers) + mute_gestures.size() + 1) << output;
  EXPECT_TRUE(e2e::read_file(project) == archive) << "the archive was written";
  EXPECT_FALSE(fs::exists(project + ".bak"));
  ASSERT_TRUE(fs::is_directory(folder)) << "the project folder went";
  EXPECT_EQ(listing(folder), files);
  EXPECT_EQ(control.calls("logon"), 0u);
  EXPECT_EQ(control.calls("preset_issue"), 0u);
  EXPECT_EQ(control.calls("preset_query"), 0u);
  EXPECT_EQ(x.find("authorization required"), 0u) << "a log-on dialog";
  EXPECT_FALSE(fs::exists(editor_log)) << e2e::read_file(editor_log);
  ASSERT_TRUE(varnu->running()) << varnu->output();

  // File > Exit; the fader's change is not saved.
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  Window ask = 0;
  EXPECT_TRUE(wait_for([&] { return (ask = x.find("Save changes")) != 0 || !varnu->running(); }, 60));
  if (ask) {
    EXPECT_TRUE(answers(ask)) << "the question does not answer";
    x.press(ask, XK_n);
  }
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  EXPECT_TRUE(e2e::read_file(project) == archive) << "the archive was written";
}

}  // namespace
