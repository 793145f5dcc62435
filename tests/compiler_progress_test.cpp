// The compiler run as the progress window runs it: its standard output goes through the window's
// tag reader, which must find the appended texts and give back the plain output as written,
// whatever the paths and messages hold. And run on a terminal, as a person runs it: each line
// once, untagged and unescaped; a failed compile shows its errors; --help is the help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ox/proc/process.h"
#include "ox/progress.h"
#include "ox/progress_process.h"
#include "plat/testkit_child.h"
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

  // Through the progress window's reader, over a pipe, in the folder.
  int run(const std::vector<std::string>& arguments) {
    struct working_folder_t {
      std::filesystem::path before = std::filesystem::current_path();
      explicit working_folder_t(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
      ~working_folder_t() { std::filesystem::current_path(before); }
    } working(folder);
    std::string command_line = ox::proc::quote_argument(OX_VORN_COMPILER);
    for (const auto& argument : arguments) command_line += ox::proc::quote_argument(argument);
    std::ostringstream plain_stream;
    const int code = ox::proc::create_process_with_progress(OX_VORN_COMPILER, command_line, &progress, plain_stream);
    plain = plain_stream.str();
    return code;
  }
  // On a terminal of its own (a pseudo-terminal), in the folder; what the terminal showed, with
  // its line ends as the program wrote them.
  int run_on_terminal(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{OX_VORN_COMPILER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int terminal = -1, program_side = -1;
    winsize size{50, 200, 0, 0};
    if (::openpty(&terminal, &program_side, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return -1;
    }
    const std::string where = folder.string();
    plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
      ::setsid();
      ::ioctl(program_side, TIOCSCTTY, 0);
      for (int target = 0; target < 3; ++target) ::dup2(program_side, target);
      ::close(program_side);
      ::close(terminal);
      if (::chdir(where.c_str()) == 0) ::execv(argv[0], argv.data());
      ::_exit(127);
    });
    ::close(program_side);
    shown.clear();
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) != 0;) {
      if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR) break;  // EIO: the program's side is closed
    }
    ::close(terminal);
    shown = std::regex_replace(shown, std::regex("\r\n"), "\n");
    return plat::testkit::child_t::exit_code(child.wait());
  }

  // Standard output and error into one pipe, as a person's "2>&1 | less" takes them; what came
  // through, as written.
  int run_into_pipe(const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe: " << std::strerror(errno);
      return -1;
    }
    std::vector<std::string> words{OX_VORN_COMPILER};
    words.insert(words.end(), arguments.begin(), arguments.end());
    plat::testkit::child_t child(plat::testkit::spawn_t(words, {}, -1, ends[1], ends[1]));
    ::close(ends[1]);
    piped.clear();
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) piped.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR) break;
    }
    ::close(ends[0]);
    return plat::testkit::child_t::exit_code(child.wait());
  }

  std::string in_folder(const std::string& name) const { return (folder / name).string(); }
  void sample_copy(const std::string& sample, const std::string& name) const {
    std::filesystem::copy_file(std::string(OX_COMPILER_SAMPLES) + "/" + sample, in_folder(name));
  }

  std::filesystem::path root;
  std::filesystem::path folder;
  recorded_progress_t progress;
  std::string plain;
  std::string shown;  // on the terminal
  std::string piped;  // through a pipe, unread by any tag reader
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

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

