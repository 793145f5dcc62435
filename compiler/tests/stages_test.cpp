// The stage sequence over the sample designs with the program's code generator, its generation
// replaced by a hook: which stages run and with what fractions, when the compile stops, what the
// end notes say, the fault-policy dependencies, and which outputs each outcome leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "driver_fixture.h"
#include "ox/exception.h"
#include "ox/pdd/compile.h"
#include "ox/pdd/system.h"
#include "ox/pte/pte_api.h"
#include "support/recording_code_generator.h"
#include "../src/driver/driver_internal.h"
#include "plat/testkit_files.h"

namespace {

using namespace pdd_test;
using ox::pdd::vorn_system_ci_t;
using testing::ElementsAre;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The fraction is kept as sent, so it can pass 1: a full compile of one unit ends at 18/17.
struct stage_t {
  std::string text;
  double fraction;
};

// Announcements on the progress channel: tagged text then the running fraction; closings start
// with a blank.
std::vector<stage_t> stages_of(const std::string& output) {
  std::vector<stage_t> out;
  // Neither group can contain a '<', so one match cannot run across two announcements.
  static const std::regex tag("<append_text>([^<]*)</append_text><percent>([^<]*)</percent>");
  // rfind with position 0 is a starts-with test. It runs before std::stod, which throws on text
  // that is not a number, so the percent of a closing is not parsed at all.
  for (std::sregex_iterator i(output.begin(), output.end(), tag), end; i != end; ++i)
    if ((*i)[1].str().rfind(' ', 0) != 0) out.push_back({(*i)[1].str(), std::stod((*i)[2].str())});
  return out;
}

// Drops the fractions so that tests can compare the order of the stages exactly and check the
// fractions separately, with a tolerance.
std::vector<std::string> texts_of(const std::vector<stage_t>& stages) {
  std::vector<std::string> out;
  for (const auto& stage : stages) out.push_back(stage.text);
  return out;
}

// The twelve stages that run even when the checks find errors. The tests compare the whole
// sequence, so order counts as well as content: the passes of one kind are not adjacent but
// interleaved with other checks. Adding or removing a stage here also moves the fractions that the
// tests expect.
const std::vector<std::string> check_stages = {
    "Device check...",           "KLOR pass 0...",          "Delay measurement pass 1...",
    "Finding Cycle Breakers...", "Cross-wiring detection...", "Signal Probe pass 0...",
    "KLOR pass 1...",            "Wiring check...",         "Multirate propagation...",
    "KLOR pass 2...",            "Device and connection costing...", "Signal Probe pass 1..."};

// Takes the first list by value, so the shared constant lists stay unchanged and calls can be
// nested to build longer sequences.
std::vector<std::string> with(std::vector<std::string> stages, const std::vector<std::string>& more) {
  stages.insert(stages.end(), more.begin(), more.end());
  return stages;
}

// Stages 13 to 16, reached when the checks report no error. An error found during or after them no
// longer cuts the sequence short; it only removes the code generation stages that would follow.
const std::vector<std::string> after_check = {"Device placement...", "Delay measurement pass 2...",
                                              "Device and connection ordering...", "Resource usage check..."};

// Runs one compile at a time and keeps what it left: the system with its design document, the
// captured console text and the log of generated units. A test sets on_generate and prepare first,
// calls compile(), then reads the results through messages(), count(), generated() and the folder.
// The results describe the last compile, except for the unit log, which keeps growing.
class stages_test : public ::testing::Test {
 protected:
  // Compiles a sample (with its text edited) with a new system in the temporary folder, where its
  // relative target folder lands.
  bool compile(const std::string& name, const std::string& flags = "",
               const std::function<void(std::string&)>& edit = {}) {
    std::string text = folder.read_outside(std::string(OX_COMPILER_SAMPLES) + "/" + name);
    // The edit works on the text in memory, so the sample file itself is not changed and other
    // tests still read it as it was.
    if (edit) edit(text);
    const std::string path = folder.write("design.xml", text);
    std::filesystem::remove(folder.path("report.xml"));  // no previous report to merge
    // The working directory belongs to the whole process. It has to be the temporary folder while
    // the compile resolves its relative target path, and it is put back afterwards so that later
    // tests do not start in a folder that is gone.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.root());
    // The capture starts before the system is made and is read before it goes out of scope at the
    // end of this method.
    cout_capture_t capture;
    system.reset();  // systems nest: the previous one goes before the next is made
    system = std::make_unique<vorn_system_ci_t>();
    system->folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
    // Runs after the tool folder is set and before the compile, so a test can override any setting
    // that the compile will read.
    if (prepare) prepare(*system);
    // The hook is copied into the factory here; assigning on_generate after this call does not
    // affect this compile.
    const bool result = system->compile(path, folder.path("report.xml"), flags, generation_factory(on_generate));
    std::filesystem::current_path(previous);
    output = capture.text();
    return result;
  }
  std::vector<std::string> messages(const std::string& kind) { return report_messages(system->design_root, kind); }
  // Counts the nodes that an XPath selects from the root of the design document. Without a
  // document it records a failure and returns -1, so that a test expecting 0 cannot pass merely
  // because nothing was loaded.
  long count(const std::string& xpath) {
    if (!system || !system->design_root) {
      ADD_FAILURE() << "no design document was loaded";
      return -1;
    }
    return system->design_root->selectNodes(_bstr_t(xpath.c_str()))->Getlength();
  }
  // Units generated, in order.
  std::vector<std::string> generated() const { return *units_generated; }

