#include "plugin/registry.h"

#include "ox/corba/orb.h"
#include "ox/pm/repository_proxy.h"
#include "sim/sim_process.h"
#include "plat/base.h"
#include "plat/dll.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

TEST(oxcman_plugin, the_library_resolves_every_name_it_registers) {
  const std::set<std::string> expected{
      "init_corba",         "startup",         "shutdown",
      "connect",            "connect_init",    "disconnect",
      "disconnect_init",    "is_connected",    "test",
      "on_status_timer",    "on_status_toggle_window_init",
      "on_status_toggle_window",               "on_change_value",
      "on_change_text",     "on_spec_change",  "on_change_device_id",
      "on_change_ruid",     "on_create_control",
      "on_destroy_control", "on_timer",        "preset_save_default",
      "preset_save_default_init",              "preset_load_default",
      "preset_load_default_init",              "preset_compare_default",
      "poll_all",           "poll_all_init",   "on_fake_paint",
      "diagnostics",        "diagnostics_check"};
  ASSERT_EQ(expected.size(), 30u);
  std::set<std::string> registered;
  for (const auto& entry : plugin::cpp_func_registry_t::get().events()) registered.insert(entry.first);
  EXPECT_EQ(registered, expected);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own, opened without its entry point: this program holds the control link
  // already, so a load through the entry is refused (below).
  EXPECT_EXIT(
      {
        void* library = dlopen(OXCMAN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!library) std::_Exit(2);
        auto events = reinterpret_cast<kiv::event_func_get_t>(dlsym(library, kiv::event_func_get_name));
        auto draws = reinterpret_cast<kiv::draw_func_get_t>(dlsym(library, kiv::draw_func_get_name));
        if (!events || !draws) std::_Exit(3);
        int missing = 0;
        for (const std::string& name : expected) {
          if (!events(name.c_str())) {
            std::fprintf(stderr, "missing %s\n", name.c_str());
            ++missing;
          }
        }
        if (!draws("on_paint")) ++missing;
        // startup and on_destroy_control share one empty handler
        if (events("startup") != events("on_destroy_control")) ++missing;
        std::_Exit(missing == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(oxcman_plugin, a_second_copy_in_one_process_is_refused_and_the_first_keeps_working) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This program is the first copy. A second one whose load went through and was unloaded again
  // would take the ORB's stubs with it, and the first copy's next reference would abort.
  EXPECT_EXIT(
      {
        ox::corba::orb_t::init("", false, 0);
        sim::sim_process_t server;
        HMODULE library = LoadLibraryA(OXCMAN_PLUGIN);
        const DWORD error = GetLastError();
        if (library) FreeLibrary(library);
        ox::pm::repository_proxy_create(server.locator("kelda"))->ping();
        std::_Exit(library ? 3 : error == ERROR_DLL_INIT_FAILED ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "the control link is loaded in this process already; this copy is refused");
}

}  // namespace
