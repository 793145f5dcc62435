// The compile driver on one system: loading with the previous report, the settings, the guarded
// region's handlers (through the code generator factory) and the report written at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "driver_fixture.h"
#include "ox/msxml.h"
#include "ox/pdd/compile.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"
#include "ox/wse.h"
#include "support/recording_code_generator.h"

namespace {

using namespace pdd_test;
using ox::pdd::vorn_system_ci_t;

// Each test gets its own system, folder and record. The design goes through a file in the folder,
// the compile runs with a recording code generator, and the tests then look at the return value,
// the captured output, the messages in the design tree and the calls in the record.
class driver_test : public ::testing::Test {
 protected:
  // Compiles the design text; the report goes to report_path ("" prints it).
  bool compile(const design_text_t& design, const std::string& report_path = "") {
    const std::string path = folder.write("design.xml", design.text());
    cout_capture_t capture;
    const bool result = system.compile(path, report_path, "", recording_factory(record));
    output = capture.text();
    return result;
  }
  std::vector<std::string> errors() { return report_messages(system.design_root); }

  // Declared first, so it is constructed before the system and destroyed after it; the system
  // holds XML documents that need COM for as long as they live.
  com_scope_t com;
  temp_folder_t folder;
  vorn_system_ci_t system;
  // Shared with the code generator factory: what the generator is asked during a compile can be
  // read here afterwards.
  std::shared_ptr<code_generator_record_t> record = std::make_shared<code_generator_record_t>();
  std::string output;
};

TEST_F(driver_test, a_design_without_units_has_nothing_to_do_and_prints_itself) {
  design_text_t design;
  ASSERT_TRUE(compile(design));
  EXPECT_TRUE(errors().empty());
  // Only the loading line and the document: no stage is announced, no failure reported.
  const std::string document(system.design_document->Getxml());
  EXPECT_EQ(output, "loading previous report... none found\n\n" + document + "\n");
  EXPECT_THAT(document, testing::HasSubstr("<vorn_design><environment>"));
  // The code generator is made after the design is loaded, from its settings and environment.
  EXPECT_EQ(record->calls, std::vector<std::string>{"make"});
  EXPECT_EQ(record->system_properties.value_get("sample_rate"), "48000");
  EXPECT_THAT(record->environment_xml, testing::HasSubstr("<path_targets value=\"targets/\"/>"));
}

TEST_F(driver_test, every_failure_in_the_guarded_region_is_one_report_error) {
  // One way of leaving the guarded region: raise throws from inside a code generator call, and
  // failure is the text expected after it, both in the report and on the output.
  struct row_t {
    const char* name;
    std::function<void()> raise;
    std::string failure;  // empty: no failure is reported
  };
  // Taken from _com_error itself, so the expected text follows the library's wording for
  // E_POINTER.
  const std::string com_message = _com_error(E_POINTER).ErrorMessage();
  // The text after "Compile failed: " depends on the type thrown. An ox exception passes its
  // message on unchanged, a processor fault and a COM error get a prefix, and for a foreign
  // exception the text is lost: "not ours" becomes "unknown exception". compile_stop_t ends the
  // compile early without being a failure, so compile still returns true.
  const row_t rows[] = {
      {"fault", [] { throw ox::wse::exception_t(EXCEPTION_INT_DIVIDE_BY_ZERO); },
       "Compile failed: WSE exception: 'WSE: The thread attempted to divide an integer value by an integer "
       "divisor of zero'"},
      {"ox", [] { throw ox::exception_t("connection has a null port"); }, "Compile failed: connection has a null port"},
      {"com", [] { _com_issue_error(E_POINTER); },
       "Compile failed: COM error, msg: '" + com_message + "' description: ''"},
      {"stop", [] { throw ox::pdd::compile_stop_t(); }, ""},
      {"other", [] { throw std::runtime_error("not ours"); }, "Compile failed: unknown exception"},
  };
  for (const auto& row : rows) {
    // System and record hide the fixture's members of the same name: with new ones for each row, a
    // message left by one row cannot be counted in the next.
    vorn_system_ci_t system;
    auto record = std::make_shared<code_generator_record_t>();
    // The hook throws at the creation of the unit, which is why the design below needs a unit
    // named unit1. With a design that has no units this call would not come and nothing would be
    // raised.
    record->on_call = [&](const std::string& call) {
      if (call == "vorn_ti_create unit1") row.raise();
    };
    design_text_t design;
    design.devices = unit_text("U1", "unit1");
    const std::string path = folder.write("design.xml", design.text());
    cout_capture_t capture;
    const bool result = system.compile(path, folder.path("report.xml"), "", recording_factory(record));
    const std::string out = capture.text();

    if (row.failure.empty()) {
      EXPECT_TRUE(result) << row.name;
      EXPECT_TRUE(report_messages(system.design_root).empty()) << row.name;
      EXPECT_THAT(out, testing::Not(testing::HasSubstr("FAILURE"))) << row.name;
    } else {
      EXPECT_FALSE(result) << row.name;
      EXPECT_EQ(report_messages(system.design_root), std::vector<std::string>{row.failure}) << row.name;
      // The report holds the failure as plain text, but the output carries it escaped for the
      // progress channel, so the expected text must go through the same escaping.
      EXPECT_THAT(out, testing::EndsWith("\nCompiler serious failure: " + ox::progress_text_escape(row.failure) +
                                         ".\n<append_text> FAILURE\n</append_text> FAILURE\n"))
          << row.name;
    }
    // The report is written whatever happened.
    EXPECT_THAT(folder.read("report.xml"), testing::HasSubstr("<vorn_design>")) << row.name;
  }
}

// A real fault inside the guarded region, in a child process with the translator installed.
volatile std::uintptr_t bad_address = 16;
// Volatile, so the compiler must read the value at run time and cannot fold or drop the division.
volatile int zero = 0;
volatile int quotient = 0;

// Address 16 lies in the lowest page, which a process normally has not mapped, so the write raises
// a memory access fault. The address is read from a volatile variable to keep the compiler from
// reasoning about it.
__attribute__((noinline)) void write_to_bad_address() {
  *reinterpret_cast<volatile int*>(bad_address) = 1;
}

// The sanitizer check is switched off for this function, because in a sanitizer build it would
// catch the zero divisor before the processor could fault.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void divide_by_zero() {
  quotient = 1 / zero;
}

