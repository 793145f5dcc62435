// A shape's highlight function drawn through the drawing interface by the test plug-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings.h"
#include "doc/graphic_object.h"
#include "doc_fixture.h"
#include "ox/files.h"
#include "plat/gdiplus.h"
#include "plat/testkit.h"

namespace doc_test {
namespace {

// Copies the plug-in into the session's folder and points the global dll_path setting there. kit
// is a member, so its folder is available before the constructor body runs; the destructor clears
// the setting so that it does not reach later tests.
class graphic_hilite_test : public fixture_t {
protected:
  graphic_hilite_test() {
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "hilite.so");
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
  }
  ~graphic_hilite_test() override { app::personality.clear(); }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(graphic_hilite_test, a_shape_without_outline_highlights_through_its_function_over_its_bounds) {
  odb3::instance_t* plain = add("device", page, 30, 2, 48, 20);
  odb3::instance_t* shaped = add("device", page, 2, 2, 20, 20);
  {
    op_t op(db);
    odb3::instance_t* shape = db.create_instance("shape");
    shape->set("parent", odb3::value_t(shaped));
    // The reference says hilite.dll while the installed file is hilite.so, so the test also needs
    // the loader to map one name to the other.
    shape->set("on_draw_hilite", odb3::value_t("@DLL:hilite.dll:box"));
    shape->insert();
  }
  recording_manager_t m(&db, page);
  m.rebuild_if_needed();
  Gdiplus::Bitmap bitmap(60, 30, Gdiplus::PixelFormat32bppARGB);
  {
    ox::gdi::dc_t dc(nullptr, {0, 0, 60, 30}, &bitmap, nullptr);
    dc.clear(0xFFFFFF);
    dc.set_pen(0, 0);
    m.find_graphic(shaped)->draw_hilite(dc);
    m.find_graphic(plain)->draw_hilite(dc);
  }
  auto at = [&](int x, int y) {
    Gdiplus::Color c;
    bitmap.GetPixel(x, y, &c);
    // A COLORREF keeps red in its low byte, so 0x0000FF below is red.
    return c.ToCOLORREF() & 0xFFFFFF;
  };
  EXPECT_EQ(at(15, 5), 0x0000FFu);  // the function fills its bounds: (0, 0, 1, 1) relative
  EXPECT_EQ(at(3, 19), 0x0000FFu);
  // x 25 lies between the shaped object, which ends at 20, and the plain one, which starts at 30:
  // a fill beyond its bounds would show here.
  EXPECT_EQ(at(25, 11), 0xFFFFFFu);
  EXPECT_NE(at(39, 2), 0xFFFFFFu);   // a plain object: its rectangle
  EXPECT_EQ(at(39, 11), 0xFFFFFFu);
}

}  // namespace
}  // namespace doc_test
