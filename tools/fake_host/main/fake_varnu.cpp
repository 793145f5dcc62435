// fake_varnu: a stand-in application process for tests of plug-ins that start further instances
// or talk to another one. It makes the fake host's headless main frame (titled by "/title",
// default "Varnu"), loads the personality file named by "/personality" (its "dll_path" entries
// relative to this program's folder), puts the command-line options into the environment, runs
// "init_functions" and "startup_functions" with them, and then pumps messages. It prints
// "fake_varnu: started <title>" when ready, "fake_varnu: front" whenever its frame is brought to
// the front, runs "can_close_functions" when asked to close, and closes on a "quit" line on its
// standard input (not at its end). "/host_folder" names the folder for its program and data folders
// (default: a new folder in $TMPDIR, or /tmp).
#include "fake_host/host.h"

#include "app/settings.h"
#include "fun/manager.h"

#include "ox/args_map.h"
#include "plat/window.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

void say(const std::string& line) {
  std::cout << "fake_varnu: " << line << std::endl;
}

}  // namespace

int main() {
  try {
    const ox::args_map_t options;
    std::string folder = options.value("/host_folder");
    if (folder.empty()) {
      const char* temp = std::getenv("TMPDIR");
      std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/fake_varnu-XXXXXX";
      if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder");
      folder = pattern;
    }
    fake_host::host_t host(folder, {});
    for (const auto& [name, value] : options) app::environment.items()[name] = value;
    if (options.has("/personality")) app::personality.load(options.value("/personality"));
    const std::string title = options.has("/title") ? options.value("/title") : std::string("Varnu");
    SetWindowTextA(host.main_frame(), title.c_str());
    host.on_close = [] { return fun::run_function_list("can_close_functions", {}, false); };

    const std::map<std::string, std::string> environment(options.begin(), options.end());
    fun::run_function_list("init_functions", environment, true);
    ShowWindow(host.main_frame(), SW_SHOWNORMAL);
    fun::run_function_list("startup_functions", environment, true);
    say("started " + title);

    const HWND frame = host.main_frame();
    std::thread reader([frame] {
      std::string line;
      // Only a "quit" line closes: a child started without a pipe may read end of input at once.
      while (std::getline(std::cin, line))
        if (line == "quit") {
          PostMessageA(frame, WM_CLOSE, 0, 0);
          break;
        }
    });
    reader.detach();  // blocked in a read until the input closes; the process ends around it

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // The one message another process posts to bring a window forward.
      if (msg.message == WM_NULL && msg.hwnd == frame) say("front");
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    fun::run_function_list("shutdown_functions", {}, true);
    std::cout << host.console();
    say("closed");
    std::cout.flush();
    std::_Exit(0);  // the input reader may still be blocked
  } catch (const std::exception& e) {
    say(std::string("error: ") + e.what());
    return 1;
  }
}