// Runs in the child process of a death test. The translator must be installed before the compile,
// since it turns the processor fault into an exception that the guarded region can catch. The
// fault is set off at the "make" call, when the code generator is made, and the outcome leaves the
// process as exit code and standard error text.
void compile_with_fault(void (*fault)()) {
  ox::wse::install_translator();
  com_scope_t com;
  bool result = true;
  {
    temp_folder_t folder;  // removed before _Exit, which runs no destructor
    design_text_t design;
    design.devices = unit_text("U1", "unit1");
    auto record = std::make_shared<code_generator_record_t>();
    record->on_call = [fault](const std::string& call) {
      if (call == "make") fault();
    };
    vorn_system_ci_t system;
    {
      cout_capture_t capture;
      result = system.compile(folder.write("design.xml", design.text()), "", "", recording_factory(record));
    }
    // A death test matches its pattern against standard error, so the messages are printed there;
    // the angle brackets let the pattern pin both ends of a message.
    for (const auto& error : report_messages(system.design_root)) std::fprintf(stderr, "<%s>\n", error.c_str());
  }
  // The code is turned round: 0 says the compile returned false, as a fault should make it, and 1
  // says it claimed success.
  std::_Exit(result ? 1 : 0);
}

TEST(driver_fault_test, processor_faults_in_a_compile_become_its_failure) {
  // In this style the child runs the test binary anew up to the death test, instead of going on
  // from a plain fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(compile_with_fault(write_to_bad_address), ::testing::ExitedWithCode(0),
              "<Compile failed: WSE exception: 'WSE: The thread attempted to read from or write to a virtual "
              "address for which it does not have the appropriate access'>");
  EXPECT_EXIT(compile_with_fault(divide_by_zero), ::testing::ExitedWithCode(0),
              "<Compile failed: WSE exception: 'WSE: The thread attempted to divide an integer value by an "
              "integer divisor of zero'>");
}

