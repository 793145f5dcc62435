// Every sample design compiled as a user compiles it, check only: the program runs in a folder of
// its own with its output read through the progress window's tag reader. The exit code is
// checked here; the progress transcript (appended texts and fractions, times masked), the saved
// report, the fatal-error report and each unit's files must equal the expected files under
// compiler/tests/data/golden/check/<sample>/. Two runs must leave the same bytes.
//
// The expected files are reviewed files that no test run writes: an output that differs is left
// for review under test_output/golden/check/<sample>/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "ox/proc/process.h"
#include "ox/progress.h"
#include "ox/progress_process.h"
#include "plat/testkit_files.h"

namespace {

namespace fs = std::filesystem;

// The reader's calls in order, one line each; control characters written as escapes.
class transcript_progress_t : public ox::progress_if_t {
 public:
  void append_text(const std::string& text) override { lines << "text " << escaped(text) << '\n'; }
  void set_text(const std::string& text) override { lines << "set " << escaped(text) << '\n'; }
  void set_percent(double fraction) override { lines << "percent " << fraction << '\n'; }
  void set_animation(const std::string&) override {}
  bool get_flag() override { return false; }
  void close_and_wait() override {}
  void enable_cancel(bool) override {}
  bool is_canceled(bool) override { return false; }

  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '\b')
        out += "\\b";
      else if (c == '\n')
        out += "\\n";
      else if (c == '\\')
        out += "\\\\";
      else
        out += c;
    }
    return out;
  }

  std::ostringstream lines;
};

using plat::testkit::read_file;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// What may differ between machines and runs: this build's folders as the samples name them, the
// run's folder, the date of the output documents' comments, the timing line.
std::string normalised(std::string text, const fs::path& run_folder) {
  // The product and device folders lie inside the base folder: they go first.
  text = replaced(text, OX_DSP_PRODUCT, "@OX_DSP_PRODUCT@");
  text = replaced(text, OX_DSP_DEVICES, "@OX_DSP_DEVICES@");
  text = replaced(text, OX_DSP_BASE, "@OX_DSP_BASE@");
  text = replaced(text, run_folder.string(), "@RUN@");
  text = std::regex_replace(text, std::regex(" [0-9]{2}/[0-9]{2}/[0-9]{2}-->"), " MM/DD/YY-->");
  return std::regex_replace(text, std::regex("took [0-9.e+-]+ secs"), "took @ secs");
}

struct sample_t {
  const char* name;  // below the samples folder, without ".xml"
  const char* target;
  int exit_code;
};

const sample_t samples[] = {
    {"stage_2n", "VORN", 0},
    {"studio_4n", "VORN", 0},
    {"klor_ring", "VORN", 0},
    {"ferrow_link", "OrvoNode", 0},
    {"no_unit", "VORN", 0},
    {"failures/unit_roles", "VORN", 100},
    {"failures/interface_devices", "VORN", 100},
    {"failures/cross_wiring", "VORN", 100},
    {"failures/undriven_connection", "VORN", 100},
    {"failures/sample_rates", "VORN", 100},
    {"failures/overflow", "VORN", 100},
    {"failures/missing_environment", "VORN", 100},
    {"failures/bad_settings", "VORN", 100},
};

using files_t = std::map<std::string, std::string>;  // relative path -> normalised text

class compiler_samples_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "samples_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // Compiles the sample in a new folder below the root; the files it leaves, and its transcript
  // as "progress.txt".
  files_t compile(const sample_t& sample, const std::string& run, int& exit_code) {
    const fs::path folder = root / run;
    fs::create_directories(folder);
    fs::copy_file(std::string(OX_COMPILER_SAMPLES) + "/" + sample.name + ".xml", folder / "design.xml");
    std::string command_line = ox::proc::quote_argument(OX_VORN_COMPILER);
    for (const std::string argument : {"design.xml", "report.xml", "fatal.xml", "C", sample.target})
      command_line += " " + ox::proc::quote_argument(argument);

    transcript_progress_t progress;
    std::ostringstream plain;
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    exit_code = ox::proc::create_process_with_progress(OX_VORN_COMPILER, command_line, &progress, plain);
    fs::current_path(previous);

    files_t files;
    files["progress.txt"] = normalised(progress.lines.str(), folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), folder).generic_string();
      if (name != "design.xml") files[name] = normalised(read_file(entry.path()), folder);
    }
    return files;
  }

  fs::path root;
};

files_t golden_files(const fs::path& folder) {
  files_t files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
  return files;
}

TEST_F(compiler_samples_test, check_only_compiles_leave_the_expected_files) {
  for (const sample_t& sample : samples) {
    SCOPED_TRACE(sample.name);
    int first_code = -1;
    int second_code = -1;
    const files_t first = compile(sample, std::string(sample.name) + "/1", first_code);
    const files_t second = compile(sample, std::string(sample.name) + "/2", second_code);
    EXPECT_EQ(first_code, sample.exit_code);
    EXPECT_EQ(second_code, first_code);
    EXPECT_TRUE(first == second) << "two runs differ";

    const fs::path golden = fs::path(OX_GOLDEN_DIR) / sample.name;
    const files_t expected = golden_files(golden);
    std::vector<std::string> names, expected_names;
    for (const auto& [name, text] : first) names.push_back(name);
    for (const auto& [name, text] : expected) expected_names.push_back(name);
    EXPECT_EQ(names, expected_names);
    for (const auto& [name, text] : first) {
      const auto found = expected.find(name);
      if (found != expected.end() && text == found->second) continue;
      const std::string review = plat::testkit::leave_for_review(
          text, "golden/check/" + std::string(sample.name) + "/" + name, (golden / name).string());
      if (found == expected.end()) {
        ADD_FAILURE() << name << " has no expected file; " << review;
        continue;
      }
      // The whole texts would drown the output; the neighbourhood of the first difference is shown.
      std::size_t at = 0;
      while (at < text.size() && at < found->second.size() && text[at] == found->second[at]) ++at;
      const std::size_t from = at < 120 ? 0 : at - 120;
      ADD_FAILURE() << name << " differs from its expected file at byte " << at << ":\n  got:      "
                    << text.substr(from, 240) << "\n  expected: " << found->second.substr(from, 240) << "\n"
                    << review;
    }
  }
}

}  // namespace
