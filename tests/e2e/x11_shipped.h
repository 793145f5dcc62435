// The shipped program on a copy of the sample project under a private X server, for scenarios
// that drive it by X input. It runs the shipped personality with the end-to-end tests' fixed
// layout ("shipped_layout", generated from the shipped one), so a headless start-up of the same
// design in this process gives the places to point at.
#pragma once

#include "e2e_program.h"
#include "e2e_scenario.h"
#include "x11_client.h"
#include "x11_view.h"

#include "ox/archive.h"
#include "plat/xvfb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A loopback port nothing listens on now: the program's repository daemon takes it, so that
// programs of tests running side by side never stop each other's daemon when they end.
inline std::string free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  if (s >= 0) ::close(s);
  return bound ? std::to_string(ntohs(address.sin_port)) : "1";
}

class shipped_fixture_t : public scenario_fixture_t {
 protected:
  void SetUp() override {
    OX_REQUIRE_XVFB(server);
    std::filesystem::copy_file(OX_SAMPLE_PROJECT, project);
  }

  // The project's design, unpacked; read by the document loader in this process.
  std::string unpacked_design(const std::string& archive) {
    const std::string folder = kit.folder() + "/unpacked" + std::to_string(++unpacks) + "/";
    ox::unpack_archive(archive, folder);
    return folder + "data.qdm";
  }

  // Where the page titled so lies in the frame, from a headless start-up on the design, and the
  // point of its tab, clicked first when another page of its pane is showing; `also` runs in the
  // same start-up afterwards.
  struct place_t {
    view_t view;
    POINT tab{};
  };
  place_t place_of(const std::string& design, const std::string& title, const std::function<void()>& also = {}) {
    place_t out;
    std::string console;
    run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
      struct found_t {
        const std::string* title;
        HWND tabs = nullptr;
        POINT client{};
      } found{&title};
      EnumChildWindows(
          win::find_window_by_name("main_container"),
          [](HWND hwnd, LPARAM data) -> BOOL {
            auto* f = reinterpret_cast<found_t*>(data);
            if (auto* tabs = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd)))
              for (const auto& page : tabs->pages())
                if (page_title(page->window) == *f->title) {
                  f->tabs = hwnd;
                  f->client = {page->rect.x + page->rect.width / 2, page->rect.y + page->rect.height / 2};
                }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&found));
      ASSERT_NE(found.tabs, nullptr) << "no tab " << title;
      out.tab = within_top_level(found.tabs, found.client);
      kit.click(found.tabs, found.client);
      kit.pump_until_idle();
      win::run_idle_actions();
      kit.pump_until_idle();
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd()) && page_title(v->hwnd()) == title) out.view = view_of(v);
      if (also) also();
    });
    EXPECT_GT(out.view.scale, 0) << "no viewer shows " << title;
    return out;
  }

  // The instance of the class whose "text" or "ruid" is the name, in the open document.
  static odb3::instance_t* named(const char* cls, const std::string& name) {
    for (odb3::instance_t* o : odb3::get_context()->find_all(cls))
      if ((o->has_member("text") && o->get_string("text") == name) ||
          (o->has_member("ruid") && o->get_string("ruid") == name))
        return o;
    return nullptr;
  }

  // Starts the shipped program on the project, with a repository daemon port of its own and the
  // `environment` ("NAME=value" entries) besides the test's, and waits until it shows the project.
  std::unique_ptr<program_t> start(x11_client_t& x, Window& frame, const std::string& name,
                                   const std::vector<std::string>& environment = {}) {
    std::vector<std::string> words{"OX_KELDA_PORT=" + free_port()};
    words.insert(words.end(), environment.begin(), environment.end());
    auto varnu = std::make_unique<program_t>(E2E_VARNU, server.name(),
                                             std::vector<std::string>{"/personality=shipped_layout", project},
                                             kit.folder() + "/" + name + ".txt", words);
    EXPECT_TRUE(varnu->started());
    // Shown, and the project opened (start-up is over once the document says who wrote it).
    EXPECT_TRUE(wait_for(
        [&] {
          return !varnu->running() ||
                 ((frame = sample_frame(x)) != 0 &&
                  varnu->output().find("Project file was written by") != std::string::npos);
        },
        120))
        << varnu->output();
    x11_client_t::pause(500);
    return varnu;
  }

  plat::testkit::xvfb_t server;
  const std::string project = kit.folder() + "/sample.vpa";
  int unpacks = 0;
};

}  // namespace e2e
