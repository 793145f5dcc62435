// A fixture for runs of the real program under a private X server on the sample's "Signal flow"
// page: a headless start-up in this process first finds where its tab and page lie in the frame,
// so that points can be computed from page units.
#pragma once

#include "e2e_program.h"
#include "e2e_scenario.h"
#include "x11_client.h"
#include "x11_view.h"

#include "plat/xvfb.h"

#include <functional>
#include <string>

namespace e2e {

class signal_flow_fixture_t : public scenario_fixture_t {
protected:
  void SetUp() override {
    OX_REQUIRE_XVFB(server);
  }

  // The "Signal flow" tab and page as the program shows them once that tab is current; `also`
  // runs in the same start-up afterwards.
  void headless_targets(const std::string& design, const std::function<void()>& also = {}) {
    std::string console;
    run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
      struct found_t {
        HWND tabs = nullptr;
        POINT client{};
      } found;
      EnumChildWindows(
          win::find_window_by_name("main_container"),
          [](HWND hwnd, LPARAM data) -> BOOL {
            auto* tabs = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(hwnd));
            if (!tabs) return TRUE;
            for (const auto& page : tabs->pages())
              if (page_title(page->window) == "Signal flow")
                *reinterpret_cast<found_t*>(data) = {
                    hwnd, {page->rect.x + page->rect.width / 2, page->rect.y + page->rect.height / 2}};
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&found));
      ASSERT_NE(found.tabs, nullptr);
      tab = within_top_level(found.tabs, found.client);
      kit.click(found.tabs, found.client);
      kit.pump_until_idle();
      win::run_idle_actions();
      kit.pump_until_idle();
      for (doc::viewer_t* v : doc::all_viewers()) {
        if (!IsWindowVisible(v->hwnd()) || page_title(v->hwnd()) != "Signal flow") continue;
        page = view_of(v);
      }
      if (also) also();
    });
  }

  plat::testkit::xvfb_t server;
  POINT tab{};
  view_t page;
};

}  // namespace e2e
