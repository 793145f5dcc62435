// The program from outside: command lines and designs with the exit code, the output and the
// files each run leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "driver_fixture.h"

namespace {

using namespace pdd_test;
using testing::HasSubstr;

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct run_t {
  int exit_code = -1;
  std::string out;
};

// Runs the program in the folder; arguments as given (relative paths resolve in the folder).
run_t run(const temp_folder_t& folder, const std::vector<std::string>& arguments) {
  std::string command = "cd " + shell_quote(folder.root().string()) + " && " + shell_quote(OX_VORN_COMPILER);
  for (const auto& argument : arguments) command += " " + shell_quote(argument);
  command += " > stdout.txt 2> stderr.txt";
  const int status = std::system(command.c_str());
  run_t result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = folder.read("stdout.txt");
  return result;
}

// The environment the program's code generator needs: this build's tool-chain folder, which the
// program beside it trusts.
std::string program_environment() {
  return "<environment><path_base value='" + std::string(OX_DSP_TOOLS_DIR) + "/'/><path_product value='" +
         OX_DSP_PRODUCT + "'/><path_devices value='" + OX_DSP_DEVICES +
         "'/><path_project value='./'/><path_targets value='targets/'/><project_name value='test'/></environment>";
}

design_text_t program_design() {
  design_text_t design;
  design.environment = program_environment();
  return design;
}

const std::string usage = "Usage: <input_file> [<output_file>] [<report_file>] [flags] [vorn_name]\n";

TEST(entry_test, no_input_prints_the_usage_and_succeeds) {
  temp_folder_t folder;
  const run_t none = run(folder, {});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "vorn_compiler command line:\n" + std::string(OX_VORN_COMPILER) + " \n" + usage);

