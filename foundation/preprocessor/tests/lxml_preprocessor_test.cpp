/*
 * Checks template expansion on ox::lxml documents by running small templates and comparing the
 * written result, or the error text, with the expected string. The fixture wraps a body in a root
 * that declares both namespaces, writes it to main.xml in a scratch folder, loads it and processes
 * its root. Two tables cover single instructions and failures. The other tests cover include
 * lookup, the include cache, plugins and file-to-file output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lxml/scratch_folder.h"
#include "ox/exception.h"
#include "ox/lxml/preprocessor.h"

namespace {

using ox::lxml::document_t;
using ox::lxml::element_t;
using ox::lxml::preprocessor_t;

// Starts with a space so that it can follow a tag name directly, as in "<t" or "<p:repeat".
const std::string namespaces = " xmlns:p='" + ox::preprocess::default_namespace + "' xmlns:e='" +
                               ox::preprocess::default_evaluator_namespace + "'";

// A template body wrapped in a root <t> that declares the prefixes p (instructions) and e
// (evaluated attributes).
// Definitions that insert the one before ten times: 10^4 elements from a few lines, no loop.
std::string multiplying_inserts() {
  std::string body = "<p:define name='d0'><a/></p:define>";
  // Each level multiplies by ten: d0 is one element, d1 ten and d4 10,000, which passes the limit
  // of 5000 set in error_of.
  for (int level = 1; level <= 4; ++level) {
    body += "<p:define name='d" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) body += "<p:insert name='d" + std::to_string(level - 1) + "'/>";
    body += "</p:define>";
  }
  return body + "<p:insert name='d4'/>";
}

std::string wrap(const std::string& body) { return "<t" + namespaces + ">" + body + "</t>"; }

std::string text_of(element_t* e) {
  // A root that expands to nothing gives a null result; the marker makes that readable in a failed
  // comparison.
  if (!e) return "(null)";
  std::ostringstream out;
  e->write(out, 0, 0, false, false);
  return out.str();
}

class lxml_preprocess : public ::testing::Test {
protected:
  std::string write(const std::string& name, const std::string& text) {
    std::string path = folder_.file(name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Loads the template from a file in the scratch folder and processes its root.
  std::string run(const std::string& body, std::int32_t mode = -1, preprocessor_t* with = nullptr) {
    // Replaces the document of the previous run. As a member it stays alive after run returns,
    // until the next run or the end of the test.
    input_ = std::make_unique<document_t>();
    input_->load_file(write("main.xml", wrap(body)));
    // A preprocessor passed in keeps its own limits, search paths and variables, and does not get
    // the variable defined below.
    if (with) return text_of(with->process(input_->root(), mode));
    preprocessor_t p(input_.get());
    // The expected strings rely on this variable: e:n='name' becomes n="value", while text and
    // plain attributes stay as written.
    p.define("name", "value");
    return text_of(p.process(input_->root(), mode));
  }
  // Loops are bounded at 1000 rounds here, to keep the test fast.
  std::string error_of(const std::string& body, std::int32_t mode = -1) {
    try {
      // p is given a pointer to out, so out is declared first and destroyed last.
      document_t out;
      preprocessor_t p(&out);
      p.set_loop_limit(1000);
      // The two limits differ so that the messages in the failures table show which one was hit.
      p.set_expansion_limit(5000);
      run(body, mode, &p);
    } catch (const ox::exception_t& e) {
      return e.what();
    }
    return "(no error)";
  }

  ox_test::scratch_folder_t folder_;
  std::unique_ptr<document_t> input_;
};

TEST_F(lxml_preprocess, expansion_table) {
  struct case_t { const char* name; std::string body; std::string expected; };
  // Some rows fix rules that are easy to break: an evaluated attribute that does not evaluate
  // ("1+") keeps its text, a condition of 0.5 counts as false, default is taken as soon as it is
  // reached even if a matching case follows, and a loop variable assigned by a for is still set
  // after it (k stays 5).
  const case_t cases[] = {
      {"plain copy, attribute namespaces dropped", "<a x='1'><b >text</b></a>", "<t ><a x=\"1\" ><b >text</b></a></t>"},
      {"evaluated attributes", "<a e:v='1+2' e:w='1+' e:n='name'/>", "<t ><a n=\"value\" v=\"3\" w=\"1+\" /></t>"},
      {"evaluated attribute wins over plain", "<a v='plain' e:v='2*2'/>", "<t ><a v=\"4\" /></t>"},
      {"text is never evaluated", "<a>1+2</a>", "<t ><a >1+2</a></t>"},
      {"repeat", "<p:repeat index='i' first='1' last='3'><a e:i='i'/></p:repeat>",
       "<t ><a i=\"1\" /><a i=\"2\" /><a i=\"3\" /></t>"},
      {"repeat with first > last", "<p:repeat index='name' first='2' last='1'><a/></p:repeat><b e:n='name'/>",
       "<t ><b n=\"value\" /></t>"},
      {"for", "<p:for initialize='k=0' condition='k&lt;2' update='k=k+1'><a e:k='k'/></p:for>",
       "<t ><a k=\"0\" /><a k=\"1\" /></t>"},
      {"for false at start", "<p:for initialize='k=5' condition='k&lt;2' update='k=k+1'><a/></p:for><b e:k='k'/>",
       "<t ><b k=\"5\" /></t>"},
      {"if", "<p:if condition='1'><a/></p:if><p:if condition='0.5'><b/></p:if>", "<t ><a /></t>"},
      {"evaluate", "<p:evaluate expression='z=7'/><a e:z='z'/>", "<t ><a z=\"7\" /></t>"},
      {"define and insert, later define wins",
       "<p:define name='d'><a/></p:define><p:insert name='d'/><p:define name='d'><b/></p:define><p:insert name='d'/>",
       "<t ><a /><b /></t>"},
      {"insert by evaluated name", "<p:define name='value'><a/></p:define><p:insert e:name='name'/>", "<t ><a /></t>"},
      {"switch case", "<p:switch condition='1+1'><p:case expression='1'><a/></p:case><p:case expression='2'><b/></p:case></p:switch>",
       "<t ><b /></t>"},
      {"switch default before a matching case",
       "<p:switch condition='2'><p:default><d/></p:default><p:case expression='2'><b/></p:case></p:switch>",
       "<t ><d /></t>"},
      {"switch without match", "<p:switch condition='3'><p:case expression='2'><b/></p:case></p:switch>", "<t />"},
      {"specify", "<p:specify index='v' values='4,5,6'><a e:v='v'/></p:specify>", "<t ><a v=\"4\" /><a v=\"5\" /><a v=\"6\" /></t>"},
      {"unknown instruction ignored", "<p:whatever><a/></p:whatever>", "<t />"},
      {"include in mode 0 reads nothing", "<p:include file='missing.xml'/>", "<t />"},
  };
  for (const auto& c : cases) {
    // The mode hangs on the row's name: one containing "mode 0" runs with 0, the others with -1.
    // Renaming a row can therefore change what it tests.
    std::int32_t mode = std::string(c.name).find("mode 0") != std::string::npos ? 0 : -1;
    // An exception is reported against its own row, so the rows after it still run.
    try {
      EXPECT_EQ(run(c.body, mode), c.expected) << c.name;
    } catch (const ox::exception_t& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

TEST_F(lxml_preprocess, failures_table) {
  struct case_t { std::string body; std::string message; };
  // The numbers 1000 and 5000 in the messages come from error_of. The depth limit is not set
  // there, so 1024 is the preprocessor's own. The last row includes itself because run writes the
  // body to main.xml.
  const case_t cases[] = {
      {"<p:if/>", "attribute condition missing in element if"},
      {"<p:repeat index='i' first='1'/>", "attribute last missing in element repeat"},
      {"<p:insert name='nothing'/>", "insert name not defined: nothing"},
      {"<p:plugin name='nothing'/>", "plugin name not defined: nothing"},
      {"<p:include file='missing.xml'/>", "failed to load xml file:missing.xml"},
      {"<p:for initialize='k=0' condition='1' update='k=k+1'/>", "template loops ran more than 1000 rounds"},
      {"<p:repeat index='i' first='0' last='2000000000'/>", "template loops ran more than 1000 rounds"},
      {multiplying_inserts(), "template expansion made more than 5000 elements"},
      {"<p:define name='r'><p:insert name='r'/></p:define><p:insert name='r'/>", "templates nested deeper than 1024 levels"},
      {"<p:include file='main.xml'/>", "include of 'main.xml' includes itself"},
  };
  // A template that unexpectedly succeeds gives "(no error)", which matches no message here, so it
  // fails too.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.message) << c.body;
  // An expression that does not evaluate throws the evaluator's error; an empty specify piece is one.
  EXPECT_NE(error_of("<p:specify index='v' values=''><a/></p:specify>"), "(no error)");
  // The same text is accepted in an evaluated attribute, where it falls back to a string; a
  // condition has no such fallback.
  EXPECT_NE(error_of("<p:if condition='1+'/>"), "(no error)");
}

TEST_F(lxml_preprocess, includes_search_paths_and_pragma) {
  std::filesystem::create_directories(folder_.file("sub"));
  std::filesystem::create_directories(folder_.file("lib"));
  // nested.xml exists only in sub, so the include inside this file can succeed only if it is
  // looked up from the included file's folder, not from that of main.xml.
  write("sub/part.xml", wrap("<from_sub/><p:include file='nested.xml'/>"));
  write("sub/nested.xml", wrap("<nested/>"));
  write("lib/part.xml", wrap("<from_lib/>"));
  // Relative to the including file's folder; a nested include relative to the included file.
  EXPECT_EQ(run("<p:include file='sub/part.xml'/>", 2), "<t ><from_sub /><nested /></t>");
  // A backslash in the file attribute must work as a separator on platforms where it is an
  // ordinary character too.
  EXPECT_EQ(run("<p:include file='sub\\part.xml'/>", 2), "<t ><from_sub /><nested /></t>");
  // Search directories come first unless searchpath says otherwise.
  write("part.xml", wrap("<from_folder/>"));
  document_t out;
  preprocessor_t p(&out);
  // Two files named part.xml now exist, and the element that comes back tells which folder was
  // used.
  p.add_search_path(folder_.file("lib"));
  EXPECT_EQ(run("<p:include file='part.xml'/><p:include file='part.xml' searchpath='false'/>", 2, &p),
            "<t ><from_lib /><from_folder /></t>");
  // A pragma without process_include turns includes off inside it only.
  EXPECT_EQ(run("<p:pragma><p:include file='part.xml'/></p:pragma><p:include file='part.xml'/>", 2),
            "<t ><from_folder /></t>");
  EXPECT_EQ(run("<p:pragma process_include='true'><p:include file='part.xml'/></p:pragma>", 0), "<t ><from_folder /></t>");
  EXPECT_THROW(p.add_search_path(""), ox::exception_t);
}

TEST_F(lxml_preprocess, include_cache_shares_documents) {
  // The included file counts in n, so the output shows that the cache holds the parsed template
  // and not its expansion: each include evaluates n=n+1 again.
  write("part.xml", "<x" + namespaces + "><p:evaluate expression='n=n+1'/><a e:n='n'/></x>");
  ox::lxml::include_cache_t cache;
  document_t input(cache.name_table());
  input.load_file(write("main.xml", wrap("<p:include file='part.xml'/><p:include file='part.xml'/>")));
  document_t out;
  preprocessor_t p(&out, &cache);
  p.define("n", 0);
  EXPECT_EQ(text_of(p.process(input.root(), -1)), "<t ><a n=\"1\" /><a n=\"2\" /></t>");
  ASSERT_NE(cache.find("part.xml"), nullptr);
  std::filesystem::remove(folder_.file("part.xml"));  // served from the cache from now on
  // The preprocessor keeps its variables between calls, so n goes on from 2 and the second pass
  // gives 3 and 4.
  EXPECT_EQ(text_of(p.process(input.root(), -1)), "<t ><a n=\"3\" /><a n=\"4\" /></t>");
}

// Wraps its result in a holder element; the expected output contains made but not holder, so only
// the children of the returned node are inserted. The nodes belong to document_, a member, so they
// stay valid after expand returns and for as long as the plugin lives.
class fixed_plugin_t : public ox::lxml::plugin_abc {
public:
  ox::lxml::node_t* expand(element_t* e) override {
    element_t* holder = document_.element_new("holder");
    element_t* made = document_.element_new("made");
    made->set_attribute("from", e->attribute_value("arg", ""));
    holder->append_child(made);
    return holder;
  }

private:
  document_t document_;
};

TEST_F(lxml_preprocess, plugins_and_several_top_level_results) {
  document_t out;
  preprocessor_t p(&out);
  p.register_plugin("fixed", new fixed_plugin_t);
  EXPECT_EQ(run("<p:plugin name='fixed' arg='x'/>", -1, &p), "<t ><made from=\"x\" /></t>");

  // A root that is an instruction producing several elements gives the first only.
  document_t input;
  input.load_text("<p:repeat" + namespaces + " index='i' first='1' last='3'><a e:i='i'/></p:repeat>");
  EXPECT_EQ(text_of(p.process(input.root(), -1)), "<a i=\"1\" />");
  // A false condition leaves no element to act as the root, so the result is null and not an empty
  // element.
  input.load_text("<p:if" + namespaces + " condition='0'><a/></p:if>");
  EXPECT_EQ(p.process(input.root(), -1), nullptr);
}

TEST_F(lxml_preprocess, preprocess_file_writes_the_expanded_document) {
  write("part.xml", wrap("<included/>"));
  // part.xml lies beside in.xml, so the include resolves from the input file's folder.
  std::string in = write("in.xml", wrap("<p:include file='part.xml'/><p:repeat index='i' first='1' last='2'><r/></p:repeat>"));
  std::string out = folder_.file("out.xml");
  ox::lxml::preprocess_file(in, out);
  document_t result;
  // The output is loaded and written again before the comparison, so the test checks its content
  // and not the layout preprocess_file chose.
  result.load_file(out);
  EXPECT_EQ(result.write_text(true, false),
            "<?xml version=\"1.0\" standalone=\"yes\"?><t ><included /><r /><r /></t>");
}

}  // namespace
