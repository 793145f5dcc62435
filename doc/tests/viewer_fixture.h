// Page viewers on the headless window system: a document with drawable boxes and wires, the test
// plug-in as the drawing library and as the control-server link, a host window, and a recording
// tool registered as "recording".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "doc_fixture.h"
#include "ox/files.h"
#include "plat/base.h"
#include "plat/gdiplus.h"
#include "plat/testkit.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"
#include "win/window.h"

namespace doc_test {

// Logs every call as "<slot> <graphic or -> <x>,<y>" and answers what the test scripts.
class recording_tool_t : public doc::tool_t {
public:
  explicit recording_tool_t(doc::viewer_t* v) : doc::tool_t(v) {}
  // The log and the answers are static, so a test sees the calls of a tool and its clones in one
  // list.
  tool_t* clone(doc::viewer_t* v) override { return new recording_tool_t(v); }
  void reset() override { log.push_back("reset"); }
  void empty_hook() override {}
  bool on_autoscroll() override { return autoscroll; }
  void on_enter() override { log.push_back("enter"); }
  void on_leave() override { log.push_back("leave"); }
  void on_mouse_cancel() override {
    log.push_back("cancel");
    tool_t::on_mouse_cancel();
  }
  // A null graphic is written as a dash and the coordinates are cut towards zero: a press at 5.7,
  // 5 over nothing becomes "down - 5,5". Scripted answers are used up from the front, then code is
  // returned; with answers 0 and 1 and a code of 2, four calls get 0, 1, 2, 2.
  doc::tool_result_t record(const char* slot, doc::graphic_t* g, double x, double y) {
    log.push_back(std::string(slot) + " " + (g ? g->instance->get_string("name") : "-") + " " +
                  std::to_string(int(x)) + "," + std::to_string(int(y)));
    if (!answers.empty()) {
      const int code = answers.front();
      answers.erase(answers.begin());
      return {code, nullptr};
    }
    return {code, nullptr};
  }
  doc::tool_result_t on_mouse_move(doc::graphic_t* g, double x, double y, bool, bool) override { return record("move", g, x, y); }
  doc::tool_result_t on_left_down(doc::graphic_t* g, double x, double y, bool, bool) override { return record("down", g, x, y); }
  doc::tool_result_t on_left_up(doc::graphic_t* g, double x, double y, bool, bool) override { return record("up", g, x, y); }
  // Keys skip the scripted answers and return code, so answers lined up for mouse calls stay in
  // step.
  doc::tool_result_t on_char(std::int32_t k) override {
    log.push_back("char " + std::to_string(k));
    return {code, nullptr};
  }
  doc::tool_result_t on_keydown(std::int32_t k) override {
    log.push_back("keydown " + std::to_string(k));
    return {code, nullptr};
  }

  static inline std::vector<std::string> log;
  static inline std::vector<int> answers;  // consumed first
  static inline int code = 2;
  static inline bool autoscroll = false;
};

class viewer_fixture_t : public fixture_t {
protected:
  viewer_fixture_t() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    for (const char* cls : {"box"}) {
      odb3::class_t* c = db.create_subclass_by_name(cls, doc::object_base::class_name);
      c->add_member_string("name", "", 0);
      c->add_member_string("on_paint", "@DLL:probe.dll:box", 0);
      c->add_member_int("color_rgb", 0x0000FF, 0);
      c->add_member_string("hover", "", 0);
      c->add_member_string("on_hover", "", 0);
    }
    odb3::class_t* w = db.get_class("wire");
    // members a schema file may already declare
    auto optional = [](auto&& declare) {
      // A member that already exists throws and keeps its declaration. Each one has its own call,
      // so a throw does not skip those after it.
      try {
        declare();
      } catch (const std::exception&) {
      }
    };
    optional([&] { w->add_member_string("name", "", 0); });
    optional([&] { w->add_member_int("color_rgb", 0, 0); });
    optional([&] { w->add_member_int("width", 1, 0); });
    optional([&] { w->add_member_string("first_style", "", 0); });
    optional([&] { w->add_member_string("second_style", "", 0); });
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    // One probe binary serves three roles by its file name. copy_file throws if the target exists,
    // so the kit folder has to be fresh for each test.
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    std::filesystem::copy_file(KIV_PROBE, dir / "oxcman_if.so");  // the control-server link: connected
    std::filesystem::copy_file(KIV_PROBE, dir / "media.so");       // two images, imports a third
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
    // These are static and outlive a test, so each test starts from the defaults again.
    recording_tool_t::log.clear();
    recording_tool_t::answers.clear();
    recording_tool_t::code = 2;
    recording_tool_t::autoscroll = false;
  }
  // Destroying the host takes the child viewers' windows with it. This comes before the clearing,
  // so the viewers are torn down while the settings and the toolbox are still filled.
  ~viewer_fixture_t() override {
    DestroyWindow(host);
    win::delete_condemned();
    app::personality.clear();
    app::preferences.clear();
    doc::toolbox().clear();
  }

  // A viewer of the page (or the given page info) with a client area of w x h.
  doc::viewer_t* open(int w = 200, int h = 100, odb3::instance_t* info = nullptr) {
    // The fixture keeps no pointer: the viewer ends with its window, either by DestroyWindow in
    // the test or with the host. A failed create is only printed, and the viewer is returned all
    // the same.
    auto* v = new doc::viewer_t(&db, info ? info : page);
    if (!v->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, w, h, nullptr)) std::printf("create failed %u\n", unsigned(GetLastError()));
    return v;
  }

  odb3::instance_t* box(const std::string& name, int l, int t, int r, int b) {
    odb3::instance_t* i = add("box", page, l, t, r, b);
    set(i, "name", odb3::value_t(name));
    return i;
  }

  // Draws the page as the window would over the client area into a bitmap.
  struct picture_t {
    // The edges are inclusive, so w pixels run from 0 to w - 1. The dc is local and is gone before
    // at() reads the bitmap.
    explicit picture_t(doc::viewer_t* v, int w, int h) : bitmap(w, h, Gdiplus::PixelFormat32bppARGB) {
      const doc::rectd_t R{0, 0, double(w - 1), double(h - 1)};
      ox::gdi::dc_t dc(nullptr, doc::to_int_rect(R), &bitmap, nullptr);
      v->draw_page_background(dc, RECT{0, 0, w - 1, h - 1}, R, true, 0);
    }
    COLORREF at(int x, int y) {
      Gdiplus::Color c;
      bitmap.GetPixel(x, y, &c);
      // Leaves a value comparable with RGB(): the colour 200, 30, 30 reads as 0x1E1EC8.
      return c.ToCOLORREF() & 0xFFFFFF;
    }
    Gdiplus::Bitmap bitmap;
  };

  // Turns the kit's messages into test failures. As a member it is set up before the constructor
  // body creates windows, and it outlives the destructor body that destroys them.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
};

}  // namespace doc_test
