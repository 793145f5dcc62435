// A fixture for runs of the real program under a private X server on the sample's "Signal flow"
// page: a headless start-up in this process first finds where its tab and page lie in the frame,
// so that points can be computed from page units.
#pragma once

#include "e2e_program.h"
#include "e2e_scenario.h"
#include "x11_client.h"
#include "x11_view.h"

#include "plat/xvfb.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace e2e {

// Clicks the "Signal flow" tab (at `tab`, the page placed as `page`) once the first page is drawn
// (its grid where the fader's fill will be: a frame not yet drawn could pass for the fill), then
// waits for the fill.
inline bool show_signal_flow(x11_client_t& x, Window frame, const view_t& page, POINT tab) {
  const RECT fader_fill = page.around(265, 245, 7);
  if (!wait_for([&] { return varied(x.pixels(frame, fader_fill)); }, 60)) return false;
  x.pointer_click(frame, tab);
  return wait_for([&] { return uniform(x.pixels(frame, fader_fill)); }, 60);
}

class signal_flow_fixture_t : public scenario_fixture_t {
protected:
  void SetUp() override {
    OX_REQUIRE_XVFB(server);
  }

  // A copy of the sample under the name in the test's folder, its targets found headless (and
  // `also` run in that start-up).
  std::string prepared(const std::string& name, const std::function<void()>& also = {}) {
    const std::string design = kit.folder() + "/" + name;
    std::filesystem::copy_file(OX_SAMPLE_DESIGN, design);
    headless_targets(design, also);
    EXPECT_GT(tab.x, 0);
    EXPECT_GT(page.scale, 0);
    return design;
  }

  // The "Signal flow" tab and page as the program shows them once that tab is current; `also`
  // runs in the same start-up afterwards.
  void headless_targets(const std::string& design, const std::function<void()>& also = {}) {
    std::string console;
    run_console("/personality=" + personality("e2e") + " /open=" + design, console, [&] {
      const tab_place_t found = find_tab("Signal flow");
      ASSERT_NE(found.strip, nullptr);
      tab = within_top_level(found.strip, found.client);
      kit.click(found.strip, found.client);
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

  bool show_signal_flow(x11_client_t& x, Window frame) { return e2e::show_signal_flow(x, frame, page, tab); }

  plat::testkit::xvfb_t server;
  POINT tab{};
  view_t page;
};

}  // namespace e2e
