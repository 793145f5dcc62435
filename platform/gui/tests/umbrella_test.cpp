// The umbrella headers are what system code includes: they must compile together.
#include "plat/gui.h"
#include "plat/win32.h"

#include <gtest/gtest.h>

TEST(umbrella, show_commands_are_shared_by_processes_and_windows) {
  EXPECT_EQ(SW_SHOWNORMAL, 1);
  EXPECT_EQ(SW_RESTORE, 9);
}