  // The code generator of the program, with generation replaced by a log entry and the test's
  // hook, and a symbol for every control that the real generation would have given one.
  class generation_double_t : public ox::pdd::code_generator_if {
   public:
    // Owns the real generator, to which it forwards everything but generation itself. The log is
    // shared with the fixture, so its entries remain after this object is destroyed.
    generation_double_t(ox::pdd::code_generator_slot_t inner, std::function<void(const std::string&)> hook,
                        std::shared_ptr<std::vector<std::string>> log)
        : inner_(std::move(inner)), hook_(std::move(hook)), log_(std::move(log)) {}
    void vorn_ti_create(ox::pdd::vorn_t& u) override { inner_->vorn_ti_create(u); }
    void vorn_ti_destroy(ox::pdd::vorn_t& u) override { inner_->vorn_ti_destroy(u); }
    void device_ti_create(ox::pdd::device_t& d) override { inner_->device_ti_create(d); }
    void device_ti_destroy(ox::pdd::device_t& d) override { inner_->device_ti_destroy(d); }
    void connection_ti_create(ox::pdd::connection_t& c) override { inner_->connection_ti_create(c); }
    void connection_ti_destroy(ox::pdd::connection_t& c) override { inner_->connection_ti_destroy(c); }
    void dsp_ti_create(ox::pdd::dsp_t& d) override { inner_->dsp_ti_create(d); }
    void dsp_ti_destroy(ox::pdd::dsp_t& d) override { inner_->dsp_ti_destroy(d); }
    // Does not forward, so no code is produced. The log entry is made before the hook runs: a unit
    // whose hook throws or reports an error is therefore still listed by generated().
    void generate(ox::pdd::vorn_t& unit, const ox::pdd::targets_folder_t&) override {
      log_->push_back("generate " + unit.name);
      if (hook_) hook_(unit.name);
    }
    bool delay_get(const ox::pdd::port_t& p) override { return inner_->delay_get(p); }
    bool annotation_get(const ox::pdd::device_t& d, std::int32_t k, IXMLDOMElement* e) override {
      return inner_->annotation_get(d, k, e);
    }
    bool annotation_get(const ox::pdd::dsp_t& d, std::int32_t k, IXMLDOMElement* e) override {
      return inner_->annotation_get(d, k, e);
    }
    void cycles_get(const ox::pdd::device_t& d, ox::pte::cycles_t& o) override { inner_->cycles_get(d, o); }
    void cycles_get(const ox::pdd::dsp_t& d, ox::pte::cycles_t& o) override { inner_->cycles_get(d, o); }
    ox::pte::allocation_map_t& device_mem_allocations_get(const ox::pdd::device_t& d) override {
      return inner_->device_mem_allocations_get(d);
    }
    ox::pte::shared_allocation_map_t& device_shared_allocations_get(const ox::pdd::device_t& d) override {
      return inner_->device_shared_allocations_get(d);
    }
    ox::pte::allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t& d) override {
      return inner_->dsp_mem_allocations_get(d);
    }
    ox::pte::allocation_map_t& connection_mem_allocations_get(const ox::pdd::connection_t& c) override {
      return inner_->connection_mem_allocations_get(c);
    }
    // Supplies a name when the real generator has none: device "amp" with control "gain" gives
    // "_amp_gain". The result refers to a member that the next call overwrites, so a caller that
    // needs two symbols at once has to copy the first.
    const std::string& control_symbol_get(const ox::pdd::control_t& control) override {
      symbol_ = inner_->control_symbol_get(control);
      if (symbol_.empty()) symbol_ = "_" + control.device->name + "_" + control.ruid;
      return symbol_;
    }
    // Gives tests a point outside unit generation at which to inject an error. The hook receives
    // this method's name in place of a unit name, so hooks must compare their argument before
    // acting. The call is not logged, which keeps generated() to units.
    std::vector<ox::pdd::memory_region_t> memory_regions_get() const override {
      if (hook_) hook_("memory_regions_get");
      return inner_->memory_regions_get();
    }

