// Connection-domain files: the record read from each element, defaults, replacement by name, and
// damaged files, which leave the registry with what it had.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "doc/connection_domain.h"
#include "ox/console.h"
#include "ox/preprocess.h"
#include "plat/com.h"

namespace {

// Writes small XML files to a temporary folder, loads them as connection domains, and compares the
// registry and the console text with what each file should give. The registry is shared by the
// process and loading adds to it, so it is emptied before and after each test. Within a test it is
// kept between loads unless the test clears it, which is how replacement by name and survival
// after a damaged file are checked.
class connection_domain_test : public ::testing::Test {
protected:
  // The process id and test name make the folder unique, so runs side by side do not touch each
  // other's files.
  connection_domain_test() {
    folder_ = std::filesystem::temp_directory_path() /
              ("doc_domains_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    doc::connection_domain_registry().clear();
  }
  ~connection_domain_test() override {
    doc::connection_domain_registry().clear();
    std::filesystem::remove_all(folder_);
  }

  // Binary mode keeps the text byte for byte. The stream is a temporary that closes at the end of
  // the statement, so the file is complete before the path is returned.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Loads the text as a file; the console output.
  std::string load(const std::string& text, std::string* path_out = nullptr) {
    // A counter gives each load its own file name. Messages contain the path, so a test that
    // checks them gets it back through path_out.
    const std::string path = write("domains" + std::to_string(++files_) + ".xml", text);
    if (path_out) *path_out = path;
    // Flushed before the capture, so earlier output stays out of it, and again after loading, so
    // that the loader's messages are in it when it is read.
    ox::console.flush();
    testing::internal::CaptureStdout();
    doc::load_connection_domains(path);
    ox::console.flush();
    return testing::internal::GetCapturedStdout();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& [name, d] : doc::connection_domain_registry()) out.insert(name);
    return out;
  }

