#include "plugin/registry.h"

#include "plat/dll.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(oxcman_plugin, the_library_resolves_every_name_it_registers) {
  const std::set<std::string> expected{"on_create_control",      "on_change_device_id", "on_change_ruid",
                                       "on_spec_change",         "on_destroy_control",  "startup",
                                       "on_status_timer",        "on_status_toggle_window",
                                       "on_status_toggle_window_init"};
  std::set<std::string> registered;
  for (const auto& entry : plugin::cpp_func_registry_t::get().events()) registered.insert(entry.first);
  EXPECT_EQ(registered, expected);

  HMODULE library = LoadLibraryA(OXCMAN_PLUGIN);
  ASSERT_NE(library, nullptr);
  auto events = reinterpret_cast<kiv::event_func_get_t>(GetProcAddress(library, kiv::event_func_get_name));
  ASSERT_NE(events, nullptr);
  for (const std::string& name : expected) EXPECT_NE(events(name.c_str()), nullptr) << name;
  EXPECT_EQ(events("connect"), nullptr);  // not yet
  FreeLibrary(library);
}

}  // namespace
