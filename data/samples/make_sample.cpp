// Writes the sample design: make_sample <file>. It runs from a program folder holding the shipped
// configuration (the build puts it in build/tests/e2e/program/), builds the document with the
// shipped schema and domains, and stores it as Varnu saves a design, version record included.
//
// The design: a settings record; pages "Overview" and "Signal flow" in the upper pane and
// "Controls" and "Panels" in the lower one; on "Signal flow" an input, a gain and an output joined
// by audio wires, a fader driving the gain by a control wire and the gain's script; on "Overview"
// two devices grouped as the program groups them; on "Controls" a fader and a push button of the gain; on "Panels" a touch
// panel and a mobile display, whose pages each hold a push button and their page indicator.
#include "app/document.h"
#include "app/settings.h"
#include "doc/command_group.h"
#include "doc/connection.h"
#include "doc/connection_domain.h"
#include "doc/database.h"

#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/store.h"
#include "ox/console.h"
#include "ox/files.h"
#include "plat/com.h"
#include "quorin/brevik/script_cipher.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

odb3::context_t* c = nullptr;

// The plain text of the gain's script.
constexpr const char* sample_script = "# gain of the sample\ngain.level = -6\n";

odb3::instance_t* make(const char* cls, odb3::instance_t* parent) {
  odb3::instance_t* instance = c->create_instance(cls);
  if (parent) instance->set("parent", odb3::value_t(parent));
  return instance;
}

void place(odb3::instance_t* object, int left, int top, int width, int height) {
  object->set("rc_add_left", odb3::value_t(left));
  object->set("rc_add_top", odb3::value_t(top));
  object->set("rc_add_right", odb3::value_t(left + width));
  object->set("rc_add_bottom", odb3::value_t(top + height));
}

odb3::instance_t* page(const char* title, int index, bool lower, const char* cls = "page",
                       odb3::instance_t* parent = nullptr) {
  odb3::instance_t* p = make(cls, parent ? parent : c->root);
  p->set("title", odb3::value_t(title));
  p->set("index", odb3::value_t(index));
  p->set("lower_pane", odb3::value_t(lower));
  p->insert();
  return p;
}

odb3::instance_t* device(odb3::instance_t* parent, const char* text, const char* dtid, int id, int left, int top,
                         int colour) {
  odb3::instance_t* d = make("device", parent);
  d->set("text", odb3::value_t(text));
  d->set("dtid", odb3::value_t(dtid));
  d->set("device_id", odb3::value_t(id));
  d->set("color_rgb", odb3::value_t(colour));
  place(d, left, top, 120, 60);
  d->insert();
  return d;
}

// A symbol point of the domain on the device's left (input) or right (output) edge.
odb3::instance_t* point(odb3::instance_t* on, const char* domain, const char* name, bool output, double y) {
  double x = output ? 108 : 0;
  odb3::instance_t* p = doc::create_symbolpoint(c, domain, on, x, y, false);
  if (!p) throw std::runtime_error(std::string("no symbol point in domain ") + domain);
  p->set("name", odb3::value_t(name));
  p->set("type", odb3::value_t(output ? "output" : "input"));
  p->set("direction", odb3::value_t(output ? "right" : "left"));
  p->insert();
  return p;
}

// A push button on a panel's page: the operate tool presses it when it is flagged "gesture"; without
// that, as the page indicator "page_indicator_<index>" (station "led"), it is lit by the panel's
// handler (green) while its page is the one shown.
void panel_button(odb3::instance_t* page, int device_id, const char* ruid, bool indicator, int left, int top,
                  int width, int height) {
  odb3::instance_t* button = make("ctl_push_button", page);
  place(button, left, top, width, height);
  button->set("device_id", odb3::value_t(device_id));
  button->set("ruid", odb3::value_t(ruid));
  if (indicator) {
    button->set("flags", odb3::value_t("move"));
    button->set("station", odb3::value_t("led"));
  } else {
    button->set("flags", odb3::value_t("move gesture"));
    button->set("ctl_str", odb3::value_t("off"));
  }
  button->insert();
}

// A touch panel (320 by 240 pixels) and a mobile display of the landscape phone type (480 by 320)
// on a page of devices: each one's page is what the panel shows (page units are its pixels); the
// operate tool opens a panel's window with a double click, as the kiosk does.
void panels() {
  odb3::instance_t* holder = page("Panels", 4, true, "device_page_base");
  const auto panel = [&](const char* text, const char* dtid, int id, int top, int colour) {
    odb3::instance_t* d = device(holder, text, dtid, id, 40, top, colour);
    d->set("flags", odb3::value_t("move size gesture"));
    d->set("on_mouse_double", odb3::value_t("@DLL:device.dll:open_pages"));
    return d;
  };
  odb3::instance_t* touch = panel("Touch panel", "oxcman tessin", 20, 40, 0xD0E8F0);
  odb3::instance_t* touch_home = page("Panel home", 0, false, "device_contents", touch);
  panel_button(touch_home, 20, "panel.call", false, 40, 40, 120, 60);
  panel_button(touch_home, 20, "page_indicator_0", true, 280, 8, 24, 24);

  odb3::instance_t* mobile = panel("Mobile display", "oxcman mobile_display", 21, 140, 0xE0D8F0);
  odb3::instance_t* type = make("device_argument", mobile);
  type->set("ruid", odb3::value_t("device_type"));
  type->set("value", odb3::value_t("iPhone - Landscape"));
  type->insert();
  odb3::instance_t* mobile_home = page("Mobile home", 0, false, "device_contents", mobile);
  panel_button(mobile_home, 21, "mobile.call", false, 40, 40, 120, 60);
  panel_button(mobile_home, 21, "page_indicator_0", true, 440, 8, 24, 24);
}