   private:
    ox::pdd::code_generator_slot_t inner_;
    std::function<void(const std::string&)> hook_;
    std::shared_ptr<std::vector<std::string>> log_;
    std::string symbol_;
  };

  // The returned factory holds copies of the hook and of the log pointer and does not refer to the
  // fixture. When called, it builds the program's own generator from the given properties and
  // wraps it.
  ox::pdd::code_generator_factory_t generation_factory(std::function<void(const std::string&)> hook) {
    auto log = units_generated;
    return [hook, log](const ox::pdd::properties_t& properties, IXMLDOMElement* environment) {
      return ox::pdd::code_generator_slot_t(
          std::make_unique<generation_double_t>(ox::pte::pte_api_make(properties, environment), hook, log));
    };
  }

  struct folder_t : temp_folder_t {
    std::string read_outside(const std::string& path) const { return plat::testkit::read_file(path); }
  };

  // Members are destroyed in reverse order, so this one, declared first, goes last, after the
  // system that holds XML documents. Keep it ahead of the others.
  com_scope_t com;
  folder_t folder;
  std::unique_ptr<vorn_system_ci_t> system;  // of the last compile
  // Not cleared by compile(), so a test that generates in two compiles would see the entries of
  // both.
  std::shared_ptr<std::vector<std::string>> units_generated = std::make_shared<std::vector<std::string>>();
  std::function<void(const std::string&)> on_generate;  // unit name, or "memory_regions_get"
  std::function<void(vorn_system_ci_t&)> prepare;       // the new system, before it compiles
  std::string output;
};

// The files expected in the folder of each unit, targets/<unit name>/, once a compile gets as far
// as writing output.
const char* const unit_files[] = {"oxcman_config.xml", "net_map.xml", "configuration.xml", "requirements.xml"};

// The sequence has to equal the check stages exactly, so one further stage fails the test.
// Stopping here is an ordinary end and not a crash: the errors are in the report, and the console
// shows no "FAILURE".
TEST_F(stages_test, check_errors_stop_the_compile_after_the_checks) {
  EXPECT_FALSE(compile("failures/interface_devices.xml"));
  EXPECT_EQ(texts_of(stages_of(output)), check_stages);
  EXPECT_THAT(output, testing::Not(HasSubstr("FAILURE")));
  EXPECT_FALSE(messages("errors").empty());
  EXPECT_EQ(count("resource_report"), 0);
  EXPECT_EQ(count("vorn_configuration"), 0);
  EXPECT_FALSE(folder.exists("targets"));
}

