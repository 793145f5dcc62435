// Writes the sample design: make_sample <file>. It runs from a program folder holding the shipped
// configuration (the build puts it in build/tests/e2e/program/), builds the document with the
// shipped schema and domains, and stores it as Varnu saves a design, version record included.
//
// The design: a settings record; pages "Overview" and "Signal flow" in the upper pane and
// "Controls" and "Panels" in the lower one; on "Signal flow" an input, a gain and an output joined
// by audio wires, a fader driving the gain by a control wire and the gain's script; on "Overview"
// a group of two devices; on "Controls" a fader and a push button of the gain; on "Panels" a touch
// panel whose page holds a push button and its page indicator.
#include "app/document.h"
#include "app/settings.h"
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

// A touch panel on a page of devices: its page is what the panel shows (page units are panel
// pixels, 320 by 240), lit by the indicator "page_indicator_<index>"; the operate tool opens the
// panel's window with a double click, as the kiosk does.
void panels() {
  odb3::instance_t* holder = page("Panels", 4, true, "device_page_base");
  odb3::instance_t* panel = device(holder, "Touch panel", "oxcman tessin", 20, 40, 40, 0xD0E8F0);
  panel->set("flags", odb3::value_t("move size gesture"));
  panel->set("on_mouse_double", odb3::value_t("@DLL:device.dll:open_pages"));
  odb3::instance_t* home = page("Panel home", 0, false, "device_contents", panel);
  odb3::instance_t* call = make("ctl_push_button", home);
  place(call, 40, 40, 120, 60);
  call->set("device_id", odb3::value_t(20));
  call->set("flags", odb3::value_t("move gesture"));
  call->set("ruid", odb3::value_t("panel.call"));
  call->set("ctl_str", odb3::value_t("off"));
  call->insert();
  // A push button the operate tool leaves alone (no "gesture"): green while lit.
  odb3::instance_t* lit = make("ctl_push_button", home);
  place(lit, 280, 8, 24, 24);
  lit->set("flags", odb3::value_t("move"));
  lit->set("device_id", odb3::value_t(20));
  lit->set("station", odb3::value_t("led"));
  lit->set("ruid", odb3::value_t("page_indicator_0"));
  lit->insert();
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

  odb3::instance_t* group = make("group", overview);
  place(group, 40, 40, 300, 100);
  group->insert();
  device(group, "Left", "oxcman meter", 5, 10, 20, 0xD8D8D8);
  device(group, "Right", "oxcman meter", 6, 160, 20, 0xD8D8D8);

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
