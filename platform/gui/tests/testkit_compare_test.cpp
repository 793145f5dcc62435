// A picture comparison that could not compare is a failure under every reading of its result,
// never a count of no differing pixels.
#include "plat/testkit.h"

#include "ox/exception.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

namespace {

// Writes small PNG files into the folder of the fixture's session, then passes pairs of paths to
// the two comparison functions and checks the results through their accessors. Pairs that cannot
// be compared come first, then a result no comparison has filled. A picture against itself comes
// last, showing that the same checks can also succeed.
class compare_png_test : public ::testing::Test {
protected:
  // A white picture of the size.
  std::string picture(const std::string& name, int width, int height) {
    const std::string path = kit.folder() + "/" + name;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    // EXPECT rather than ASSERT, whose bare return would not compile in a function returning a
    // string; after a failed write the path is still returned.
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    return path;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(compare_png_test, a_picture_that_cannot_be_read_or_differs_in_size_fails_every_check) {
  const std::string white = picture("white.png", 20, 10);
  const std::string wider = picture("wider.png", 21, 10);
  const std::string missing = kit.folder() + "/missing.png";
  const std::string garbage = kit.folder() + "/garbage.png";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is compared.
  std::ofstream(garbage) << "not a picture";
  const struct {
    std::string actual, expected, problem;
  } cases[] = {
      {missing, white, "cannot read " + missing},
      {white, missing, "cannot read " + missing},
      {garbage, white, "cannot read " + garbage},
      {white, wider, "the sizes differ: 20x10 (" + white + ") and 21x10 (" + wider + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actual + " against " + c.expected);
    const plat::testkit::png_difference_t d = plat::testkit::compare_png(c.actual, c.expected, 255);
    EXPECT_FALSE(d.compared());
    // Only the start is compared, so a problem may go on with further detail after the path.
    EXPECT_EQ(d.problem().substr(0, c.problem.size()), c.problem);
    // No long exceeds LONG_MAX, so a limit on the count alone could never make this false.
    EXPECT_FALSE(d.within(LONG_MAX));
    EXPECT_THROW(d.differing(), ox::exception_t);
    EXPECT_EQ(d.describe(), d.problem());
    const plat::testkit::kept_picture_t kept = plat::testkit::compare_with_kept(c.actual, c.expected, 255, LONG_MAX);
    EXPECT_FALSE(kept.same);
    EXPECT_NE(kept.message.find(c.problem), std::string::npos) << kept.message;
  }
  EXPECT_FALSE(plat::testkit::png_difference_t().within(LONG_MAX)) << "nothing compared is no match";

  const plat::testkit::png_difference_t same = plat::testkit::compare_png(white, white, 0);
  EXPECT_TRUE(same.compared());
  EXPECT_TRUE(same.within(0));
  EXPECT_EQ(same.differing(), 0);
  EXPECT_EQ(same.describe(), "0 pixels differ");
}

}  // namespace