TEST_F(driver_test, the_previous_report_joins_the_design_when_it_has_one) {
  // A previous report file and the first line of output it leads to. A file that cannot be loaded
  // counts as no report, while one that loads but has no element named exactly compile_report gets
  // as far as the merge.
  struct row_t {
    const char* name;
    const char* text;  // null: no file
    const char* line;
  };
  const row_t rows[] = {
      {"missing", nullptr, "loading previous report... none found\n"},
      {"not xml", "compile_report", "loading previous report... none found\n"},
      {"no report in it", "<vorn_design><compile_report_x/></vorn_design>",
       "loading previous report... merge none found\n"},
      {"a report", "<r><compile_report><kept/><errors><error><message>old</message></error></errors></compile_report></r>",
       "loading previous report... merge done\n"},
  };
  for (const auto& row : rows) {
    vorn_system_ci_t system;
    const std::string report = folder.path(std::string(row.name) + ".xml");
    if (row.text) folder.write(std::string(row.name) + ".xml", row.text);
    cout_capture_t capture;
    // The same path is read as the previous report and written as the new one, so the rows leave
    // their files changed. The file of the last row is used again further down.
    ASSERT_TRUE(system.compile(folder.write("design.xml", design_text_t().text()), report, "",
                               recording_factory(record)));
    EXPECT_THAT(capture.text(), testing::StartsWith(row.line)) << row.name;
  }

  // A second compile reads the first one's report: the earlier content stays, its messages do not.
  vorn_system_ci_t system;
  cout_capture_t capture;
  ASSERT_TRUE(system.compile(folder.write("design.xml", design_text_t().text()), folder.path("a report.xml"), "",
                             recording_factory(record)));
  MSXML2::IXMLDOMDocument2Ptr saved;
  ox::msxml::create_dom_document(saved);
  ox::msxml::load_document(saved, folder.path("a report.xml"));
  EXPECT_EQ(saved->selectNodes("/vorn_design/compile_report")->Getlength(), 1);
  // The kept element began in the hand-written report and has now come through two compiles, while
  // the message "old" next to it was dropped on the way.
  EXPECT_EQ(saved->selectNodes("/vorn_design/compile_report/kept")->Getlength(), 1);
  EXPECT_EQ(saved->selectNodes("//error")->Getlength(), 0);
}

TEST_F(driver_test, a_design_holding_a_report_merges_the_previous_one_into_it) {
  design_text_t design;
  // The report is added behind the environment's text, which makes it a child of vorn_design,
  // where the merge looks for it.
  design.environment +=
      "<compile_report><from_design/><errors><error><message>stale</message></error></errors></compile_report>";
  // The type 9N is refused, which makes the compile fail and gives this run exactly one new
  // message to tell apart from "stale" and "old".
  design.devices = unit_text("U1", "unit1", "9N");
  const std::string report = folder.write(
      "report.xml", "<r><compile_report><kept/><warnings><warning><message>old</message></warning></warnings>"
                    "</compile_report></r>");
  EXPECT_FALSE(compile(design, report));

  MSXML2::IXMLDOMDocument2Ptr saved;
  ox::msxml::create_dom_document(saved);
  ox::msxml::load_document(saved, report);
  ASSERT_EQ(saved->selectNodes("/vorn_design/compile_report")->Getlength(), 1);
  std::vector<std::string> children;
  IXMLDOMNodeListPtr nodes = saved->selectNodes("/vorn_design/compile_report/*");
  for (long i = 0; i < nodes->Getlength(); ++i) children.push_back(std::string(nodes->Getitem(i)->GetnodeName()));
  // The design's own content comes first and the merged content after it. The old errors and
  // warnings are gone from both sides; the errors element seen here is the one made for this
  // compile.
  EXPECT_EQ(children, (std::vector<std::string>{"from_design", "kept", "errors"}));
  EXPECT_EQ(report_messages(saved->GetdocumentElement()), std::vector<std::string>{"VORN type property is bogus"});
}

