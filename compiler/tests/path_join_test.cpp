/*
 * Checks that joining path parts leaves a single forward slash between them, whatever slashes or
 * backslashes they begin or end with.
 */
#include <gtest/gtest.h>

#include "ox/pdd/path_join.h"

namespace {

TEST(path_join, one_slash_between_parts_whatever_the_settings_end_in) {
  struct case_t {
    std::initializer_list<std::string> parts;
    const char* path;
  };
  // Empty parts add no slash, a leading "/" keeps the path absolute, and a last part of "/" leaves
  // a closing slash.
  const case_t cases[] = {
      {{"/opt/product", "dsp/kernel.segs.xml"}, "/opt/product/dsp/kernel.segs.xml"},
      {{"/opt/product/", "dsp/kernel.segs.xml"}, "/opt/product/dsp/kernel.segs.xml"},
      {{"/opt/product//", "\\dsp\\kernel.segs.xml"}, "/opt/product/dsp/kernel.segs.xml"},
      {{"C:\\base\\", "devices"}, "C:/base/devices"},
      {{"targets", "unit_a", "/"}, "targets/unit_a/"},
      {{"", "devices"}, "devices"},
      {{"/", "devices"}, "/devices"},
      {{"base", ""}, "base"},
      {{"/a/", "b/", "c"}, "/a/b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::path_join(c.parts), c.path);
  EXPECT_EQ(ox::path_join("/opt/base", "app21k"), "/opt/base/app21k");
}

}  // namespace