  // Declared first, so it is set up before the other members and released after them.
  com_scope_t com_;
  std::filesystem::path folder_;
  int files_ = 0;
};

// The list of domains is found although it sits below another element. Of two segment elements the
// first counts, and member values stay text: the width is "3", not a number.
TEST_F(connection_domain_test, every_attribute_and_child_fills_its_field) {
  const std::string text =
      "<config><anywhere><connection_domains>"
      "<connection_domain name='audio' validation_function='@EVT:v' proposal_function='@EVT:p'"
      " precedence_function='@EVT:r' segment_constructor='@EVT:s' sympoint_constructor='@EVT:y'"
      " waypoint_constructor='@EVT:w'>"
      "<segment class_name='wire'><member name='width' value='3'/><member name='color' value='red'/></segment>"
      "<segment class_name='ignored'/>"
      "<sympoint class_name='port'><member name='type' value='in'/></sympoint>"
      "<waypoint class_name='bend' width='20' height='30'/>"
      "</connection_domain></connection_domains></anywhere></config>";
  EXPECT_EQ("", load(text));
  const doc::connection_domain_t* d = doc::find_connection_domain("audio");
  ASSERT_NE(nullptr, d);
  EXPECT_EQ("audio", d->name);
  EXPECT_EQ("@EVT:v", d->validation_function);
  EXPECT_EQ("@EVT:p", d->proposal_function);
  EXPECT_EQ("@EVT:r", d->precedence_function);
  EXPECT_EQ("@EVT:s", d->segment_constructor);
  EXPECT_EQ("@EVT:y", d->sympoint_constructor);
  EXPECT_EQ("@EVT:w", d->waypoint_constructor);
  EXPECT_EQ("wire", d->segment_class_name);
  EXPECT_EQ((doc::member_values_t{{"width", "3"}, {"color", "red"}}), d->segment_members);
  EXPECT_EQ("port", d->sympoint_class_name);
  EXPECT_EQ((doc::member_values_t{{"type", "in"}}), d->sympoint_members);
  // The sympoint element is there but names no size, so it gets 100 by 25. The waypoint gives its
  // own 20 by 30.
  EXPECT_EQ(100, d->sympoint_width);  // defaults
  EXPECT_EQ(25, d->sympoint_height);
  EXPECT_EQ("bend", d->waypoint_class_name);
  EXPECT_EQ(20, d->waypoint_width);
  EXPECT_EQ(30, d->waypoint_height);
  EXPECT_EQ(nullptr, doc::find_connection_domain("video"));
}

// Two cases that are easy to mix up: without a waypoint element the sizes are 0, while an element
// that gives no size gets 16 by 16.
TEST_F(connection_domain_test, absent_elements_leave_empty_fields_and_zero_sizes) {
  EXPECT_EQ("", load("<connection_domains><connection_domain name='bare'/>"
                     "<connection_domain name='w'><waypoint class_name='bend'/></connection_domain>"
                     "</connection_domains>"));
  const doc::connection_domain_t* bare = doc::find_connection_domain("bare");
  ASSERT_NE(nullptr, bare);
  EXPECT_EQ("", bare->segment_class_name);
  EXPECT_EQ("", bare->validation_function);
  EXPECT_EQ(0, bare->sympoint_width);
  EXPECT_EQ(0, bare->waypoint_height);
  EXPECT_EQ(16, doc::find_connection_domain("w")->waypoint_width);
  EXPECT_EQ(16, doc::find_connection_domain("w")->waypoint_height);
}

TEST_F(connection_domain_test, a_later_file_replaces_a_domain_of_the_same_name) {
  load("<connection_domains><connection_domain name='audio' validation_function='first'/>"
       "<connection_domain name='midi'/></connection_domains>");
  // Taken before the second load, so it refers to the first version of the domain.
  auto held = doc::share_connection_domain("audio");
  load("<connection_domains><connection_domain name='audio' validation_function='second'/></connection_domains>");
  EXPECT_EQ("second", doc::find_connection_domain("audio")->validation_function);
  // A reload puts a new object in the registry instead of rewriting the old one, so holders of the
  // shared pointer keep consistent data. "midi" is not in the second file and stays registered.
  EXPECT_EQ("first", held->validation_function);  // still whole for whoever holds it
  EXPECT_EQ((std::set<std::string>{"audio", "midi"}), names());
}

TEST_F(connection_domain_test, the_file_goes_through_the_template_preprocessor) {
  // Binds the prefix e to the evaluator's namespace. An attribute with that prefix is computed
  // first and then read under its plain name, so e:width='40+2' arrives as a width of 42.
  const std::string ns = " xmlns:e='" + ox::preprocess::default_evaluator_namespace + "'";
  load("<connection_domains" + ns + "><connection_domain name='audio'>"
       "<sympoint class_name='port' e:width='40+2'/></connection_domain></connection_domains>");
  ASSERT_NE(nullptr, doc::find_connection_domain("audio"));
  EXPECT_EQ(42, doc::find_connection_domain("audio")->sympoint_width);
}

TEST_F(connection_domain_test, damaged_files_report_once_and_keep_what_was_read_before) {
  // One damaged file: the message expected after its path and the domains that should be
  // registered afterwards.
  struct row_t {
    const char* name;
    std::string text;
    std::string message;  // after the path
    std::set<std::string> registered;
  };
  const std::string ok = "<connection_domain name='early'/>";
  // Domains are registered one by one as they are read, and reading stops at the first error.
  // "early" therefore stays, "late" is never reached, and "x", which fails halfway, is not
  // registered. A syntax error stops the parse before any domain is read, so not even "a" appears.
  const row_t rows[] = {
      {"syntax", "<connection_domains><connection_domain name='a'>", " : failed to parse xml", {}},
      {"no name", "<connection_domains>" + ok + "<connection_domain/><connection_domain name='late'/></connection_domains>",
       " : missing required attribute: name", {"early"}},
      {"no class", "<connection_domains>" + ok + "<connection_domain name='x'><segment/></connection_domain></connection_domains>",
       " : missing required attribute: class_name", {"early"}},
      {"no value",
       "<connection_domains>" + ok +
           "<connection_domain name='x'><sympoint class_name='p'><member name='m'/></sympoint></connection_domain>"
           "</connection_domains>",
       " : missing required attribute: value", {"early"}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared for each row, so "early" can only come from the file being loaded.
    doc::connection_domain_registry().clear();
    std::string path;
    const std::string console = load(r.text, &path);
    // Compares the whole output, so a second message for the same file would fail the test too.
    EXPECT_EQ("exception loading connection domain file: " + path + r.message + "\n", console);
    EXPECT_EQ(r.registered, names());
  }
}

TEST_F(connection_domain_test, a_size_that_is_no_number_and_a_missing_file_are_reported) {
  load("<connection_domains><connection_domain name='kept'/></connection_domains>");
  std::string path;
  const std::string console =
      load("<connection_domains><connection_domain name='x'><waypoint class_name='b' width='wide'/>"
           "</connection_domain></connection_domains>",
           &path);
  // A size that cannot be converted takes another path than a missing attribute: the message
  // starts with "unknown" and gives no reason after the path.
  EXPECT_EQ("unknown exception loading connection domain file: " + path + "\n", console);
  // Nothing is written under this name. The load helper always creates its file, so the capture is
  // done by hand here.
  const std::string missing = (folder_ / "none.xml").string();
  ox::console.flush();
  testing::internal::CaptureStdout();
  doc::load_connection_domains(missing);
  ox::console.flush();
  // A file that does not exist is reported with the same words as one with broken syntax.
  EXPECT_EQ("exception loading connection domain file: " + missing + " : failed to parse xml\n",
            testing::internal::GetCapturedStdout());
  // Neither failure touched the domain from the first load, and the unfinished "x" was not added.
  EXPECT_EQ((std::set<std::string>{"kept"}), names());
}

}  // namespace