// A person at a terminal reads every line once, as it was meant, with no markup; a program reading
// the same run through a pipe still gets the tagged channel, stage by stage.
TEST_F(compiler_progress_test, a_terminal_shows_each_line_once_and_plain) {
  sample_copy("stage_2n.xml", "design.xml");
  const std::string design = in_folder("design.xml");
  ASSERT_EQ(run_on_terminal({design, in_folder("report.xml"), in_folder("fatal.xml"), "C"}), 0) << shown;
  EXPECT_THAT(shown, testing::StartsWith("vorn_compiler command line:\n" + std::string(OX_VORN_COMPILER) + " " +
                                         design + " "));  // the folder "a&b <c>" as it is
  for (const char* tag : {"<append_text>", "</append_text>", "<percent>", "&amp;", "&lt;"})
    EXPECT_THAT(shown, testing::Not(HasSubstr(tag))) << shown;
  EXPECT_THAT(shown, testing::ContainsRegex("\nDevice check\\.\\.\\. done \\([0-9]+ms\\)\n"));
  EXPECT_EQ(count_of(shown, "Device check..."), 1u) << shown;
  EXPECT_EQ(count_of(shown, "DSP compilation took"), 1u) << shown;

  ASSERT_EQ(run({design, in_folder("report.xml"), in_folder("fatal.xml"), "C"}), 0);
  EXPECT_THAT(progress.appended, testing::Contains("Device check..."));
  EXPECT_THAT(progress.appended, testing::Contains(" done\n"));
  EXPECT_FALSE(progress.percents.empty());
  EXPECT_EQ(count_of(plain, "Device check..."), 1u) << plain;
}

// A compile that fails shows what failed, on a terminal and in the plain output of a pipe: each
// error of the report before the line that ends the compile, whether a stage stopped it or the
// compile ran to its end with errors.
TEST_F(compiler_progress_test, a_failed_compile_shows_its_errors_before_it_ends) {
  struct row_t {
    const char* sample;
    std::string error;  // the first error, as the report holds it
    const char* last;   // what follows the errors
  };
  const row_t rows[] = {
      {"failures/undriven_connection.xml", "error: Bad design file - connection has no source port (K1)\n",
       "Compiler serious failure: Compile failed: Compile aborted due to above error.\n FAILURE\n"},
      {"failures/cross_wiring.xml", "error: Wiring between west and east - use KLOR instead\n",
       "Compiler serious failure: Compile failed: aborted due to above error(s).\n FAILURE\n"},
      {"failures/unit_roles.xml", "error: ", "DSP compilation took"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.sample);
    std::filesystem::remove(in_folder("design.xml"));
    sample_copy(row.sample, "design.xml");
    std::filesystem::remove(in_folder("report.xml"));
    ASSERT_EQ(run_on_terminal({in_folder("design.xml"), in_folder("report.xml"), in_folder("fatal.xml"), "C"}), 100);
    const std::string report = plat::testkit::read_file(in_folder("report.xml"));
    const std::size_t errors = count_of(report, "<error>") - (std::string(row.last).starts_with("Compiler") ? 1 : 0);
    ASSERT_GT(errors, 0u) << report;
    for (const std::string* out : {&shown, &plain}) {
      if (out == &plain) {
        std::filesystem::remove(in_folder("report.xml"));
        ASSERT_EQ(run({in_folder("design.xml"), in_folder("report.xml"), in_folder("fatal.xml"), "C"}), 100);
      }
      const std::size_t first = out->find(row.error);
      ASSERT_NE(first, std::string::npos) << *out;
      EXPECT_EQ(count_of(*out, "\nerror: "), errors) << *out;
      EXPECT_LT(first, out->find(row.last)) << *out;
    }
    EXPECT_FALSE(std::filesystem::exists(in_folder("fatal.xml")));
  }
}