TEST_F(driver_test, stages_move_the_running_fraction_on_by_one_step_each) {
  // The stages are run without compile, so the document, its root and the report that error_report
  // needs must be set up by hand, in this order.
  system.design_document->loadXML(_bstr_t("<r/>"));
  system.design_root = system.design_document->GetdocumentElement();
  system.compile_report = std::make_unique<ox::pdd::compile_report_t>(system.design_root);
  ox::pdd::compile_state_t state(system);
  // The fraction moves on when a stage begins: 1/17 prints as 0.0588235 through the first stage
  // and 2/17 as 0.117647 through the second.
  state.step = 1.0 / 17;  // one unit
  {
    cout_capture_t earlier;
    ox::pdd::progress.stage_end(0, 0, "");  // counts seen by earlier tests start again at zero
  }

  cout_capture_t capture;
  state.stage_begin("Device check...");
  ox::pdd::error_report("first");
  ox::pdd::error_report("second");
  state.stage_end();
  state.stage_begin("Delay measurement pass 1...");
  // A text given to stage_end takes the place of the "done" wording with its error count.
  state.stage_end("0 points");
  EXPECT_THAT(capture.text(),
              testing::MatchesRegex("Device check...<append_text>Device check...</append_text><percent>0.0588235</percent>"
                                    "<append_text> done, 2 error\\(s\\)\n</append_text><percent>0.0588235</percent>"
                                    " done, 2 error\\(s\\) \\([0-9]+ms\\)\n"
                                    "Delay measurement pass 1...<append_text>Delay measurement pass 1...</append_text>"
                                    "<percent>0.117647</percent><append_text> 0 points\n</append_text>"
                                    "<percent>0.117647</percent> 0 points \\([0-9]+ms\\)\n"));
}

TEST_F(driver_test, settings_give_the_budgets_and_the_interconnect) {
  design_text_t design;
  design.settings =
      "<property ruid='sample_rate' type='frequency' value='96000' label=''/>"
      "<property ruid='vector_size' type='int' value='16' label=''/>"
      "<property ruid='frame_rate' type='int' value='25' label=''/>"
      "<property ruid='interconnect' type='string' value='Ferrow' label=''/>";
  ASSERT_TRUE(compile(design));
  EXPECT_EQ(system.sample_rate, 96000.0);
  EXPECT_EQ(system.vector_size, 16u);
  EXPECT_EQ(system.frame_rate, 25u);
  // A brick is 16 samples at 96000 Hz, so 1e8 cycles a second leave about 16666.7 cycles for it,
  // and the mlor budget at 5e7 is half of that.
  EXPECT_DOUBLE_EQ(system.cycles_per_brick, 16 * (1e8 / 96000));
  EXPECT_DOUBLE_EQ(system.mlor_cycles_per_brick, 16 * (5e7 / 96000));
  // The frame budget depends on the frame rate alone: 1e8 / 25 is 4e6, and 5e7 / 25 is 2e6.
  EXPECT_DOUBLE_EQ(system.cycles_per_frame, 4e6);
  EXPECT_DOUBLE_EQ(system.mlor_cycles_per_frame, 2e6);
  EXPECT_EQ(system.interconnect_type_get(), ox::pdd::interconnect_type_ferrow);

  // Defaults, and the interconnect the system had.
  vorn_system_ci_t defaults;
  cout_capture_t capture;
  design_text_t bare;
  bare.settings.clear();
  ASSERT_TRUE(defaults.compile(folder.write("bare.xml", bare.text()), "", "", recording_factory(record)));
  EXPECT_EQ(defaults.sample_rate, 48000.0);
  EXPECT_EQ(defaults.vector_size, 8u);
  EXPECT_EQ(defaults.frame_rate, 30u);
  EXPECT_EQ(defaults.interconnect_name, "KLOR");
}

}  // namespace
