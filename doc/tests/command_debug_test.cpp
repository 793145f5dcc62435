// The inspection commands in a program with no device plug-in beside it: the missing plug-in is
// reported, and the document and its history stay as they were.
#include "command_bench_fixture.h"
#include "plat/dialog.h"

namespace doc_test {
namespace {

using debug_without_plugins_test = bench_test_t;

TEST_F(debug_without_plugins_test, the_documentation_run_without_the_device_plugin_changes_nothing) {
  kit.expect_message_box("^Plugin Error$", "^Failed to load plugin DLL device\\.dll : .+$", IDOK);
  bench.select({bench.d[0], bench.g});
  std::string console;
  expect_no_change([&] { console = console_of([&] { ASSERT_TRUE(bench.run("DEBUG_auto_doc")); }); });
  EXPECT_NE(console.find("Failed to load plugin DLL device.dll : "), std::string::npos) << console;
  EXPECT_NE(console.find("Function auto_doc not found in device.dll\n"), std::string::npos) << console;
  EXPECT_TRUE(kit.unused_answers().empty());
}

}  // namespace
}  // namespace doc_test
