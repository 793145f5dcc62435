// The viewer finds a page's background image in the image folders: a stretched solid picture
// covers the window as the same picture taken straight, and without the folder the placeholder
// shows instead.
#include "viewer_fixture.h"

#include "ox/gdi/dc.h"
#include "plat/gdi.h"

namespace doc_test {
namespace {

class viewer_images_test : public viewer_fixture_t {
protected:
  ~viewer_images_test() override {
    app::environment.clear();
    ox::gdi::flush_image_cache();
  }
  // A borderless top-level window of one colour, w x h, taken as a picture.
  std::string solid(const std::string& path, COLORREF color, int w, int h) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = CreateSolidBrush(color);
    wc.lpszClassName = "viewer_images_solid";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr,
                                  nullptr, nullptr);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    kit.pump_until_idle();
    EXPECT_TRUE(plat::testkit::snapshot(window, path));
    DestroyWindow(window);
    return path;
  }
  // The pixels of the viewer's window that differ from the picture.
  long drawn_apart_from(const std::string& picture) {
    DestroyWindow(host);
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 160, 120, nullptr, nullptr, nullptr, nullptr);
    open(160, 120);
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    kit.pump_until_idle();
    const std::string actual = kit.folder() + "/drawn.png";
    EXPECT_TRUE(plat::testkit::snapshot(host, actual));
    return plat::testkit::compare_png(actual, picture, 8).differing();
  }
};

TEST_F(viewer_images_test, a_background_image_is_found_in_the_image_folders) {
  const std::string folder = kit.folder() + "/pictures/";
  std::filesystem::create_directories(folder);
  solid(folder + "red.png", RGB(200, 30, 30), 40, 30);
  const std::string whole = solid(kit.folder() + "/whole.png", RGB(200, 30, 30), 160, 120);
  set(page, "image", odb3::value_t(std::string("red.png")));
  set(page, "draw_style", odb3::value_t(1));  // stretched over the window

  ox::gdi::flush_image_cache();
  const long without = drawn_apart_from(whole);
  EXPECT_GT(without, 160 * 120 / 2);  // the placeholder

  app::environment.list("image_path") = {folder};
  ox::gdi::flush_image_cache();
  EXPECT_LT(drawn_apart_from(whole), 160 * 120 / 50);
}

}  // namespace
}  // namespace doc_test