  // An empty input is no input; the other arguments are echoed all the same, escaped.
  const run_t empty = run(folder, {"", "a&b.xml", "<x>"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out,
            "vorn_compiler command line:\n" + std::string(OX_VORN_COMPILER) + "  a&amp;b.xml &lt;x> \n" + usage);
}

// --help is no file name: the usage, then the arguments, options and exit codes, as they are.
TEST(entry_test, help_prints_the_usage_with_the_options_and_succeeds) {
  temp_folder_t folder;
  const run_t help = run(folder, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, testing::StartsWith("vorn_compiler command line:\n" + std::string(OX_VORN_COMPILER) +
                                            " --help \n" + usage + "  <input_file>"));
  EXPECT_THAT(help.out, HasSubstr("\n  --toolchain-folder=<folder>"));
  EXPECT_THAT(help.out, HasSubstr("\nExit codes: 0 success; 100 "));
  EXPECT_FALSE(folder.exists("--help"));
}

// Runs that end with a fatal error: the message, the exit code, and the fatal-error report file.
TEST(entry_test, failures_outside_the_compile_end_in_the_fatal_report) {
  struct row_t {
    const char* name;
    std::string design;  // written to design.xml; empty: no file
    std::string message;
  };
  design_text_t no_system;
  no_system.system = false;
  design_text_t no_environment;
  no_environment.environment.clear();
  design_text_t no_targets;
  no_targets.environment = "<environment><project_name value='p'/></environment>";
  design_text_t no_project_value;
  no_project_value.environment = "<environment><path_targets value='t/'/><project_name/></environment>";
  auto with_setting = [](const std::string& name, const std::string& value) {
    design_text_t design;
    design.settings = "<property ruid='" + name + "' type='int' value='" + value + "' label=''/>";
    return design.text();
  };
  const row_t rows[] = {
      {"missing", "", "VORN compiler OX exception: could not load 'design.xml' reason: "},
      {"not xml", "design", "VORN compiler OX exception: could not load 'design.xml' reason: "},
      {"no system design", no_system.text(),
       "VORN compiler OX exception: element 'vorn_system_design' not found in element 'vorn_design'."},
      {"no environment", no_environment.text(),
       "VORN compiler OX exception: element 'environment' not found in element 'vorn_design'."},
      {"no path_targets", no_targets.text(),
       "VORN compiler OX exception: element 'path_targets' not found in element 'environment'."},
      {"no project name value", no_project_value.text(),
       "VORN compiler OX exception: attribute 'value' not found in element 'project_name'."},
      {"zero rate", with_setting("sample_rate", "0"),
       "VORN compiler OX exception: system property sample_rate must be a positive number, not '0'."},
      {"negative rate", with_setting("sample_rate", "-48000"),
       "VORN compiler OX exception: system property sample_rate must be a positive number, not '-48000'."},
      {"rate of words", with_setting("sample_rate", "fast"),
       "VORN compiler OX exception: system property sample_rate must be a positive number, not 'fast'."},
      {"zero vector", with_setting("vector_size", "0"),
       "VORN compiler OX exception: system property vector_size must be a positive integer, not '0'."},
      {"negative vector", with_setting("vector_size", "-8"),
       "VORN compiler OX exception: system property vector_size must be a positive integer, not '-8'."},
      {"frame rate below one", with_setting("frame_rate", "0.5"),
       "VORN compiler OX exception: system property frame_rate must be a positive number, not '0.5'."},
  };
  for (const auto& row : rows) {
    temp_folder_t folder;
    if (!row.design.empty()) folder.write("design.xml", row.design);

    // With a fatal-error report file: 100, and the message in the file, whole, without a line end.
    const run_t reported = run(folder, {"design.xml", "report.xml", "fatal.xml"});
    EXPECT_EQ(reported.exit_code, 100) << row.name;
    const std::string fatal = folder.read("fatal.xml");
    EXPECT_THAT(fatal, testing::StartsWith("<compile_fatal_error>" + row.message)) << row.name;
    EXPECT_THAT(fatal, testing::EndsWith(".</compile_fatal_error>")) << row.name;
    EXPECT_THAT(reported.out, HasSubstr("<append_text>" + row.message)) << row.name;
    EXPECT_FALSE(folder.exists("report.xml")) << row.name;

    // Without: 101, and the message on standard output.
    const run_t unreported = run(folder, {"design.xml", "report.xml"});
    EXPECT_EQ(unreported.exit_code, 101) << row.name;
    EXPECT_THAT(unreported.out, HasSubstr("</append_text>" + row.message)) << row.name;
    EXPECT_THAT(unreported.out, testing::EndsWith(".\n")) << row.name;
  }
}

TEST(entry_test, unwritable_report_paths) {
  temp_folder_t folder;
  folder.write("design.xml", design_text_t().text());

  // The compile report cannot be saved: that is a fatal error of its own.
  const run_t report = run(folder, {"design.xml", "no_folder/report.xml", "fatal.xml"});
  EXPECT_EQ(report.exit_code, 100);
  EXPECT_THAT(folder.read("fatal.xml"), testing::StartsWith("<compile_fatal_error>VORN compiler COM error, msg:'"));

  // The fatal-error report cannot be written: the wrapped message is printed and the code stays 101.
  const run_t fatal = run(folder, {"missing.xml", "report.xml", "no_folder/fatal.xml"});
  EXPECT_EQ(fatal.exit_code, 101);
  EXPECT_THAT(fatal.out, HasSubstr("\n<compile_fatal_error>VORN compiler OX exception: could not load 'missing.xml'"));
  EXPECT_THAT(fatal.out, testing::EndsWith("</compile_fatal_error>\n"));
}

TEST(entry_test, the_fatal_report_carries_the_message_as_xml_text) {
  temp_folder_t folder;
  const run_t result = run(folder, {"a<b>&c.xml", "report.xml", "fatal.xml"});
  EXPECT_EQ(result.exit_code, 100);
  EXPECT_THAT(folder.read("fatal.xml"),
              testing::StartsWith("<compile_fatal_error>VORN compiler OX exception: could not load 'a&lt;b&gt;&amp;c.xml'"));
  // On the progress channel the same text is escaped for the channel instead.
  EXPECT_THAT(result.out, HasSubstr("<append_text>VORN compiler OX exception: could not load 'a&lt;b>&amp;c.xml'"));
}

TEST(entry_test, compiles_end_with_their_report_and_exit_code) {
  temp_folder_t folder;
  folder.write("empty.xml", program_design().text());

  // Input alone: a full compile whose document is printed.
  const run_t alone = run(folder, {"empty.xml"});
  EXPECT_EQ(alone.exit_code, 0);
  // The document as XML, the same text a report file would hold.
  EXPECT_THAT(alone.out, HasSubstr("loading previous report... none found\n\n<vorn_design>"));
  EXPECT_THAT(alone.out, HasSubstr("<project_name value=\"test\"/>"));
  EXPECT_THAT(alone.out, testing::ContainsRegex("<append_text>DSP compilation took [0-9.e+-]+ secs\n</append_text>"));

  // A damaged previous report is ignored and replaced.
  folder.write("report.xml", "<vorn_design><compile_report>");
  const run_t damaged = run(folder, {"empty.xml", "report.xml", "fatal.xml"});
  EXPECT_EQ(damaged.exit_code, 0);
  EXPECT_THAT(damaged.out, HasSubstr("loading previous report... none found\n"));
  EXPECT_THAT(folder.read("report.xml"), HasSubstr("<project_name value=\"test\"/>"));
  EXPECT_FALSE(folder.exists("fatal.xml"));

  // A compile that ends with errors gives 100 and its report, but no fatal-error report; the
  // check flag and the full-compile flags take the same road through the checks.
  design_text_t bogus = program_design();
  bogus.devices = unit_text("U1", "unit1", "9N");
  folder.write("bogus.xml", bogus.text());
  for (const char* flags : {"C", "c", "CX", ""}) {
    const run_t failed = run(folder, {"bogus.xml", "report.xml", "fatal.xml", flags});
    EXPECT_EQ(failed.exit_code, 100) << flags;
    EXPECT_FALSE(folder.exists("fatal.xml")) << flags;
    EXPECT_THAT(failed.out, testing::Not(HasSubstr("Compiler serious failure"))) << flags;
    EXPECT_THAT(failed.out, HasSubstr("Signal Probe pass 1...")) << flags;
    EXPECT_THAT(folder.read("report.xml"), HasSubstr("<message>VORN type property is bogus</message>")) << flags;
  }
}

TEST(entry_test, the_target_name_is_the_unit_word_of_the_messages) {
  temp_folder_t folder;
  design_text_t design = program_design();
  design.devices = unit_text("U1", "main") + unit_text("U2", "main");
  folder.write("design.xml", design.text());

  run(folder, {"design.xml", "report.xml", "fatal.xml", "", "OrvoNode"});
  EXPECT_THAT(folder.read("report.xml"),
              HasSubstr("<message>OrvoNode 'main' has same Role name as another OrvoNode - ignoring device</message>"));

  // A name too long for the target field is refused before the compile.
  const run_t long_name = run(folder, {"design.xml", "report.xml", "fatal.xml", "", std::string(100, 'N')});
  EXPECT_EQ(long_name.exit_code, 100);
  EXPECT_EQ(folder.read("fatal.xml"),
            "<compile_fatal_error>VORN compiler OX exception: target name longer than 99 characters."
            "</compile_fatal_error>");
  run(folder, {"design.xml", "report.xml", "fatal2.xml", "", std::string(99, 'N')});
  EXPECT_FALSE(folder.exists("fatal2.xml"));
  EXPECT_THAT(folder.read("report.xml"), HasSubstr(std::string(99, 'N') + " 'main' has same Role name"));
}

}  // namespace
