// The compiler run as the progress window runs it: its standard output goes through the window's
// tag reader, which must find the appended texts and give back the plain output as written,
// whatever the paths and messages hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ox/proc/process.h"
#include "ox/progress.h"
#include "ox/progress_process.h"
#include "plat/testkit_files.h"

namespace {

using testing::HasSubstr;

class recorded_progress_t : public ox::progress_if_t {
 public:
  void append_text(const std::string& text) override { appended.push_back(text); }
  void set_text(const std::string& text) override { texts.push_back(text); }
  void set_percent(double fraction) override { percents.push_back(fraction); }
  void set_animation(const std::string&) override {}
  bool get_flag() override { return false; }
  void close_and_wait() override {}
  void enable_cancel(bool) override {}
  bool is_canceled(bool) override { return false; }

  std::vector<std::string> appended;
  std::vector<std::string> texts;
  std::vector<double> percents;
};

class compiler_progress_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // A folder whose name the channel has to carry: "&" and "<" are escaped on the way.
    folder = root / "a&b <c>";
    std::filesystem::create_directory(folder);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  int run(const std::vector<std::string>& arguments) {
    std::string command_line = ox::proc::quote_argument(OX_VORN_COMPILER);
    for (const auto& argument : arguments) command_line += ox::proc::quote_argument(argument);
    std::ostringstream plain_stream;
    const int code = ox::proc::create_process_with_progress(OX_VORN_COMPILER, command_line, &progress, plain_stream);
    plain = plain_stream.str();
    return code;
  }
  std::string in_folder(const std::string& name) const { return (folder / name).string(); }

  std::filesystem::path root;
  std::filesystem::path folder;
  recorded_progress_t progress;
  std::string plain;
};

TEST_F(compiler_progress_test, a_compile_reads_back_as_it_was_written) {
  std::filesystem::copy_file(std::string(OX_COMPILER_SAMPLES) + "/no_unit.xml", in_folder("design.xml"));
  const std::string design = in_folder("design.xml");
  ASSERT_EQ(run({design}), 0);

  // The echo comes back unescaped. The printed document is XML: the reader meets its elements as
  // tags it does not know and drops them, so it neither shows nor drives anything.
  EXPECT_THAT(plain, testing::StartsWith("vorn_compiler command line:\n"));
  EXPECT_THAT(plain, HasSubstr(" " + design + " \nloading previous report... none found\n"));
  EXPECT_THAT(plain, testing::Not(HasSubstr("vorn_design")));
  EXPECT_TRUE(progress.texts.empty());
  // Nothing to do: no stage, so no percent; one appended text, the timing line, also left in the
  // plain output for a person.
  EXPECT_TRUE(progress.percents.empty());
  ASSERT_EQ(progress.appended.size(), 1u);
  EXPECT_THAT(progress.appended[0], testing::MatchesRegex("DSP compilation took [0-9.e+]+ secs\n"));
  EXPECT_THAT(plain, testing::EndsWith(progress.appended[0]));
}

TEST_F(compiler_progress_test, a_fatal_message_reads_back_whole) {
  const std::string design = in_folder("missing.xml");
  ASSERT_EQ(run({design, in_folder("report.xml"), in_folder("fatal.xml")}), 100);

  const std::string message = "VORN compiler OX exception: could not load '" + design + "' reason: ";
  ASSERT_EQ(progress.appended.size(), 1u);
  EXPECT_THAT(progress.appended[0], testing::StartsWith(message));
  EXPECT_THAT(progress.appended[0], testing::EndsWith(".\n"));
  EXPECT_THAT(plain, testing::EndsWith(progress.appended[0]));

  EXPECT_THAT(plat::testkit::read_file(in_folder("fatal.xml")), testing::StartsWith("<compile_fatal_error>VORN compiler OX exception: could not load '" +
                                               root.string() + "/a&amp;b &lt;c&gt;/missing.xml' reason: "));
}

}  // namespace
