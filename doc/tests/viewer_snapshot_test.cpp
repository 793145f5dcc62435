// A page with every drawing feature, compared with the reviewed fixtures/viewer_snapshot.png.
#include <cstdlib>

#include "viewer_fixture.h"

namespace doc_test {
namespace {

using viewer_snapshot_test = viewer_fixture_t;

// Builds one page from graphics in different states, lets a real window paint it, and compares a
// picture of that window with the kept one. Objects are set up first, then the viewer is opened,
// then graphics are selected, and the picture is taken once painting has finished.
TEST_F(viewer_snapshot_test, a_page_with_grid_ghosts_highlights_and_wires) {
  // The fixture's window is replaced by a popup without border or caption, so its client area is
  // exactly the 320 by 200 pixels that are compared.
  DestroyWindow(host);
  host = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
  app::preferences.section("graphics").set_bool("draw_grid", true);
  app::preferences.section("graphics").set_int("grid", 10);
  set(page, "color_rgb", odb3::value_t(0xF0F0F0));

  odb3::instance_t* ghost = box("ghost", 10, 10, 70, 50);
  set(ghost, "ghost", odb3::value_t(true));
  odb3::instance_t* selected = box("selected", 100, 10, 160, 50);
  set(selected, "on_paint", odb3::value_t(std::string()));  // the outline alone
  odb3::instance_t* marked = box("marked", 190, 10, 250, 50);
  set(marked, "attention", odb3::value_t(true));
  set(marked, "error", odb3::value_t(true));
  set(marked, "warning", odb3::value_t(true));
  odb3::instance_t* plain = box("plain", 10, 120, 70, 170);
  set(plain, "color_rgb", odb3::value_t(0x00A000));

  // Both ports stand at the same height, so this wire runs level; the next two run at a slant.
  odb3::instance_t* thin = wire(add("port", page, 70, 140, 76, 146), add("port", page, 200, 140, 206, 146));
  set(thin, "color_rgb", odb3::value_t(0xFFFFFF));
  set(thin, "second_style", odb3::value_t(std::string("arrow")));
  odb3::instance_t* thick = wire(add("port", page, 70, 160, 76, 166), add("port", page, 200, 180, 206, 186));
  set(thick, "color_rgb", odb3::value_t(0xC08000));
  set(thick, "width", odb3::value_t(6));
  set(thick, "first_style", odb3::value_t(std::string("arrow")));
  odb3::instance_t* chosen = wire(add("port", page, 70, 80, 76, 86), add("port", page, 280, 100, 286, 106));
  set(chosen, "width", odb3::value_t(3));
  set(chosen, "attention", odb3::value_t(true));

  doc::viewer_t* v = open(320, 200);
  // Graphics exist after the rebuild, and selecting needs them.
  v->rebuild_if_needed();
  v->find_graphic(selected)->select();
  v->find_graphic(chosen)->select();
  // Repaints the host together with its child windows at once, so the selection outlines are in
  // the picture.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  kit.pump_until_idle();

  const std::string actual = kit.folder() + "/viewer_snapshot.png";
  ASSERT_TRUE(plat::testkit::snapshot(host, actual));
  // The last argument works out as 64000 / 200 - 1 = 319, just under one pixel in two hundred.
  const auto kept =
      plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/viewer_snapshot.png", 8, 320 * 200 / 200 - 1);
  EXPECT_TRUE(kept.same) << kept.message;
}

}  // namespace
}  // namespace doc_test
