#include <gtest/gtest.h>

#include <fstream>

#include "lxml/scratch_folder.h"
#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/msxml/preprocessor.h"

namespace {

using ox::msxml::preprocessor_t;

const std::string namespaces = " xmlns:p='" + ox::preprocess::default_namespace + "' xmlns:e='" +
                               ox::preprocess::default_evaluator_namespace + "'";
// The same declarations in double quotes, as they appear in the result's XML, so that run can find
// and remove them. The order of the two has to match as well.
const std::string declared = " xmlns:p=\"" + ox::preprocess::default_namespace + "\" xmlns:e=\"" +
                             ox::preprocess::default_evaluator_namespace + "\"";

// Definitions that insert the one before ten times: 10^4 elements from a few lines, no loop.
std::string multiplying_inserts() {
  std::string body = "<p:define name='d0'><a/></p:define>";
  // Each level holds ten inserts of the one below, so d4 comes to 10,000 elements, twice the limit
  // that run sets. No loop is involved, so the round limit cannot catch it.
  for (int level = 1; level <= 4; ++level) {
    body += "<p:define name='d" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) body += "<p:insert name='d" + std::to_string(level - 1) + "'/>";
    body += "</p:define>";
  }
  return body + "<p:insert name='d4'/>";
}

std::string wrap(const std::string& body) { return "<t" + namespaces + ">" + body + "</t>"; }