// The reference case for the other tests: twelve check stages, four after them, one generation
// stage for the single unit and the final configurations stage, eighteen in all.
TEST_F(stages_test, a_full_compile_of_one_unit_runs_every_stage_and_writes_its_folder) {
  ASSERT_TRUE(compile("stage_2n.xml")) << testing::PrintToString(messages("errors"));
  const auto stages = stages_of(output);
  ASSERT_EQ(texts_of(stages), with(with(check_stages, after_check),
                                   {"DSP code generation: 'stage' DSP", "DSP configurations generate:"}));
  // Each stage adds 1/17, whatever the number of stages that run. The eighteenth therefore goes
  // past 1 to 18/17, about 1.059.
  EXPECT_NEAR(stages.front().fraction, 1.0 / 17, 1e-6);
  EXPECT_NEAR(stages.back().fraction, 18.0 / 17, 1e-5);  // sent as computed
  EXPECT_EQ(generated(), std::vector<std::string>{"generate stage"});
  EXPECT_THAT(messages("warnings"), testing::Not(testing::Contains(HasSubstr("Code generation"))));
  for (const char* file : unit_files) EXPECT_TRUE(folder.exists(std::string("targets/stage/") + file)) << file;
  EXPECT_EQ(count("resource_report/klor[@id='none'][@channel_count='NA']/vorn"), 1);
  EXPECT_EQ(count("vorn_configuration"), 1);
  EXPECT_EQ(count("delay_report"), 1);
  // The serial transmitters' groups are named by unit and kind.
  EXPECT_GT(count("//property[@ruid='align_group'][@value='stage analog outputs']"), 0);
}

// Flag "C" leaves out the one generation stage, so seventeen stages run and the last fraction is
// exactly 17/17. The unit's files are still written, but no control carries a dsp_symbol
// attribute.
TEST_F(stages_test, check_only_skips_generation_and_symbols_but_writes_the_files) {
  ASSERT_TRUE(compile("stage_2n.xml", "C"));
  const auto stages = stages_of(output);
  ASSERT_EQ(texts_of(stages), with(with(check_stages, after_check), {"DSP configurations generate:"}));
  EXPECT_NEAR(stages.back().fraction, 17.0 / 17, 1e-5);
  EXPECT_TRUE(generated().empty());
  EXPECT_THAT(messages("warnings"), testing::Contains("Design check only (code generation skipped)"));
  EXPECT_EQ(count("//*[@dsp_symbol]"), 0);
  for (const char* file : unit_files) EXPECT_TRUE(folder.exists(std::string("targets/stage/") + file)) << file;
}

TEST_F(stages_test, errors_after_the_checks_suppress_generation_and_files) {
  // The hook reacts to the memory_regions_get call, which comes after the checks have passed, so
  // the error does not stop the compile at the end of the check stages.
  on_generate = [](const std::string& call) {
    if (call == "memory_regions_get") ox::pdd::error_report("late error");
  };
  EXPECT_FALSE(compile("klor_ring.xml"));
  EXPECT_EQ(texts_of(stages_of(output)), with(with(check_stages, after_check), {"DSP configurations generate:"}));
  EXPECT_TRUE(generated().empty());
  EXPECT_THAT(messages("warnings"), testing::Contains("Code generation skipped due to error"));
  // The document still gets a configuration for each of the three units although nothing is
  // written to disk: errors hold back the files, not the elements in the report.
  EXPECT_EQ(count("vorn_configuration"), 3);
  EXPECT_FALSE(folder.exists("targets"));
}

// Differs from an error found before generation. The first unit has already been started, so its
// stage is announced and its entry logged, the remaining two units are dropped, and the "skipped
// due to error" warning does not appear.
TEST_F(stages_test, an_error_while_generating_the_first_unit_stops_generation_quietly) {
  on_generate = [](const std::string& unit) {
    if (unit == "hall") ox::pdd::error_report("generation error");
  };
  EXPECT_FALSE(compile("klor_ring.xml"));
  const auto texts = texts_of(stages_of(output));
  // The prefix has to reach past "DSP co", because the final stage "DSP configurations generate:"
  // shares those letters and must not be counted.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.rfind("DSP code", 0) == 0; }), 1);
  EXPECT_EQ(generated(), std::vector<std::string>{"generate hall"});
  EXPECT_THAT(messages("warnings"), testing::Not(testing::Contains("Code generation skipped due to error")));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "DSP configurations generate:");
}

// An exception is harsher than a reported error: the compile ends inside the unit's stage, so the
// configurations stage is not announced and no vorn_configuration element is made. The exception's
// text becomes the only entry among the errors.
TEST_F(stages_test, a_code_generator_exception_ends_the_compile) {
  on_generate = [](const std::string& unit) {
    if (unit == "hall") throw ox::exception_t("tool chain missing");
  };
  EXPECT_FALSE(compile("klor_ring.xml"));
  EXPECT_THAT(messages("errors"), ElementsAre("Code generation serious failure: tool chain missing"));
  const auto texts = texts_of(stages_of(output));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "DSP code generation: 'hall' DSP");
  EXPECT_EQ(count("vorn_configuration"), 0);
}

