/*
 * Checks the MSXML helper functions on documents written to disk and loaded through load_document.
 * The fixture gives each test a document object and a folder, and load() joins the two by writing
 * doc.xml and reading it back. Failures arrive in two kinds: message_of() catches the library's
 * own exception and returns its text, while com_error_of() catches _com_error and returns its
 * code. Tests choose the helper by the kind of failure they expect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ox/exception.h"
#include "ox/msxml.h"

namespace {

class msxml_helpers : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("ox_msxml_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ox::msxml::create_dom_document(doc_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // Binary mode writes the line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is loaded.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  void load(const std::string& text) { ox::msxml::load_document(doc_, write("doc.xml", text)); }

  template <class F>
  static std::string message_of(F f) {
    try {
      f();
    } catch (const ox::exception_t& e) {
      return e.what();
    }
    return "(no exception)";
  }
  // An exception of another type passes through and fails the test; S_OK means that nothing was
  // thrown.
  template <class F>
  static HRESULT com_error_of(F f) {
    try {
      f();
    } catch (const _com_error& e) {
      return e.Error();
    }
    return S_OK;
  }

  // Declared before doc_, so it is constructed first and destroyed last: the document pointer is
  // released while the COM scope still exists.
  com_scope_t com_;
  std::filesystem::path dir_;
  MSXML2::IXMLDOMDocument2Ptr doc_;
};

TEST_F(msxml_helpers, created_documents_select_with_xpath) {
  EXPECT_STREQ(static_cast<_bstr_t>(doc_->getProperty("SelectionLanguage")), "XPath");
  load("<root><connection_domains><connection_domain id='1'/><connection_domain id='2'/></connection_domains></root>");
  // Descendant steps and predicates work.
  auto second = ox::msxml::select_element(doc_, "//connection_domains/connection_domain[@id='2']");
  EXPECT_EQ(ox::msxml::attribute_long(second, "id", 0), 2);
}

TEST_F(msxml_helpers, load_failure_names_file_reason_line_and_position) {
  std::string path = write("bad.xml", "<a>\n<b></a>");
  // The closing tag that does not match stands on the second line, which is where line:2 comes
  // from.
  std::string text = message_of([&] { ox::msxml::load_document(doc_, path); });
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("could not load '" + path + "' reason: ", 0), 0u) << text;
  EXPECT_NE(text.find(" line:2 char:"), std::string::npos) << text;

  std::string missing = (dir_ / "missing.xml").string();
  EXPECT_EQ(message_of([&] { ox::msxml::load_document(doc_, missing); }),
            "could not load '" + missing + "' reason: The system cannot locate the object specified. line:0 char:0");
}

TEST_F(msxml_helpers, attributes_with_and_without_defaults) {
  load("<e n='12' s='text' bad='twelve'/>");
  MSXML2::IXMLDOMElementPtr e = doc_->GetdocumentElement();
  EXPECT_TRUE(ox::msxml::has_attribute(e, "n"));
  EXPECT_FALSE(ox::msxml::has_attribute(e, "none"));
  EXPECT_EQ(ox::msxml::attribute_string(e, "s", "d"), "text");
  EXPECT_EQ(ox::msxml::attribute_string(e, _bstr_t("none"), "d"), "d");
  // With a default at hand, a null element counts as a missing attribute. The calls without a
  // default, attribute_text and has_attribute, raise E_POINTER instead.
  EXPECT_EQ(ox::msxml::attribute_string(nullptr, "s", "d"), "d");
  EXPECT_EQ(ox::msxml::attribute_long(e, _bstr_t("n"), 0), 12);
  EXPECT_EQ(ox::msxml::attribute_long(e, std::string("none"), 7), 7);
  EXPECT_EQ(ox::msxml::attribute_long(nullptr, "n", 7), 7);
  // A value that is not a number raises the conversion error rather than giving the default.
  EXPECT_EQ(com_error_of([&] { ox::msxml::attribute_long(e, "bad", 7); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ox::msxml::attribute_text(e, "s"), "text");
  EXPECT_EQ(message_of([&] { ox::msxml::attribute_text(e, "none"); }), "attribute 'none' not found in element 'e'");
  EXPECT_EQ(com_error_of([&] { ox::msxml::attribute_text(nullptr, "s"); }), E_POINTER);
  EXPECT_EQ(com_error_of([&] { ox::msxml::has_attribute(nullptr, "s"); }), E_POINTER);
}

TEST_F(msxml_helpers, element_selection) {
  load("<r><a k='v'><b/></a></r>");
  MSXML2::IXMLDOMElementPtr a = ox::msxml::select_element(doc_, "/r/a");
  EXPECT_STREQ(ox::msxml::select_child_element(a, "b")->GetnodeName(), "b");
  // The path matches an attribute, which is not an element, so the message is the same as for no
  // match.
  EXPECT_EQ(message_of([&] { ox::msxml::select_element(doc_, "/r/a/@k"); }), "element '/r/a/@k' not found in document");
  EXPECT_EQ(message_of([&] { ox::msxml::select_child_element(a, "c"); }), "element 'c' not found in element 'a'");
  EXPECT_TRUE(ox::msxml::has_element(doc_, "//b"));
  EXPECT_FALSE(ox::msxml::has_element(doc_, "//a/@k"));
  EXPECT_FALSE(ox::msxml::has_element(a, "c"));
  // The cast gives the null pointer the element type, which a plain nullptr does not carry.
  EXPECT_EQ(com_error_of([&] { ox::msxml::has_element(static_cast<IXMLDOMElement*>(nullptr), "c"); }), E_POINTER);
  // A malformed path raises an error; it is not reported as "no such element".
  EXPECT_EQ(com_error_of([&] { ox::msxml::has_element(doc_, "//b["); }), E_FAIL);
}

TEST_F(msxml_helpers, xpath_literals_select_exactly_their_text) {
  // The parser turns the entities into real quotes, so the last value holds both kinds.
  load("<r><v k=\"plain\"/><v k=\"it's\"/><v k='say \"hi\"'/><v k='both &apos; and &quot;'/></r>");
  for (const char* value : {"plain", "it's", "say \"hi\"", "both ' and \""}) {
    auto e = ox::msxml::select_element(doc_, "/r/v[@k=" + ox::msxml::xpath_literal(value) + "]");
    EXPECT_EQ(ox::msxml::attribute_text(e, "k"), value);
  }
  // An XPath 1.0 literal cannot escape its own quote. Text with both kinds is therefore cut at the
  // apostrophe and joined by concat: a, then ' in double quotes, then b"c in single quotes.
  EXPECT_EQ(ox::msxml::xpath_literal("a'b\"c"), "concat('a', \"'\", 'b\"c')");
}

}  // namespace
