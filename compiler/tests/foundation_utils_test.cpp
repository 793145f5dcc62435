/*
 * Checks the text conversions, the verify helper and the folder search against fixed results. The
 * conversion and verify tests are plain calls with no shared state. The search tests run on real
 * folders that the fixture creates before each test and deletes after it, and they compare the
 * full paths that come back. One of them also changes the working folder, which belongs to the
 * whole process, so it must put it back before it ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/search_paths.h"
#include "ox/pdd/verify.h"

namespace {

TEST(conversions, read_numbers_like_a_stream_in_the_c_locale) {
  struct int_case {
    const char* text;
    int expected;
  };
  // Reading skips leading blanks and stops at the first character that does not fit, so "42abc"
  // gives 42; text with no number at all gives the default.
  for (const auto& c : std::initializer_list<int_case>{
           {"MISSING", 0}, {"42abc", 42}, {"  -17", -17}, {"", 0}, {"2147483647", 2147483647}}) {
    EXPECT_EQ(ox::from_string_int(c.text, 0), c.expected) << c.text;
  }
  // A default other than 0 shows that the caller's value comes back, not a fixed zero.
  EXPECT_EQ(ox::from_string_int("x", 7), 7);
  EXPECT_EQ(ox::from_string_int("99999999999", 7), 7);  // out of range reads as nothing

  // A minus sign is accepted and wraps modulo 2^32: 4294967296 - 1 = 4294967295.
  EXPECT_EQ(ox::from_string_unsigned("-1"), 4294967295u);
  EXPECT_EQ(ox::from_string_unsigned(""), 0u);
  EXPECT_EQ(ox::from_string_unsigned(" 12 "), 12u);

  EXPECT_DOUBLE_EQ(ox::from_string_double("96000.5Hz"), 96000.5);
  EXPECT_DOUBLE_EQ(ox::from_string_double("none"), 0.0);
  EXPECT_DOUBLE_EQ(ox::from_string_double("none", 1.5), 1.5);
  EXPECT_FLOAT_EQ(ox::from_string_float("0.25", 9.f), 0.25f);

  // In the first two calls the default is the opposite of the result, so the text itself must
  // decide. For "2" and "yes" the result equals the default passed.
  EXPECT_TRUE(ox::from_string_bool("1", false));
  EXPECT_FALSE(ox::from_string_bool("0", true));
  EXPECT_TRUE(ox::from_string_bool("2", true));
  EXPECT_FALSE(ox::from_string_bool("yes", false));

  // Written as a subtraction because 2147483648 does not fit an int, so the literal would take a
  // wider type before the minus applies.
  EXPECT_EQ(ox::to_string_int(-2147483647 - 1), "-2147483648");
  // Six significant digits are kept: 4294967295 * 1000 / 48000 is about 89478485.3 and prints as
  // 8.94785e+07.
  for (const auto& [value, text] : std::initializer_list<std::pair<double, const char*>>{
           {48000.0, "48000"}, {2.0 / 3.0, "0.666667"}, {4294967295.0 * 1000 / 48000, "8.94785e+07"}, {0.0, "0"}})
    EXPECT_EQ(ox::to_string_double(value), text);
}

TEST(verify, throws_its_text_or_a_default) {
  EXPECT_NO_THROW(ox::verify(true, "unused"));
  int x = 0;
  EXPECT_NO_THROW(ox::verify(&x));
  // Turns the outcome into text, so a call that fails to throw shows up as a readable mismatch.
  // Exceptions of other types pass through and fail the test.
  auto message = [](auto f) {
    try {
      f();
    } catch (const ox::exception_t& e) {
      return std::string(e.what());
    }
    return std::string("(no exception)");
  };
  EXPECT_EQ(message([] { ox::verify(false); }), "verify failed");
  EXPECT_EQ(message([] { ox::verify(static_cast<const int*>(nullptr), "no device"); }), "no device");
}

class search_paths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process reuse the same path, so each must start after the previous clean-up.
    root = std::filesystem::temp_directory_path() / ("pdd_search_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "one");
    std::filesystem::create_directories(root / "two");
    // Each temporary stream closes at the end of its statement, so the content is on disk before
    // the test body runs.
    std::ofstream(root / "two" / "kernel.segs.xml") << "<x/>";
    std::ofstream(root / "one" / "both.txt") << "1";
    std::ofstream(root / "two" / "both.txt") << "2";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string folder(const char* name) { return (root / name).string(); }

  std::filesystem::path root;
};

TEST_F(search_paths, list_is_split_and_each_folder_ends_with_the_separator) {
  ox::search_paths_t paths(";a;;b/;", '/');
  paths.add("c");
  EXPECT_EQ(paths.folders(), (std::vector<std::string>{"a/", "b/", "c/"}));
  EXPECT_EQ(ox::search_paths_t("x;y", '\\').folders(), (std::vector<std::string>{"x\\", "y\\"}));
  // Windows-style folders compose with the native separator.
  EXPECT_EQ(ox::search_paths_t("data\\kernels\\;tmp").folders(),
            (std::vector<std::string>{"data/kernels/", "tmp/"}));
}

TEST_F(search_paths, file_find_takes_the_first_folder_that_has_the_file) {
  ox::search_paths_t paths(folder("one") + ";" + folder("two"), '/');
  std::string name = "kernel.segs.xml";
  // On success the argument is overwritten with the full path, which is why the name is set again
  // before each search.
  ASSERT_TRUE(paths.file_find(name));
  EXPECT_EQ(name, folder("two") + "/kernel.segs.xml");

  name = "both.txt";
  ASSERT_TRUE(paths.file_find(name));
  EXPECT_EQ(name, folder("one") + "/both.txt");

  name = "absent.txt";
  EXPECT_FALSE(paths.file_find(name));
  EXPECT_EQ(name, "absent.txt");

  std::string empty;
  EXPECT_FALSE(paths.file_find(empty));

  // An existing path that no folder gives is found as it stands.
  std::string absolute = folder("two") + "/both.txt";
  EXPECT_TRUE(ox::search_paths_t("", '/').file_find(absolute));
  EXPECT_EQ(absolute, folder("two") + "/both.txt");
}

TEST_F(search_paths, a_relative_name_is_not_found_in_the_working_folder) {
  // The results are stored and the old folder restored before anything is checked.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root / "two");
  ox::search_paths_t paths(folder("one"), '/');
  std::string name = "kernel.segs.xml";  // in the working folder only
  const bool found = paths.file_find(name);
  // From the folder "two" this path leads to a file that exists, yet the search must still refuse
  // it.
  std::string relative = "../two/kernel.segs.xml";
  const bool found_relative = ox::search_paths_t("", '/').file_find(relative);
  std::filesystem::current_path(before);
  EXPECT_FALSE(found);
  EXPECT_EQ(name, "kernel.segs.xml");
  EXPECT_FALSE(found_relative);
}

}  // namespace
