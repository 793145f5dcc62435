// The handlers against real page viewers on the headless window system: a document with touch-
// panel and mobile-display devices, their pages and controls, a recording tool, the stand-in
// "base" as the gesturing plug-in, a ring writer playing the server, and a look into the image
// buffers. Each test gets its own shared-memory identifier and fresh handlers.
#pragma once

#include "panels/device_handlers.h"
#include "panels/mobile_display_handler.h"
#include "panels/panel_services.h"
#include "panels/shared_memory_region.h"
#include "panels/tessin_handler.h"

#include "app/settings.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "ox/console.h"
#include "ox/files.h"
#include "plat/testkit.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace panels_test {

// Logs "<slot> <x>,<y>" in page units for each mouse call on the empty page.
class recording_tool_t : public doc::tool_t {
public:
  explicit recording_tool_t(doc::viewer_t* v) : doc::tool_t(v) {}
  tool_t* clone(doc::viewer_t* v) override { return new recording_tool_t(v); }
  void reset() override {}
  void empty_hook() override {}
  void on_leave() override { log.push_back("leave"); }
  // Logs only calls without a graphic, so objects under the pointer leave no line. Coordinates
  // lose their fraction: 12.9 is logged as 12. on_record runs after the line is written, which
  // lets a test act in the middle of a mouse call, for instance close the viewer.
  doc::tool_result_t record(const char* slot, doc::graphic_t* g, double x, double y) {
    if (!g) {
      log.push_back(std::string(slot) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
      if (on_record) on_record();
    }
    return {2, nullptr};
  }
  doc::tool_result_t on_mouse_move(doc::graphic_t* g, double x, double y, bool, bool) override { return record("move", g, x, y); }
  doc::tool_result_t on_left_down(doc::graphic_t* g, double x, double y, bool, bool) override { return record("down", g, x, y); }
  doc::tool_result_t on_left_up(doc::graphic_t* g, double x, double y, bool, bool) override { return record("up", g, x, y); }

  // Static because clone() makes new tools; all of them write to this one log, which the fixture
  // clears for each test.
  static inline std::vector<std::string> log;
  static inline std::function<void()> on_record;
};

// Registered once for the whole program.
inline const doc::tool_registrar_t recording_registration{"recording", new recording_tool_t(nullptr)};

// The server's side of a ring: records written by the protocol (entry W, then W = W + 1 mod 21).
class ring_writer_t {
public:
  // The region holds 21 entries of record_size bytes and a 20-byte trailer with W at offset 4 and
  // the read index at offset 8. For 16-byte records the trailer starts at 336, W is at 340 and the
  // region is 356 bytes long.
  ring_writer_t(const std::string& base, int record_size)
      : region_(base + "_sharedRegion", 21 * record_size + 20), e_(record_size), at_(static_cast<unsigned char*>(region_.at(0, 21 * record_size + 20))) {}
  template <class Record>
  bool write(const Record& r) {
    // Equal indices mean an empty ring, so one entry stays unused and 20 records fit: with W 20
    // and the read index 0, (20 + 1) % 21 is 0 and the write is refused.
    const std::int32_t w = get(21 * e_ + 4), rd = get(21 * e_ + 8);
    if ((w + 1) % 21 == rd) return false;  // full
    // A record larger than record_size would run into the next entry. W moves on only after the
    // copy, so that it does not count an unfinished entry.
    std::memcpy(at_ + w * e_, &r, sizeof r);
    put(21 * e_ + 4, (w + 1) % 21);
    return true;
  }
  std::int32_t get(int offset) const {
    std::int32_t v;
    std::memcpy(&v, at_ + offset, 4);
    return v;
  }
  void put(int offset, std::int32_t v) { std::memcpy(at_ + offset, &v, 4); }
  // Adding 21 keeps the difference from going negative after a wrap: W 2 and read index 19 give (2
  // - 19 + 21) % 21 = 4.
  int waiting() const { return (get(21 * e_ + 4) - get(21 * e_ + 8) + 21) % 21; }

private:
  // Declared before at_, which is initialised from it.
  NewOrExistingSharedMemoryRegion_t region_;
  int e_;
  unsigned char* at_;
};

// The reader's view of an image buffer: what was published last.
class buffer_probe_t {
public:
  // Three slots of n + 24 bytes, the image 12 bytes into each, then 8 bytes that begin with the
  // number of the slot published last. With n = 100 the slots start at 0, 124 and 248, that number
  // is at 372 and the region has 380 bytes.
  buffer_probe_t(const std::string& base, int n) : region_(base + "_shared_region", 3 * (n + 24) + 8), n_(n) {
    at_ = static_cast<unsigned char*>(region_.at(0, 3 * (n + 24) + 8));
  }
  std::int32_t w() const { return get(3 * (n_ + 24)); }
  std::int32_t sequence() const { return get(slot(w()) + 12 + n_); }
  std::int32_t page_index() const { return get(slot(w()) + 16 + n_); }
  const unsigned char* image() const { return at_ + slot(w()) + 12; }
  std::int32_t get(std::size_t offset) const {
    std::int32_t v;
    std::memcpy(&v, at_ + offset, 4);
    return v;
  }

private:
  // Slots count from 1, so k = 2 gives n + 24. Zero would point before the region; ask for an
  // image only after one was published.
  std::size_t slot(std::int32_t k) const { return static_cast<std::size_t>(k - 1) * (n_ + 24); }
  NewOrExistingSharedMemoryRegion_t region_;
  int n_;
  unsigned char* at_;
};

class handler_fixture_t : public ::testing::Test {
protected:
  handler_fixture_t() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    // Process id and run number give each test new names for its shared memory, so it does not
    // meet a region of an earlier test. Handlers build the names in their constructors, so the
    // identifier is set before any handler exists.
    static int run = 0;
    uid = "t" + std::to_string(getpid()) + "_" + std::to_string(++run);
    app::environment.items().set("shared_memory_uid", uid);
    panels::install_device_handlers();
    schema();
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::string(OUTSIDE_PLUGIN_DIR) + "/base.so", dir / "base.so");
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    std::filesystem::copy_file(KIV_PROBE, dir / "oxcman_if.so");  // the control-server link: connected
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    // Calls into the base plug-in, so the copy and dll_path have to be in place by now.
    set_gesturing(true);
    doc::toolbox()["rec"] = "recording";
    doc::set_current_tool("rec");
    recording_tool_t::log.clear();
    recording_tool_t::on_record = nullptr;
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 1100, nullptr, nullptr,
                           nullptr, nullptr);
  }
  ~handler_fixture_t() override {
    // The viewers are children of host and go with it, while the handlers still exist; the
    // handlers go next. The last lines empty process-wide settings that would otherwise carry over
    // into the next test.
    DestroyWindow(host);
    win::delete_condemned();
    panels::reset_device_handlers();
    doc::set_device_handlers(nullptr);
    doc::set_current_tool("edit");
    doc::toolbox().clear();
    app::personality.clear();
    app::preferences.clear();
  }

  void schema() {
    doc::create_document_classes(&db);
    odb3::class_t* device = db.create_subclass_by_name("device", doc::object_base::class_name);
    device->add_member_string("dtid", "", 0);
    device->add_member_int("device_id", 0, 0);
    db.create_subclass_by_name("device_contents", doc::page_base::class_name);
    odb3::class_t* station = db.create_subclass_by_name("station", doc::object_base::class_name);
    station->add_member_string("name", "", 0);
    odb3::class_t* control = db.create_subclass_by_name("ctl_oxcman_control", doc::object_base::class_name);
    control->add_member_string("station", "", 0);
    control->add_member_string("ruid", "", 0);
    control->add_member_bool("ctl_pos_next", false, 0);
    control->add_member_double("ctl_pos", 0, 0);
    control->add_member_string("ctl_str", "", 0);
    control->add_monitor(db.create_table("ctl_oxcman_control"));
    odb3::class_t* argument = db.create_class("device_argument");
    // Not a subclass of the object base, so it declares its own parent reference, which make()
    // sets.
    argument->add_member_reference("parent", nullptr, 0);
    argument->add_member_string("ruid", "", 0);
    argument->add_member_string("value", "", 0);
    argument->add_monitor(db.create_table("device_argument"));
    odb3::class_t* box = db.create_subclass_by_name("box", doc::object_base::class_name);
    box->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
    box->add_member_int("color_rgb", 0x0000FF, 0);
  }

  struct op_t {
    // Opens an operation for its scope and commits on leaving it, also when an exception passes.
    // make() and recolor() open none themselves, so their caller holds one; several recolors can
    // then share a commit.
    explicit op_t(odb3::context_t& c) : context(c) { c.begin_operation("test"); }
    ~op_t() { context.commit_operation(); }
    odb3::context_t& context;
  };

  odb3::instance_t* make(const std::string& cls, odb3::instance_t* parent,
                         std::initializer_list<std::pair<std::string, odb3::value_t>> members = {}) {
    odb3::instance_t* i = db.create_instance(cls);
    if (parent) i->set("parent", odb3::value_t(parent));
    // Members are set before insert(), so the instance enters the database complete.
    for (const auto& [name, value] : members) i->set(name, value);
    i->insert();
    return i;
  }

  // A device of the kind with pages of the indices, in one operation; pages[k] has index k.
  struct device_t {
    odb3::instance_t* device;
    std::vector<odb3::instance_t*> pages;
    odb3::instance_t* station;
  };
  device_t add_device(const std::string& dtid, std::int32_t id, int pages = 2, const std::string& type = "") {
    op_t op(db);
    device_t d;
    d.device = make("device", db.root, {{"dtid", odb3::value_t(dtid)}, {"device_id", odb3::value_t(id)}});
    if (!type.empty())
      make("device_argument", d.device, {{"ruid", odb3::value_t("device_type")}, {"value", odb3::value_t(type)}});
    for (int k = 0; k < pages; ++k)
      d.pages.push_back(make("device_contents", d.device, {{"index", odb3::value_t(k)}}));
    d.station = make("station", d.device);
    return d;
  }
  // A control on the device's station.
  odb3::instance_t* control(const device_t& d, const std::string& ruid, const std::string& station = "led") {
    op_t op(db);
    return make("ctl_oxcman_control", d.station, {{"station", odb3::value_t(station)}, {"ruid", odb3::value_t(ruid)}});
  }
  // A box of the page at the rectangle.
  odb3::instance_t* box(odb3::instance_t* page, int l, int t, int r, int b) {
    op_t op(db);
    return make("box", page, {{doc::object_base::rc_add_left, odb3::value_t(l)}, {doc::object_base::rc_add_top, odb3::value_t(t)},
                              {doc::object_base::rc_add_right, odb3::value_t(r)}, {doc::object_base::rc_add_bottom, odb3::value_t(b)}});
  }
  void set(odb3::instance_t* i, const std::string& member, const odb3::value_t& value) {
    op_t op(db);
    i->set(member, value);
  }
  // A change of the box's colour: a repaint of its rectangle.
  void recolor(odb3::instance_t* b) { b->set("color_rgb", odb3::value_t(b->get_int("color_rgb") + 1)); }

  doc::viewer_t* open(odb3::instance_t* page, int w = 400, int h = 300) {
    auto* v = new doc::viewer_t(&db, page);
    v->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, w, h, nullptr);
    return v;
  }
  void close(doc::viewer_t* v) {
    // Destroying the window leaves the viewer object to delete_condemned(), so v must not be used
    // after this call.
    DestroyWindow(v->hwnd());
    win::delete_condemned();
  }
  void focus(doc::viewer_t* v) { SetFocus(v->hwnd()); }

  static void set_gesturing(bool on) {
    fun::event_t e;
    e.environment["gesturing"] = on ? "1" : "0";
    fun::execute("@DLL:base.dll:set_gesturing", e);
  }
  // Set the deferral preferences before the handler exists, since its constructor reads them. The
  // touch threshold and the image-saving flag are read once per process, so a change after their
  // first use does nothing.
  static void set_pref(const std::string& name, const std::string& value) { app::preferences.items().set(name, value); }
  void idle() { win::run_idle_actions(); }

  // Repeats the name pattern of the Tessin_Handler_t constructor, with kind Image for the pictures
  // and Touch for the events: id 7 gives TSN_Touch_7_ and the identifier. The probe and the ring
  // writer add their own suffixes.
  std::string tessin_base(std::int32_t id, const char* kind = "Image") const {
    return std::string("TSN_") + kind + "_" + std::to_string(id) + "_" + uid;
  }
  std::string mobile_base(std::int32_t id, const char* kind = "Image") const {
    return std::string("MobileDisplay_") + kind + "_" + std::to_string(id) + "_" + uid;
  }
  static std::vector<std::string>& log() { return recording_tool_t::log; }

  // The console lines that the step writes.
  template <class F>
  static std::vector<std::string> console_lines(F&& step) {
    // Both flushes matter: this one keeps earlier output out of the capture, the one after step()
    // brings its last lines in.
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    step();
    ox::console.flush();
    std::istringstream in(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Declared first, so it is made before db and destroyed after it. Messages the kit passes to
  // this callback become test failures.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string uid;
  odb3::context_t db;
  HWND host = nullptr;
};

}  // namespace panels_test