void build() {
  odb3::instance_t* settings = make("settings", c->root);
  settings->insert();
  odb3::instance_t* name = make("device_argument", settings);
  name->set("ruid", odb3::value_t("project_name"));
  name->set("type", odb3::value_t("string"));
  name->set("data_type", odb3::value_t("string"));
  name->set("value", odb3::value_t("Sample"));
  name->set("mode", odb3::value_t("read_write"));
  name->set("label", odb3::value_t("Project name"));
  name->insert();

  // The version the project was last brought up to: this program's, so opening it asks nothing.
  odb3::instance_t* version = make("project_version", c->root);
  version->set("version_string", odb3::value_t(app::current_version_name));
  version->insert();

  odb3::instance_t* overview = page("Overview", 1, false);
  odb3::instance_t* flow = page("Signal flow", 2, false);
  odb3::instance_t* controls = page("Controls", 3, true);

  odb3::instance_t* input = device(flow, "Input", "oxcman input", 1, 40, 60, 0xC8E6C8);
  odb3::instance_t* gain = device(flow, "Gain", "oxcman gain", 2, 240, 60, 0xF0E0C8);
  odb3::instance_t* output = device(flow, "Output", "oxcman output", 3, 440, 60, 0xC8DCF0);
  odb3::instance_t* fader = device(flow, "Fader", "oxcman fader", 4, 240, 200, 0xE0C8F0);
  doc::create_connected_segment(c, "audio", point(input, "audio", "out", true, 24), point(gain, "audio", "in", false, 24));
  doc::create_connected_segment(c, "audio", point(gain, "audio", "out", true, 24),
                                point(output, "audio", "in", false, 24));
  // The fader's control output enters the gain from below.
  odb3::instance_t* fader_level = point(fader, "control", "level", true, 24);
  odb3::instance_t* gain_level = point(gain, "control", "level", false, 44);
  doc::create_connected_segment(c, "control", fader_level, gain_level);
  // The gain's script, edited in the user's editor from the popup menu.
  odb3::instance_t* script = make("ctl_script", flow);
  place(script, 440, 200, 120, 40);
  script->set("flags", odb3::value_t("move size"));
  script->set("device_id", odb3::value_t(2));
  script->set("ruid", odb3::value_t("gain.script"));
  script->set("station", odb3::value_t("text box - externally editable"));
  script->set("ctl_str", odb3::value_t(quorin::brevik::encrypt_script_text(sample_script)));
  script->set("ctl_str_next", odb3::value_t(quorin::brevik::encrypt_script_text(sample_script)));
  script->insert();

  // Controls of the gain (device 2) that the gesture tool operates, drawn and moved by the device
  // plug-in's functions through the control link's paint.
  odb3::instance_t* level = make("ctl_fader", controls);
  place(level, 40, 20, 40, 160);
  level->set("flags", odb3::value_t("move size gesture"));
  level->set("device_id", odb3::value_t(2));
  level->set("ruid", odb3::value_t("gain.level"));
  level->set("ctl_str", odb3::value_t("-6 dB"));
  level->set("ctl_pos_next", odb3::value_t(0.5));
  level->insert();
  odb3::instance_t* mute = make("ctl_push_button", controls);
  place(mute, 120, 20, 60, 30);
  mute->set("flags", odb3::value_t("move gesture"));
  mute->set("device_id", odb3::value_t(2));
  mute->set("ruid", odb3::value_t("gain.mute"));
  mute->set("ctl_str", odb3::value_t("off"));
  mute->insert();

  // Two meters grouped as the "group" command groups them: the group moves, its members do not.
  doc::group_items(c, overview,
                   {device(overview, "Left", "oxcman meter", 5, 50, 60, 0xD8D8D8),
                    device(overview, "Right", "oxcman meter", 6, 200, 60, 0xD8D8D8)});

  panels();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample <file>\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the domains are read through the XML DOM
  try {
    const std::string folder = ox::module_folder();
    app::personality.load(folder + "personality/default.xml");
    if (!doc::setup_database()) return 1;
    for (const std::string& entry : app::personality.list("connection_xml")) doc::load_connection_domains(folder + entry);
    c = odb3::get_context();
    c->begin_operation("sample");
    build();
    c->commit_operation();
    // As a save writes it: the version record, then the root with everything below it.
    app::set_document_version();
    odb3::instance_set_t set{c->root};
    c->add_dependents(set);
    odb3::store_file(argv[1], set, c, c->root, odb3::format_binary);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
}
