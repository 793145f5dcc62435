// The device-label draw function on the fake host's recording drawing object.
#include "varnu/device_label.h"

#include "fake_host/drawing.h"
#include "fake_host/host.h"
#include "plugin/registry.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/value.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs the draw functions on a recording drawing object and checks the calls it keeps as text
// lines. The draw helper builds a device and a label whose parent is that device, runs
// device_label on the label and returns the lines in call order. The tests then compare those
// lines by content and by position.
class device_label_test : public ::testing::Test {
protected:
  device_label_test() {
    odb3::context_t& c = host.context();
    // The class is added only when the context does not have it yet, so it is not defined twice.
    if (!c.get_class("labelled_device", false)) {
      odb3::class_t* device = c.create_subclass_by_name("labelled_device", "object");
      device->add_member_int("color_rgb", 0, 0);
      device->add_member_string("text", "", 0);
      device->add_member_int("child_window_open", 0, 0);
    }
  }

  std::vector<std::string> draw(COLORREF colour, int open) {
    odb3::context_t& c = host.context();
    c.begin_operation("setup");
    odb3::instance_t* device = c.create_instance("labelled_device");
    device->set("color_rgb", odb3::value_t(static_cast<int>(colour)));
    device->set("text", odb3::value_t("Gain 1"));
    device->set("child_window_open", odb3::value_t(open));
    device->insert();
    odb3::instance_t* label = c.create_instance("object");
    // The label is a plain object; this link is the only way the draw function reaches the colour,
    // text and open state.
    label->set("parent", odb3::value_t(device));
    label->insert();
    c.commit_operation();
    fake_host::drawing_t drawing(label);
    // Looked up by name instead of called directly, so the PLUGIN_DRAW registration is tested too.
    kiv::draw_func_t function = plugin::cpp_func_registry_t::get().draw_func_get("device_label");
    EXPECT_NE(function, nullptr);
    if (function) function(&drawing);
    return drawing.lines;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {}};
};

TEST_F(device_label_test, text_colour_contrasts_with_the_device_colour) {
  // The two greys sit on either side of one half: 128 / 255 is 0.502, 127 / 255 is 0.498. Pure
  // red, in the low byte, weighs only 0.30 and takes white text, 16777215.
  struct row_t {
    COLORREF colour;
    const char* brush;
  } rows[] = {{0xFFFFFF, "set_brush 0"}, {0x000000, "set_brush 16777215"}, {0x808080, "set_brush 0"},
              {0x7F7F7F, "set_brush 16777215"}, {0x0000FF, "set_brush 16777215"}};
  for (const row_t& row : rows) {
    const std::vector<std::string> lines = draw(row.colour, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.brush), lines.end()) << std::hex << row.colour;
  }
}

TEST_F(device_label_test, paints_gradient_box_bevel_text_and_the_open_overlay) {
  const std::vector<std::string> closed = draw(0xFFFFFF, 0);
  ASSERT_EQ(closed.size(), 7u);
  EXPECT_NE(closed[0].find("set_brush_gradient"), std::string::npos);
  // 13421772 is 0xCCCCCC: white with its value lowered by 0.2 leaves 0.8 * 255 = 204 in each
  // channel.
  EXPECT_NE(closed[0].find("16777215 13421772"), std::string::npos) << closed[0];
  EXPECT_EQ(closed[1].rfind("fill_rectangle", 0), 0u);
  EXPECT_EQ(closed[2].rfind("draw_rectangle", 0), 0u);
  EXPECT_EQ(closed[3].rfind("draw_shading", 0), 0u);
  EXPECT_EQ(closed[4], "set_font arial 12 0");
  EXPECT_NE(closed[6].find("Gain 1"), std::string::npos);
  const std::vector<std::string> open = draw(0xFFFFFF, 1);
  // The open flag adds one call, and it must come after the seven others.
  ASSERT_EQ(open.size(), 8u);
  EXPECT_EQ(open[7].rfind("fill_translucent", 0), 0u);

  fake_host::drawing_t nothing;
  plugin::cpp_func_registry_t::get().draw_func_get("device")(&nothing);
  EXPECT_TRUE(nothing.lines.empty());
}

}  // namespace
