// Fuzzes what configuration, plug-ins and documents hand the command layer, headless: the input
// is built as a menu file into a command manager of its own, and each of its lines is read as an
// accelerator text and run as a function reference (plug-ins load from no folder). Modal boxes
// (accelerator conflicts, plug-in errors) are answered at once.
#include "app/settings.h"
#include "cmd/item.h"
#include "cmd/manager.h"
#include "fun/manager.h"
#include "win/idle.h"

#include "plat/menu.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include "fuzz_windows.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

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
    plat::wnd::set_answer_provider([](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;  // IDOK
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    return made;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    session();
    app::personality.items().set("label", "from personality");
    app::preferences.items().set("key", "ctrl+k");
    return session().folder() + "/menu.xml";
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);

  fun::manager_t functions;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string accelerator = line;
    std::uint32_t code = 0;
    cmd::parse_accelerator(accelerator, code);
    fun::event_t event;
    try {
      functions.execute(line, event);
    } catch (const std::exception&) {
    }
  }

  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
  {
    cmd::manager_t manager;
    if (HMENU menu = manager.get_menu(path, nullptr)) DestroyMenu(menu);
  }
  fuzz::reset_windows();
  win::delete_condemned();
  return 0;
}