// The expected sizes count other units, not the unit itself: with three units on one bus each
// depends on 2, and with two units each depends on 1. The klor column is 0 for ferrow_link under
// either policy because its units share no bus.
TEST_F(stages_test, fault_policies_choose_the_dependencies) {
  struct row_t {
    const char* sample;  // klor_ring: three units on one bus; ferrow_link: two units on none
    const char* policy;
    std::size_t health, comms, klor;  // of every unit
  };
  // For klor_ring, policies 0 and 1 give the same dependencies and 2 and 7 give none. For
  // ferrow_link, policy 1 already gives none, so the same policy acts differently depending on
  // whether the units share a bus.
  const row_t rows[] = {{"klor_ring.xml", "0", 2, 2, 2}, {"klor_ring.xml", "1", 2, 2, 2},
                        {"klor_ring.xml", "2", 0, 0, 0}, {"klor_ring.xml", "7", 0, 0, 0},
                        {"ferrow_link.xml", "0", 1, 1, 0}, {"ferrow_link.xml", "1", 0, 0, 0}};
  for (const auto& row : rows) {
    // A local system that is gone at the end of each round, before the next is made. The fixture's
    // own system stays empty in this test, so the two do not overlap.
    vorn_system_ci_t system;
    system.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
    if (std::string(row.sample) == "ferrow_link.xml") system.target_name = "OrvoNode";
    std::string text = folder.read_outside(std::string(OX_COMPILER_SAMPLES) + "/" + row.sample);
    const std::string from = "ruid=\"fault_policy\" type=\"int\" value=\"0\"";
    // If the sample no longer contains this exact text, find returns npos and replace throws
    // std::out_of_range, so a row cannot quietly run with the sample's own policy.
    text.replace(text.find(from), from.size(),
                 std::string("ruid=\"fault_policy\" type=\"int\" value=\"") + row.policy + "\"");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.root());
    {
      cout_capture_t quiet;
      system.compile(folder.write("design.xml", text), "", "C", generation_factory({}));
    }
    std::filesystem::current_path(previous);
    const std::string name = std::string(row.sample) + " " + row.policy;
    EXPECT_EQ(report_messages(system.design_root), std::vector<std::string>{}) << name;
    // Without this the loop below would check nothing, and pass, for a design that ended up with
    // no units.
    ASSERT_FALSE(system.roles_get().empty()) << name;
    for (const auto& [role, unit] : system.roles_get()) {
      EXPECT_EQ(unit->dependencies_get(ox::pdd::dependency_health).size(), row.health) << name << role;
      EXPECT_EQ(unit->dependencies_get(ox::pdd::dependency_comms).size(), row.comms) << name << role;
      EXPECT_EQ(unit->dependencies_get(ox::pdd::dependency_klor).size(), row.klor) << name << role;
    }
  }
}

}  // namespace

namespace {

// Nothing is removed between the runs, so the second one finds the report and the unit folders of
// the first in place. Equal results therefore also mean that compiling over earlier output neither
// repeats nor reorders entries.
TEST_F(stages_test, two_runs_write_the_same_bytes) {
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    vorn_system_ci_t again;
    again.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
    std::string text = folder.read_outside(std::string(OX_COMPILER_SAMPLES) + "/klor_ring.xml");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.root());
    {
      cout_capture_t quiet;
      ASSERT_TRUE(again.compile(folder.write("design.xml", text), folder.path("report.xml"), "C",
                                generation_factory({})));
    }
    std::filesystem::current_path(previous);
    // The report and the four files of each of the three units, thirteen files, are joined in a
    // fixed order, so one comparison covers them all.
    std::string all = folder.read("report.xml");
    for (const char* unit : {"hall", "lobby", "stage"})
      for (const char* file : unit_files) all += folder.read(std::string("targets/") + unit + "/" + file);
    // The date of the comments is the only part that may change between runs.
    runs.push_back(std::regex_replace(all, std::regex("on [0-9]{2}/[0-9]{2}/[0-9]{2}-->"), "on DATE-->"));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(stages_test, a_unit_name_that_leaves_its_folder_is_an_error) {
  EXPECT_FALSE(compile("stage_2n.xml", "C", [](std::string& text) {
    // Both strings are 13 characters long, so the replacement does not shift the rest of the text,
    // and the search goes on behind it until no match is left.
    for (std::size_t at = 0; (at = text.find("value=\"stage\"", at)) != std::string::npos; at += 16)
      text.replace(at, 13, "value=\"../up\"");
  }));
  EXPECT_THAT(messages("errors"), testing::Contains("VORN name '../up' cannot name an output folder"));
  EXPECT_EQ(count("vorn_configuration"), 1);
  // Joined to the target folder, the name would give targets/../up, which is "up" next to
  // "targets". Both are checked, so the test also catches a folder made before the name is
  // refused.
  EXPECT_FALSE(folder.exists("targets"));
  EXPECT_FALSE(folder.exists("up"));
}

}  // namespace

