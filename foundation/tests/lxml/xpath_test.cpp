/*
 * Runs path queries against one small document and checks both the nodes they pick and the
 * messages of paths that do not parse. ids() carries a path through select_nodes and flattens the
 * result into one string, so that a table row can state it; parse_error() does the same for
 * messages. The finders are checked for their null and throwing outcomes. Each test that selects
 * loads its own document.
 */
#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

#include <gtest/gtest.h>

using namespace ox::lxml;

namespace {

// Expected results refer to these ids. The section has none, which is why selecting it gives "?".
const char* fixture =
    "<r xmlns:p='urn:p'>"
    "<item name='x' id='1'/><item name='y' id='2'/><item id='3'/>"
    "<item name='a b' id='4'/><p:item id='5'/><section><item id='6'/></section>"
    "<weird-name id='7'/><value id='8'>x</value></r>";

// The ids of the selected elements, or the values of selected attributes, joined by spaces.
std::string ids(document_t& doc, const std::string& path) {
  node_list_t found;
  select_nodes(doc.root(), path, found);
  std::string out;
  for (node_t* node : found) {
    if (!out.empty()) out += ' ';
    if (auto* a = dynamic_cast<attribute_t*>(node))
      out += "@" + a->value();
    else
      out += node->as_element().attribute_value("id", "?");
  }
  return out;
}

// A path that parses gives "(parsed)", so a table row that expects an error then fails with a
// readable difference.
std::string parse_error(const std::string& path) {
  try {
    xpath_t query;
    query.parse_all(path);
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "(parsed)";
}

}  // namespace

TEST(xpath, selects_by_name_filter_and_namespace) {
  document_t doc;
  doc.load_text(fixture);
  // A leading / or // changes nothing: item 6, inside the section, is not found by //item. An
  // empty value in a filter works like the bare attribute test, and a value with a space needs
  // doubled quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"item", "1 2 3 4"},
      {"/item", "1 2 3 4"},
      {"//item", "1 2 3 4"},
      {"item[@name]", "1 2 4"},
      {"item[@name=\"x\"]", "1"},
      {"item[@name=\"\"]", "1 2 4"},
      {"item[@name=\"\"a b\"\"]", "4"},
      {"item[@name=\"z\"]", ""},
      {"p:item", "5"},
      {"\"urn:p\":item", "5"},
      {"q:item", "1 2 3 4"},  // an unregistered prefix means no namespace
      {"section/item", "6"},
      {"section/nothing", ""},
      {"a//b", ""},
      {"", ""},
      {"\"weird-name\"", "7"},
      {"value[value=\"x\"]", ""},  // elements never satisfy a value
      {"item/@id", "@1 @2 @3 @4"},
      {"section[item]", "?"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ids(doc, path), expected) << path;
}

TEST(xpath, parse_errors_name_what_was_expected) {
  const std::pair<std::string, std::string> cases[] = {
      {"item*", "parse error : expecting "},
      {"item x", "parse error : expecting "},
      {"weird-name", "parse error : expecting "},
      {"item[@name=\"a b\"]", "parse error : expecting \", got  "},
      {"item[@name='x']", "parse error : expecting \", got '"},
      {"item[@name", "parse error : expecting ], got "},
      {"\"unclosed", "parse error : expecting \", got "},
      {"item[@name=\"x", "parse error : expecting \", got "},
      {std::string("a\0b", 3), "parse error : expecting "},
      {std::string(200, '['), "parse error : path nested too deeply"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(parse_error(path), expected) << path;
  std::string nested;
  for (int i = 0; i < 100; ++i) nested += "a[";
  EXPECT_EQ(parse_error(nested), "parse error : path nested too deeply");
}

TEST(xpath, finders) {
  document_t doc;
  doc.load_text(fixture);
  EXPECT_EQ(find_element(doc.root(), "section/item")->attribute_get("id"), "6");
  EXPECT_EQ(doc.find_element("nothing"), nullptr);
  EXPECT_EQ(select_single_node(doc.root(), "nothing"), nullptr);
  try {
    // The third argument turns a missing element from a null result into an exception.
    find_element(doc.find_element("section"), "nothing", true);
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "element 'nothing' not found in document");
  }
  // The path does match, but it ends at an attribute, which is not an element, so this throws even
  // without the third argument.
  EXPECT_THROW(find_element(doc.root(), "item/@id"), ox::exception_t);
  document_t empty;
  EXPECT_EQ(empty.find_element("x"), nullptr);

  // Starts with one entry to show that what the caller already had in the list is kept.
  node_list_t out{doc.root()};
  select_nodes(doc.root(), "section/none", out);
  EXPECT_EQ(out.size(), 1u);  // nothing appended when a later step fails
}

TEST(xpath, quote_value_round_trips_through_a_filter) {
  document_t doc;
  doc.load_text(fixture);
  EXPECT_EQ(quote_value("x"), "\"x\"");
  // The plain form "a b" is a parse error in the table above, so quote_value has to choose the
  // doubled quotes here.
  EXPECT_EQ(ids(doc, "item[@name=" + quote_value("a b") + "]"), "4");
  EXPECT_THROW(quote_value("a\"b"), ox::exception_t);
}
