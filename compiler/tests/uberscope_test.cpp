/*
 * Checks how a scope table turns a type name into a loaded scope: it searches the folders of
 * search_path for an XML file, loads the structures in it and keeps the scope for later requests.
 * Each test writes its own scratch files and builds a new table, so no test relies on another. The
 * last one runs the base table, the others the pte table.
 */
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_uberscope.h"
#include "strudel_fixture.h"

namespace {

using namespace strudel_test;

// The name goes into the XML unescaped, so it must hold no markup characters.
std::string implementation(const std::string& structure) {
  return "<imp><device_type_implementation><structures><structure><name>" + structure +
         "</name></structure></structures></device_type_implementation></imp>";
}

TEST(uberscope, a_type_is_found_on_the_search_path_and_loaded_once) {
  scratch_t scratch;
  scratch.write("second/gain.imp.xml", implementation("from_second"));
  scratch.write("third/gain.imp.xml", implementation("from_third"));
  ox::pte::pte_uberscope_t root;
  // One add takes several folders, split at the semicolons. Nothing is written to "first", so the
  // search must pass over it.
  root.search_path.add(scratch.folder("first") + ";" + scratch.folder("second") + ";" + scratch.folder("third"));

  ox::strudel::scope_t& scope = root.scope_get("gain");
  EXPECT_TRUE(scope.type_exists("from_second"));  // the first folder holding it wins
  scratch.write("second/gain.imp.xml", "not xml");
  EXPECT_EQ(&root.scope_get("gain"), &scope);  // not read again
  EXPECT_EQ(scope.instances_max, ox::pte::region_words_max());
}

TEST(uberscope, failures_and_retry) {
  scratch_t scratch;
  std::string path = scratch.write("broken.imp.xml", "<imp><unclosed></imp>");
  ox::pte::pte_uberscope_t root;
  root.search_path.add(scratch.folder());

  EXPECT_EQ(error_of([&] { root.scope_get("missing"); }), "uberscope_t::scope_get() -- no XML found for missing");
  EXPECT_EQ(error_of([&] { root.scope_get("broken"); }), "Failure loading " + path + "; parse error");
  ox::lxml::document_t document;
  // document_get lets the loader's own message through, where scope_get replaces it with the path
  // and "; parse error".
  std::string loader_error = error_of([&] { root.document_get("broken", document); });
  EXPECT_NE(loader_error, "Failure loading " + path + "; parse error");
  EXPECT_NE(loader_error, "no exception");
  EXPECT_EQ(error_of([&] { root.document_get("missing", document); }),
            "uberscope_t::document_get() -- no XML found for missing");

  // A scope that failed to load is not kept: the next request searches and loads again.
  scratch.write("broken.imp.xml", implementation("mended"));
  EXPECT_TRUE(root.scope_get("broken").type_exists("mended"));
  // This file parses; the repeated name fails only while the types are being added, when a scope
  // already exists.
  scratch.write(
      "twice.imp.xml", "<imp><device_type_implementation><structures><structure><name>a</name></structure>"
                       "<structure><name>a</name></structure></structures></device_type_implementation></imp>");
  EXPECT_EQ(error_of([&] { root.scope_get("twice"); }), "scope_t::load_xml() -- type 'a' already defined.");
  EXPECT_EQ(root.scopes.count("twice"), 0u);
}

TEST(uberscope, device_type_names_are_refused_before_any_lookup) {
  scratch_t scratch;
  scratch.write("inside/gain.imp.xml", implementation("x"));
  ox::pte::pte_uberscope_t root;
  root.search_path.add(scratch.folder());
  ox::lxml::document_t document;
  // The first name matches a file that exists, so its error cannot come from a failed search.
  // "a..b" has no separator: two dots are enough for refusal.
  for (const char* name : {"inside/gain", "inside\\gain", "../gain", "a..b"}) {
    EXPECT_EQ(error_of([&] { root.scope_get(name); }), "device type '" + std::string(name) + "' is not a plain name");
    EXPECT_EQ(error_of([&] { root.document_get(name, document); }),
              "device type '" + std::string(name) + "' is not a plain name");
  }
}

TEST(uberscope, the_base_table_uses_the_name_and_its_own_element_path) {
  scratch_t scratch;
  scratch.write("plain.xml", defs("<structure><name>p</name></structure>"));
  ox::strudel::uberscope_t root;
  root.search_path.add(scratch.folder());
  // The base table takes the file name whole, while the pte table finds "gain" in gain.imp.xml.
  EXPECT_TRUE(root.scope_get("plain.xml").type_exists("p"));
}

}  // namespace
