// The editing tools' fixture: viewers over a page of boxes with chosen "flags", scripted mouse
// messages with their modifier states, and a flat text dump of the document for undo checks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "doc/tool.h"
#include "doc/tool_composite.h"
#include "odb3/class.h"
#include "viewer_fixture.h"

namespace doc_test {

class tool_fixture_t : public viewer_fixture_t {
protected:
  ~tool_fixture_t() override {
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_SPACE}) kit.key_up(vk);
    doc::set_current_tool("edit");
  }

  // A box with the given "flags".
  odb3::instance_t* item(const std::string& name, int l, int t, int r, int b, const std::string& flags = "move") {
    odb3::instance_t* i = box(name, l, t, r, b);
    set(i, "flags", odb3::value_t(flags));
    return i;
  }

  // Registers the shipped idle and composite tools ("edit" among them); gives the console.
  std::string load_shipped_edit() {
    const std::string config = OX_SHIPPED_CONFIG;
    app::personality.items().set("idle_tools",
                                 std::filesystem::relative(config + "/idle_tools.xml", ox::module_folder()).string());
    return console_of([&] {
      doc::load_idle_tools();
      doc::load_composite_tool_file(config + "/composite_tools.xml");
    });
  }

  // A viewer whose current tool is the named one made from the type.
  doc::viewer_t* open_with(const std::string& type, int w = 400, int h = 300) {
    doc::toolbox()["t"] = type;
    doc::set_current_tool("t");
    doc::viewer_t* v = open(w, h);
    v->set_tool("t");
    return v;
  }

  // A key held down (as GetKeyState sees it) or let go.
  void hold(int vk) {
    kit.key_down(vk);
    kit.pump_until_idle();
  }
  void release(int vk) {
    kit.key_up(vk);
    kit.pump_until_idle();
  }

  // Mouse messages at window points (page points at zoom 1 without scrolling).
  enum : unsigned { none = 0, shift = MK_SHIFT, ctrl = MK_CONTROL };
  static void send(doc::viewer_t* v, UINT message, int x, int y, unsigned keys = none) {
    SendMessageA(v->hwnd(), message, keys, MAKELPARAM(x, y));
  }
  // "the middle button's press at 15,15": a message for a test's failure line.
  static std::string mouse_message(UINT message, POINT at) {
    const char* name = message == WM_LBUTTONDBLCLK   ? "the double click"
                       : message == WM_MBUTTONDOWN   ? "the middle button's press"
                       : message == WM_MBUTTONUP     ? "the middle button's release"
                       : message == WM_MBUTTONDBLCLK ? "the middle button's double click"
                                                     : "mouse message";
    return std::string(name) + " (" + std::to_string(message) + ") at " + std::to_string(at.x) + "," + std::to_string(at.y);
  }
  static void down(doc::viewer_t* v, int x, int y, unsigned keys = none) { send(v, WM_LBUTTONDOWN, x, y, keys | MK_LBUTTON); }
  static void move(doc::viewer_t* v, int x, int y, unsigned keys = MK_LBUTTON) { send(v, WM_MOUSEMOVE, x, y, keys); }
  static void up(doc::viewer_t* v, int x, int y, unsigned keys = none) { send(v, WM_LBUTTONUP, x, y, keys); }
  static void drag(doc::viewer_t* v, int x0, int y0, int x1, int y1, unsigned keys = none) {
    down(v, x0, y0, keys);
    move(v, (x0 + x1) / 2, (y0 + y1) / 2, keys | MK_LBUTTON);
    move(v, x1, y1, keys | MK_LBUTTON);
    up(v, x1, y1, keys);
  }
  static void key(doc::viewer_t* v, int vk) {
    SendMessageA(v->hwnd(), WM_KEYDOWN, vk, 0);
    SendMessageA(v->hwnd(), WM_KEYUP, vk, 0);
  }

  // The names of the selected graphics, in creation order.
  static std::string selected(doc::viewer_t* v) {
    std::string out;
    for (doc::graphic_t* g : v->selection()) {
      if (!out.empty()) out += ",";
      out += g->instance->has_member("name") ? g->instance->get_string("name") : "?";
    }
    return out;
  }

  static std::string rect_of(odb3::instance_t* i) {
    char text[128];
    std::snprintf(text, sizeof text, "%g,%g,%g,%g", i->get_double("rc_add_left"), i->get_double("rc_add_top"),
                  i->get_double("rc_add_right"), i->get_double("rc_add_bottom"));
    return text;
  }

  // Every object and segment with its members, by creation.
  std::string dump() {
    struct visitor_t : odb3::member_visitor_abc {
      std::ostringstream out;
      // Every digit: an undo that restores a coordinate only nearly must show.
      visitor_t() { out << std::setprecision(17); }
      void visit_begin(odb3::instance_t* i) override { out << i->get_class_name() << " #" << i->serial << "\n"; }
      void visit_bool(const std::string& n, bool v, std::uint32_t) override { out << " " << n << "=" << v << "\n"; }
      void visit_instance(const std::string& n, odb3::instance_t* v, std::uint32_t) override {
        out << " " << n << "=#" << (v ? v->serial : 0) << "\n";
      }
      void visit_string(const std::string& n, const std::string& v, std::uint32_t) override {
        out << " " << n << "='" << v << "'\n";
      }
      void visit_float(const std::string& n, float v, std::uint32_t) override { out << " " << n << "=" << v << "\n"; }
      void visit_double(const std::string& n, double v, std::uint32_t) override { out << " " << n << "=" << v << "\n"; }
      void visit_int(const std::string& n, std::int32_t v, std::uint32_t) override { out << " " << n << "=" << v << "\n"; }
    } visitor;
    odb3::instance_list_t all;
    for (const char* table : {"appearance", "object_base", "segment_base", "page_base"})
      if (db.get_table(table, false)) db.find_all(table, all);
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (odb3::instance_t* i : all) i->accept(visitor);
    return visitor.out.str();
  }

  // Undo gives the dump of before, redo that of after, each as one step.
  void expect_one_step(const std::string& before, const std::string& label) {
    const std::string after = dump();
    EXPECT_NE(before, after);
    ASSERT_TRUE(db.can_undo());
    EXPECT_EQ(db.get_undo_description(), label);
    db.undo();
    EXPECT_EQ(dump(), before);
    db.redo();
    EXPECT_EQ(dump(), after);
  }
};

}  // namespace doc_test