// --help and -h are the help, wherever they stand; an option the program does not know is a
// fatal error with the help after it; "--" lets a file name begin with "-".
TEST_F(compiler_progress_test, help_and_unknown_options) {
  const std::string usage = "Usage: <input_file> [<output_file>] [<report_file>] [flags] [vorn_name]\n";
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, {"-h"}, {in_folder("design.xml"), "--help", in_folder("report.xml")}}) {
    SCOPED_TRACE(words.front());
    ASSERT_EQ(run_on_terminal(words), 0);
    EXPECT_THAT(shown, HasSubstr(usage + "  <input_file>"));
    EXPECT_THAT(shown, HasSubstr("--toolchain-folder=<folder>"));
    EXPECT_THAT(shown, HasSubstr("-h, --help"));
    ASSERT_EQ(run(words), 0);
    EXPECT_TRUE(progress.appended.empty());
    EXPECT_FALSE(std::filesystem::exists(in_folder("report.xml")));
  }

  const std::string unknown = "VORN compiler OX exception: unknown option '--frobnicate'.\n";
  ASSERT_EQ(run_on_terminal({"--frobnicate", in_folder("design.xml")}), 101);
  EXPECT_EQ(count_of(shown, unknown), 1u) << shown;
  EXPECT_THAT(shown, HasSubstr(unknown + usage));
  // A caller gets its fatal-error report, as for any other fatal error.
  ASSERT_EQ(run({in_folder("design.xml"), "--frobnicate", in_folder("report.xml"), in_folder("fatal.xml")}), 100);
  EXPECT_EQ(plat::testkit::read_file(in_folder("fatal.xml")),
            "<compile_fatal_error>VORN compiler OX exception: unknown option '--frobnicate'.</compile_fatal_error>");
  EXPECT_THAT(progress.appended, testing::ElementsAre(unknown));
  EXPECT_FALSE(std::filesystem::exists(in_folder("report.xml")));
  // Into a pipe without a report file: once for the progress window, once for a person.
  ASSERT_EQ(run({"--frobnicate", in_folder("design.xml")}), 101);
  EXPECT_THAT(progress.appended, testing::ElementsAre(unknown, unknown));
  EXPECT_EQ(count_of(plain, unknown), 1u) << plain;
  // The help after the message is for a person: a pipe shows it as a terminal does, never in the
  // channel's escaped form ("&lt;input_file>").
  ASSERT_EQ(run_into_pipe({"--frobnicate", in_folder("design.xml")}), 101);
  EXPECT_THAT(piped, HasSubstr(usage + "  <input_file>   the design exported for the compiler\n")) << piped;
  EXPECT_THAT(piped, HasSubstr("  --toolchain-folder=<folder>  trust")) << piped;

  sample_copy("no_unit.xml", "-design.xml");
  EXPECT_EQ(run_on_terminal({"--", "-design.xml", "report.xml"}), 0) << shown;
  EXPECT_TRUE(std::filesystem::exists(in_folder("report.xml")));
}

// A tool-chain folder named on the command line that is not there is refused, whether or not
// the design uses one: the user meant to trust a folder and would otherwise never learn of it.
TEST_F(compiler_progress_test, a_missing_tool_chain_folder_option_is_refused) {
  sample_copy("no_unit.xml", "design.xml");
  std::ofstream(in_folder("file")) << "not a folder";
  const struct {
    std::string option;
    std::string message;
  } rows[] = {
      {"--toolchain-folder=" + in_folder("missing"),
       "--toolchain-folder=" + in_folder("missing") + ": the folder cannot be used: No such file or directory"},
      {"--toolchain-folder=" + in_folder("file"), "--toolchain-folder=" + in_folder("file") + ": the folder is not a folder"},
      {"--toolchain-folder=", "--toolchain-folder= names no folder"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option);
    ASSERT_EQ(run_on_terminal({row.option, "design.xml"}), 101) << shown;
    EXPECT_EQ(count_of(shown, "VORN compiler OX exception: " + row.message + ".\n"), 1u) << shown;
    EXPECT_FALSE(std::filesystem::exists(in_folder("report.xml")));
  }
  ASSERT_EQ(run_on_terminal({"--toolchain-folder=" + folder.string(), "design.xml", "report.xml"}), 0) << shown;
}

// Code generation lists the chips on the stage's line as it builds them; the code generator's
// timing lines that follow start lines of their own.
TEST_F(compiler_progress_test, the_chip_letters_end_their_line_before_the_timing_lines) {
  sample_copy("stage_2n.xml", "design.xml");
  ASSERT_EQ(run_on_terminal({"design.xml", "report.xml", "fatal.xml"}), 0) << shown;
  EXPECT_THAT(shown, testing::ContainsRegex("DSP code generation: 'stage' DSP A B C D E F\nSource generation took "))
      << shown;
}

}  // namespace
