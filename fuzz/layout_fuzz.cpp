// Fuzzes layout files through the window factory, headless: the text is written as a layout,
// preprocessed with a few settings as variables and built into windows by the registered classes
// (a frame, a child, and the controls of "win::subclass_t"). A layout either builds or fails with
// an exception; everything it built is destroyed and deleted before the next input.
#include "app/settings.h"
#include "win/factory.h"
#include "win/idle.h"

#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include "fuzz_windows.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <fstream>
#include <string>

namespace {

class frame_t : public win::window_t {
public:
  explicit frame_t(const char* name) : window_t(true), name_(name) {}
  const char* get_class_name() const override { return name_; }

private:
  const char* name_;
};

win::window_t* make_frame(win::window_spec_t* request) {
  request->style = WS_OVERLAPPEDWINDOW;
  return new frame_t("oxw::fuzz_frame");
}
win::window_t* make_child(win::window_spec_t* request) {
  request->style = WS_CHILD | WS_VISIBLE;
  return new frame_t("oxw::fuzz_child");
}
const win::factory_registrar_t frame_class("f::frame", &make_frame);
const win::factory_registrar_t child_class("f::child", &make_child);

// Never destroyed: at exit the window system's per-thread state is gone before static objects
// are, so only the session's folder is removed then.
plat::testkit::session_t& session() {
  static plat::testkit::session_t* s = [] {
    auto* made = new plat::testkit::session_t;
    static const std::string folder = made->folder();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return made;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    session();
    app::personality.items().set("width", "300");
    app::personality.items().set("name", "main");
    app::preferences.items().set("name", "preferred");
    return session().folder() + "/layout.xml";
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
  try {
    win::load_windows(path);
  } catch (const std::exception&) {
  }
  fuzz::reset_windows();  // destroys every window the layout made
  win::delete_condemned();
  return 0;
}
