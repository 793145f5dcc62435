/*
 * These tests pin down how a manifest is read into a record: values verbatim, first match for a
 * repeated element, targets appended in order. The failure cases run each bad text twice, once
 * raising and once silent, and expect the same targets kept. All but the last test work on text in
 * memory; that one goes through a temporary folder.
 */
#include "ox/project_manifest.h"

#include "ox/exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The oddities are deliberate: padded spaces, an entity, a repeated role_name, a target without
// assign and a second project_manifest each have a rule to prove.
const char* const full = R"(<?xml version="1.0"?>
<deployment>
  <project_manifest>
    <project_name value="Hall A"/>
    <compile_computer_name value="BENCH-7"/>
    <compile_user_name value="  ana "/>
    <compile_time value="2026-12-01 10:00"/>
    <compile_id value="c-17"/>
    <deploy_id value="d-4"/>
    <deploy_comment value="first &amp; last"/>
    <role_name value="front"/>
    <role_name value="second"/>
    <target role="amp1" type="tessin" assign="10.0.0.7"/>
    <target role="amp2" type="rack"/>
  </project_manifest>
  <project_manifest><project_name value="ignored"/></project_manifest>
</deployment>)";

TEST(project_manifest, reads_every_field_as_written) {
  project_manifest_t m;
  m.parse_text(full, true);
  EXPECT_EQ(m.project_name, "Hall A");
  EXPECT_EQ(m.compile_computer_name, "BENCH-7");
  EXPECT_EQ(m.compile_user_name, "  ana ");  // no trimming
  EXPECT_EQ(m.compile_time, "2026-12-01 10:00");
  EXPECT_EQ(m.compile_id, "c-17");
  EXPECT_EQ(m.deploy_id, "d-4");
  EXPECT_EQ(m.deploy_comment, "first & last");
  EXPECT_EQ(m.role_name, "front");  // the first of two
  ASSERT_EQ(m.targets.size(), 2u);
  EXPECT_EQ(m.targets[0].role, "amp1");
  EXPECT_EQ(m.targets[0].type, "tessin");
  EXPECT_EQ(m.targets[0].assign, "10.0.0.7");
  EXPECT_EQ(m.targets[1].role, "amp2");
  EXPECT_EQ(m.targets[1].assign, "");

  m.parse_text(full, true);  // appends
  EXPECT_EQ(m.targets.size(), 4u);
}

TEST(project_manifest, empty_manifest_and_missing_values) {
  project_manifest_t m;
  // compile_id is present without a value while project_name is missing altogether, so both ways
  // to an empty string are covered.
  m.parse_text("<x><project_manifest><compile_id/></project_manifest></x>", true);
  EXPECT_EQ(m.compile_id, "");
  EXPECT_EQ(m.project_name, "");
  EXPECT_TRUE(m.targets.empty());
}

struct failure_case_t {
  const char* name;
  const char* text;
  const char* message;  // exact, or null for any failure
  std::size_t targets_kept;
  const char* project_name_kept;
};

TEST(project_manifest, failures_keep_what_was_read) {
  // In the second case the name 'p' is read and target 'a' is pushed, then 'b' raises for its
  // missing type and 'c' is never reached, which leaves one target. The first case shows that the
  // search looks below the root, not at the root itself.
  const failure_case_t cases[] = {
      {"root is the manifest", "<project_manifest><project_name value='p'/></project_manifest>",
       "element 'project_manifest' not found in document", 0, ""},
      {"second target without type",
       "<r><project_manifest><project_name value='p'/><target role='a' type='t'/><target role='b'/>"
       "<target role='c' type='t'/></project_manifest></r>",
       "attribute type not found in element target", 1, "p"},
      {"target without role", "<r><project_manifest><target type='t'/></project_manifest></r>",
       "attribute role not found in element target", 0, ""},
      {"not XML", "<r><project_manifest>", nullptr, 0, ""},
      {"empty text", "", nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project_manifest_t raised;
    try {
      raised.parse_text(c.text, true);
      // Needed for the cases with a null message and nothing kept: a parse that wrongly succeeded
      // with an empty record would otherwise pass them.
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    EXPECT_EQ(raised.targets.size(), c.targets_kept);
    EXPECT_EQ(raised.project_name, c.project_name_kept);

    // A fresh record, because targets left from the raising run would be added to the count.
    project_manifest_t quiet;
    EXPECT_NO_THROW(quiet.parse_text(c.text, false));
    EXPECT_EQ(quiet.targets.size(), c.targets_kept);
  }
}

TEST(project_manifest, load_reads_the_folders_manifest) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char folder[] = "/tmp/manifest_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = std::string(folder) + "/";
  project_manifest_t m;
  EXPECT_THROW(m.load(dir, true), std::exception);  // missing file
  EXPECT_NO_THROW(m.load(dir, false));
  {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before load opens it.
    std::ofstream(dir + "manifest.xml") << full;
  }
  m.load(dir, true);
  EXPECT_EQ(m.deploy_id, "d-4");
  EXPECT_EQ(m.targets.size(), 2u);
  // rmdir removes only an empty folder, so the file has to go first.
  std::remove((dir + "manifest.xml").c_str());
  rmdir(folder);
}

}  // namespace