namespace {

TEST_F(stages_test, the_klor_channel_capacity_follows_the_sample_rate) {
  // The last one is past every integer type: still the whole part, in digits.
  const std::pair<const char*, const char*> rows[] = {
      {"48000", "512"}, {"96000", "256"}, {"44100", "557"}, {"1e-15", "24576000000000000000000"}};
  // The rows follow 24576000 divided by the rate, cut to its whole part: 24576000 / 48000 = 512,
  // and 24576000 / 44100 = 557.28 gives 557. The last row gives about 2.5e22, beyond the 1.8e19
  // that 64 bits can hold.
  for (const auto& [rate, capacity] : rows) {
    vorn_system_ci_t again;
    // Sets up by hand the parts used here instead of running a compile. The order matters: the
    // compile report is constructed on the root element, so the document has to be loaded first.
    again.design_document->loadXML(_bstr_t("<r/>"));
    again.design_root = again.design_document->GetdocumentElement();
    again.compile_report = std::make_unique<ox::pdd::compile_report_t>(again.design_root);
    again.sample_rate = std::stod(rate);
    auto record = std::make_shared<code_generator_record_t>();
    again.code_generator = recording_factory(record)(ox::pdd::properties_t(), nullptr);
    ox::pdd::resource_report_build(again);
    IXMLDOMNodePtr node = again.design_root->selectSingleNode(_bstr_t("resource_report/klor_channel_capacity"));
    EXPECT_EQ(std::string(node->Gettext()), capacity) << rate;
    // This system has no units, so the capacity is written even when there is no klor element to
    // go with it.
    EXPECT_EQ(again.design_root->selectNodes(_bstr_t("resource_report/klor"))->Getlength(), 0) << rate;
  }
}

}  // namespace