class msxml_preprocess : public ::testing::Test {
protected:
  std::string write(const std::string& name, const std::string& text) {
    std::string path = folder_.file(name);
    // The temporary stream closes at the end of the statement, so MSXML finds a complete file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Processes a template file's document element; the result's XML, without the root's
  // namespace declarations.
  std::string run(const std::string& body, std::int32_t mode = -1, preprocessor_t* with = nullptr) {
    MSXML2::IXMLDOMDocument2Ptr doc;
    ox::msxml::create_dom_document(doc);
    ox::msxml::load_document(doc, write("main.xml", wrap(body)));
    // Declared outside the if because with points to it until process has returned.
    std::unique_ptr<preprocessor_t> own;
    if (!with) {
      own = std::make_unique<preprocessor_t>(doc);
      // Only a preprocessor made here gets the low limits; one passed in keeps whatever its test
      // has set.
      own->set_loop_limit(1000);
      own->set_expansion_limit(5000);
      with = own.get();
    }
    MSXML2::IXMLDOMElementPtr result = with->process(doc->GetdocumentElement(), mode);
    if (!result) return "(null)";
    std::string xml = static_cast<_bstr_t>(result->Getxml()).str();
    // Removes the first occurrence only, the one on the root tag, so the expected strings can
    // begin with a bare <t>.
    auto at = xml.find(declared);
    if (at != std::string::npos) xml.erase(at, declared.size());
    return xml;
  }
  std::string error_of(const std::string& body, std::int32_t mode = -1) {
    try {
      run(body, mode);
    } catch (const ox::exception_t& e) {
      return e.what();
    }
    // Equals none of the expected messages, so a template that should fail but does not is caught.
    return "(no error)";
  }

  // Destroyed after the folder and after the test body's interface pointers, which have to be
  // released while COM is still running.
  com_scope_t com_;
  ox_test::scratch_folder_t folder_;
};

TEST_F(msxml_preprocess, expansion_table) {
  struct case_t { const char* name; std::string body; std::int32_t mode; std::string expected; };
  // The row for insert sets n to "x", which names no definition; d is still inserted, so e:name
  // has no effect there. In the first row v='1+2' stays as written and only the prefixed w becomes
  // 3.
  const case_t cases[] = {
      {"copy keeps prefixes and evaluates", "<q:a xmlns:q='urn:q' v='1+2' e:w='1+2'>1+2</q:a>", -1,
       "<t><q:a xmlns:q=\"urn:q\" v=\"1+2\" w=\"3\">1+2</q:a></t>"},
      {"text beside elements repeats", "<p:repeat index='i' first='1' last='2'>x<a e:i='i'/>y</p:repeat>", -1,
       "<t>x<a i=\"1\"/>yx<a i=\"2\"/>y</t>"},
      {"comments with mode -1", "<!--c--><a/>", -1, "<t><!--c--><a/></t>"},
      {"no comments with mode 2", "<!--c--><a/>", 2, "<t><a/></t>"},
      {"cdata", "<a><![CDATA[<x>]]></a>", -1, "<t><a><![CDATA[<x>]]></a></t>"},
      {"insert reads the plain name only",
       "<p:define name='d'><a/></p:define><p:evaluate expression='n=\"x\"'/><p:insert name='d' e:name='n'/>", -1,
       "<t><a/></t>"},
      {"specify", "<p:specify index='v' values='1,2'><a e:v='v*10'/></p:specify>", -1, "<t><a v=\"10\"/><a v=\"20\"/></t>"},
      {"switch", "<p:switch condition='2'><p:case expression='1'><a/></p:case><p:default><d/></p:default></p:switch>", -1,
       "<t><d/></t>"},
      {"for", "<p:for initialize='k=0' condition='k&lt;2' update='k=k+1'><a e:k='k'/></p:for>", -1,
       "<t><a k=\"0\"/><a k=\"1\"/></t>"},
      {"if", "<p:if condition='0'><a/></p:if><p:if condition='2'><b/></p:if>", -1, "<t><b/></t>"},
      {"include in mode 0 reads nothing", "<p:include file='missing.xml'/>", 0, "<t/>"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(run(c.body, c.mode), c.expected) << c.name;
    } catch (const ox::exception_t& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

TEST_F(msxml_preprocess, failures_table) {
  // The message carries the full path, so the relative include of absent.xml must report the same
  // text as the absolute one.
  std::string absent = folder_.file("absent.xml");
  struct case_t { std::string body; std::string message; };
  const case_t cases[] = {
      {"<p:if/>", "missing required attribute 'condition' in element 'p:if'"},
      {"<p:include/>", "missing required attribute 'file' in element 'p:include'"},
      {"<p:insert name='nothing'/>", "insert name not defined: nothing"},
      {"<p:plugin name='nothing'/>", "plugin name not defined: nothing"},
      {"<p:include file='" + absent + "'/>", "failed to load xml file:" + absent},
      {"<p:include file='absent.xml'/>", "failed to load xml file:" + absent},
      {"<p:for initialize='k=0' condition='1' update='k=k+1'/>", "template loops ran more than 1000 rounds"},
      {"<p:repeat index='i' first='0' last='5000'/>", "template loops ran more than 1000 rounds"},
      {multiplying_inserts(), "template expansion made more than 5000 elements"},
      {"<p:define name='r'><p:insert name='r'/></p:define><p:insert name='r'/>", "templates nested deeper than 1024 levels"},
      {"<p:include file='main.xml'/>", "include of 'main.xml' includes itself"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.message) << c.body;
}

TEST_F(msxml_preprocess, includes_pragma_and_search_paths) {
  std::filesystem::create_directories(folder_.file("sub"));
  std::filesystem::create_directories(folder_.file("lib"));
  // nested.xml is not in the main folder, so this nested include works only when resolved from
  // sub.
  write("sub/part.xml", wrap("<from_sub/><p:include file='nested.xml'/>"));
  write("sub/nested.xml", wrap("<nested/>"));
  write("lib/part.xml", wrap("<from_lib/>"));
  // Same file name as in lib; the element name in the result tells which of the two was read.
  write("part.xml", wrap("<from_folder/>"));
  EXPECT_EQ(run("<p:include file='sub/part.xml'/>", 2), "<t><from_sub/><nested/></t>");
  EXPECT_EQ(run("<p:include file='sub\\part.xml'/>", 2), "<t><from_sub/><nested/></t>");
  // A pragma without attributes changes nothing; "false" turns a bit off.
  EXPECT_EQ(run("<p:pragma><p:include file='part.xml'/></p:pragma>", 2), "<t><from_folder/></t>");
  EXPECT_EQ(run("<p:pragma process_include='false'><p:include file='part.xml'/></p:pragma><p:include file='part.xml'/>", 2),
            "<t><from_folder/></t>");
  EXPECT_EQ(run("<p:pragma include_comments='true'><!--kept--></p:pragma><!--dropped-->", 2), "<t><!--kept--></t>");

  MSXML2::IXMLDOMDocument2Ptr doc;
  ox::msxml::create_dom_document(doc);
  preprocessor_t p(doc);
  // A relative directory is refused, even though lib exists in the scratch folder.
  EXPECT_THROW(p.add_search_path("lib"), ox::exception_t);
  p.add_search_path(folder_.path() + "/sub/../lib");  // no trailing separator; dot segments resolve
  EXPECT_EQ(run("<p:include file='part.xml'/><p:include file='part.xml' searchpath='false'/>", 2, &p),
            "<t><from_lib/><from_folder/></t>");
  // Changes includes that have no searchpath attribute: lib is still registered, yet the file now
  // comes from the template's folder.
  p.set_search_path_default(false);
  EXPECT_EQ(run("<p:include file='part.xml'/>", 2, &p), "<t><from_folder/></t>");
}

// The nodes are made by the document that owns the instruction element. As the expected output
// shows, holder is only a container and its children are what gets inserted.
class echo_plugin_t : public ox::msxml::plugin_abc {
public:
  MSXML2::IXMLDOMNodePtr expand(IXMLDOMElement* e) override {
    MSXML2::IXMLDOMDocumentPtr doc = e->GetownerDocument();
    MSXML2::IXMLDOMElementPtr holder = doc->createElement("holder");
    MSXML2::IXMLDOMElementPtr made = doc->createElement("made");
    made->setAttribute("from", e->getAttribute("arg"));
    holder->appendChild(made);
    // Converting to the node pointer takes a reference of its own, so the element survives the
    // release of the local pointers.
    return holder;
  }
};

TEST_F(msxml_preprocess, plugins_and_variables_carry_over) {
  MSXML2::IXMLDOMDocument2Ptr doc;
  ox::msxml::create_dom_document(doc);
  preprocessor_t p(doc);
  p.register_plugin("echo", new echo_plugin_t);
  p.define("who", "me");
  p.define("count", 2);
  EXPECT_EQ(run("<p:plugin name='echo' arg='x'/><a e:w='who' e:c='count+1'/>", -1, &p),
            "<t><made from=\"x\"/><a w=\"me\" c=\"3\"/></t>");
  // The first run only read count+1 and left count at 2. This run uses the same preprocessor, so
  // the assignment takes it from 2 to 3.
  EXPECT_EQ(run("<p:evaluate expression='count=count+1'/><a e:c='count'/>", -1, &p), "<t><a c=\"3\"/></t>");
}

}  // namespace