namespace {

// Replaces the first `from` after the start of the sample's device `ruid`.
void device_edit(std::string& text, const std::string& ruid, const std::string& from, const std::string& to) {
  // An ASSERT in a helper returns from the helper only. The caller carries on with unedited text,
  // but the test is already marked as failed.
  const std::size_t device = text.find("<device_instance ruid=\"" + ruid + "\">");
  ASSERT_NE(device, std::string::npos) << ruid;
  // The search does not stop at the end of the device, so the text must occur within it; otherwise
  // a later device would be edited.
  const std::size_t at = text.find(from, device);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Compare with an error from the checks: here all four later stages run and the resource report
// and the configuration are in the document, but no code, symbols or files result.
TEST_F(stages_test, a_placement_error_suppresses_generation_and_files_but_not_the_later_stages) {
  // Without automatic placement, a gain fixed on chip B between devices on chip A is wired across
  // chips, which only placement finds.
  EXPECT_FALSE(compile("stage_2n.xml", "", [](std::string& text) {
    // Automatic placement has to be switched off as well; the fixed chip alone is not the whole
    // setup for the conflict.
    const std::string autoplace = "ruid=\"autoplace\" type=\"boolean\" value=\"1\"";
    text.replace(text.find(autoplace), autoplace.size(), "ruid=\"autoplace\" type=\"boolean\" value=\"0\"");
    device_edit(text, "trim", "<ports>",
                "<properties><property ruid=\"chip\" type=\"string\" value=\"B\" label=\"Chip\"/></properties><ports>");
  }));
  EXPECT_EQ(texts_of(stages_of(output)), with(with(check_stages, after_check), {"DSP configurations generate:"}));
  EXPECT_THAT(messages("errors"),
              Contains(HasSubstr("Chip assignment confliction - wiring across chips (48000, VORNs/stage/chips/A to")));
  EXPECT_TRUE(generated().empty());
  EXPECT_THAT(messages("warnings"), Contains("Code generation skipped due to error"));
  EXPECT_EQ(count("resource_report"), 1);
  EXPECT_EQ(count("vorn_configuration[@vorn_ruid='stage']"), 1);
  EXPECT_EQ(count("//*[@dsp_symbol]"), 0);
  EXPECT_FALSE(folder.exists("targets"));
}

// The single unit belongs to no bundle, yet it is not left out: it is listed under one placeholder
// klor element, and the file keeps an empty ring_info element in its usual place.
TEST_F(stages_test, a_unit_without_a_bundle_reports_under_none_and_gets_an_empty_ring_info) {
  ASSERT_TRUE(compile("stage_2n.xml", "C"));
  EXPECT_EQ(count("resource_report/klor"), 1);
  EXPECT_EQ(count("resource_report/klor[@id='none'][@channel_count='NA']/vorn[@vorn_ruid='stage']"), 1);
  const std::string configuration = folder.read("targets/stage/configuration.xml");
  EXPECT_THAT(configuration, HasSubstr("</vorn_configuration><ring_info/></lissar_document>"));
  EXPECT_THAT(configuration, HasSubstr("<property ruid=\"klor_used\" label=\"KLOR in use\" type=\"boolean\" "
                                       "value=\"false\"/>"));
}

TEST_F(stages_test, requirements_files_are_merged_and_an_unreadable_one_is_replaced_with_a_warning) {
  const std::string kept =
      "<?xml version=\"1.0\" standalone=\"yes\"?>\n<specifications>\n"
      "  <specification key=\"panel\" key_label=\"Panel\" count=\"2\" />\n</specifications>\n";
  // The file has to exist before the first compile, in the place where the compile will write its
  // own.
  std::filesystem::create_directories(folder.path("targets/stage"));
  folder.write("targets/stage/requirements.xml", kept);
  ASSERT_TRUE(compile("stage_2n.xml", "C"));
  EXPECT_THAT(messages("warnings"), Not(Contains(HasSubstr("Requirements file"))));
  const std::string merged = folder.read("targets/stage/requirements.xml");
  EXPECT_THAT(merged, HasSubstr("key=\"panel\""));
  EXPECT_THAT(merged, HasSubstr("key=\"vorn_dsp\" key_label=\"DSP count\" count=\"1\""));

  // Cut off in the middle of a tag, so it is not well-formed XML. compile() removes only the old
  // report, so this file is still there when the second compile looks for it.
  folder.write("targets/stage/requirements.xml", "<specifications><specification");
  ASSERT_TRUE(compile("stage_2n.xml", "C"));
  const auto warnings = messages("warnings");
  const std::string expected = "Requirements file 'targets/stage/requirements.xml' could not be read and is replaced: ";
  ASSERT_THAT(warnings, Contains(testing::StartsWith(expected)));
  // Other warnings, such as the one for flag "C", share this list, so only those with the expected
  // beginning are examined. A message longer than that beginning must carry a reason.
  for (const auto& warning : warnings) {
    if (warning.rfind(expected, 0) != 0) continue;
    EXPECT_GT(warning.size(), expected.size()) << "no reason given";
    // The reason names the file as the user knows it, not by the folder's descriptor.
    EXPECT_THAT(warning, Not(HasSubstr("/proc/"))) << warning;
  }
  const std::string replaced = folder.read("targets/stage/requirements.xml");
  EXPECT_THAT(replaced, Not(HasSubstr("panel")));
  EXPECT_THAT(replaced, HasSubstr("key=\"vorn_dsp\""));
}

// Changes only the port and the role of one transmitter. Both have to be usable for the labels to
// become unit.slotN.out.channel; if either is not, the inputs keep "In 1" and "In 2" and no
// align_group is written.
TEST_F(stages_test, output_labels_skip_transmitters_without_a_slot_or_unit) {
  struct row_t {
    const char* what;
    const char* port;
    const char* role;
    std::vector<std::string> labels;  // of the transmitter's inputs
    long group;                       // "align_group" properties written for it
  };
  // Port 2 is the sample's own value, so the first row leaves the text as it was and serves as the
  // control. Ports 0 and 5 lie on either side of the accepted ones, and "two" is not a number.
  const row_t rows[] = {
      {"slot 2", "2", "stage", {"stage.slot2.out.1", "stage.slot2.out.2"}, 1},
      {"slot 4", "4", "stage", {"stage.slot4.out.1", "stage.slot4.out.2"}, 1},
      {"port 0", "0", "stage", {"In 1", "In 2"}, 0},
      {"port 5", "5", "stage", {"In 1", "In 2"}, 0},
      {"port of words", "two", "stage", {"In 1", "In 2"}, 0},
      {"empty role", "2", "", {"In 1", "In 2"}, 0},
      {"role of no unit", "2", "annex", {"In 1", "In 2"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(folder.path("targets"));
    // The result of the compile is not checked, because the rows are judged by labels and groups
    // alone.
    compile("stage_2n.xml", "C", [&](std::string& text) {
      device_edit(text, "line_out", "ruid=\"port\" type=\"int\" value=\"2\"",
                  std::string("ruid=\"port\" type=\"int\" value=\"") + row.port + "\"");
      device_edit(text, "line_out", "ruid=\"role\" type=\"string\" value=\"stage\"",
                  std::string("ruid=\"role\" type=\"string\" value=\"") + row.role + "\"");
    });
    EXPECT_EQ(count("//device_instance[@ruid='line_out']//property[@ruid='align_group']"), row.group);
    std::vector<std::string> labels;
    // If no device has this name, labels stays empty and the comparison below fails, so a renamed
    // device cannot pass unnoticed.
    for (const auto& record : system->devices_get())
      if (record->device->name == "transmitter_serial_port_line_out")
        for (const auto* port : record->device->ports) labels.push_back(port->label);
    EXPECT_EQ(labels, row.labels);
  }
}

}  // namespace

namespace {

// The design's latency scripts share one total per compile: two slow ones exceed it together.
TEST_F(stages_test, latency_scripts_share_the_compile_total) {
  // The second number is the shared total named in the expected error. Each script takes about 200
  // ms, so one alone stays under 300 and the two together need about 400.
  prepare = [](vorn_system_ci_t& system) { system.latency_budget = {1000, 300}; };
  // The script becomes an XML attribute value, so its less-than sign has to be escaped. It spins
  // on the clock, which makes its length independent of the speed of the machine.
  const std::string slow =
      "<property ruid=\"latency_script\" type=\"string\" value=\"(function (t) { while (Date.now() - t &lt; 200) {} "
      "return 1 })(Date.now())\" label=\"\"/>";
  EXPECT_FALSE(compile("stage_2n.xml", "C", [&](std::string& text) {
    // This device is given a properties element of its own, while the next edit inserts the script
    // into an existing one.
    device_edit(text, "trim", "<ports>", "<properties>" + slow + "</properties><ports>");
    device_edit(text, "mix", "<properties>", "<properties>" + slow);
  }));
  EXPECT_THAT(messages("errors"),
              ElementsAre(testing::AllOf(testing::StartsWith("Compile failed: latency scripts ran longer than their "
                                                             "total of 300 ms for one compile (at device '"))));
}

TEST_F(stages_test, an_output_folder_that_cannot_be_made_fails_the_compile_by_name) {
  EXPECT_FALSE(compile("stage_2n.xml", "C", [](std::string& text) {
    // design.xml is the file that compile() has just written into the working directory. A regular
    // file cannot have folders below it, so creating the unit's folder has to fail.
    const std::string targets = "<path_targets value=\"targets/\"/>";
    text.replace(text.find(targets), targets.size(), "<path_targets value=\"design.xml/below/\"/>");
  }));
  EXPECT_THAT(messages("errors"),
              ElementsAre(testing::StartsWith("Compile failed: cannot create output folder 'design.xml/below/stage': ")));
  // Unlike errors found by the checks, which leave the console without this word, a compile that
  // breaks off here also says so in its output.
  EXPECT_THAT(output, HasSubstr(" FAILURE"));
}

}  // namespace
