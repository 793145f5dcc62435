/*
 * Exercises an MSXML-style DOM through its COM smart pointers: parsing, selection, node identity
 * and lifetime, tree rules, serialization and saving. Most tests parse a literal, change or query
 * the tree, then compare text, node counts or interface pointers. Errors surface in two ways: a
 * failed load returns VARIANT_FALSE and leaves its details in the document's parse error, while
 * the other refused calls tested here raise _com_error. Tests that need files write them into a
 * temporary folder that the fixture creates before each test and removes after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/com.h"
#include "plat/msxml.h"
#include "plat/testkit_files.h"

namespace {

// The COM scope is a member, so it opens before SetUp and closes only after the test body's own
// document and node pointers are gone.
class dom_test : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Tests of one process share the name, which works because they run in turn and each removes
    // the folder.
    dir_ = std::filesystem::temp_directory_path() / ("msxml_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static IXMLDOMDocument2Ptr new_document() {
    IXMLDOMDocument2Ptr doc;
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument30), S_OK);
    // MSXML 3.0 documents start out with the older XSLPattern language, so XPath has to be chosen
    // before any selection.
    doc->setProperty("SelectionLanguage", "XPath");
    return doc;
  }
  static IXMLDOMDocument2Ptr parse(const char* text) {
    IXMLDOMDocument2Ptr doc = new_document();
    // A failed load is reported with the parser's reason but does not stop the test: the document
    // is returned all the same, without the expected tree.
    EXPECT_EQ(doc->loadXML(text), VARIANT_TRUE) << static_cast<const char*>(doc->GetparseError()->Getreason());
    return doc;
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // Binary mode writes line ends exactly as given. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) { return plat::testkit::read_file(path); }

  com_scope_t com_;
  std::filesystem::path dir_;
};

TEST_F(dom_test, white_space_only_text_is_dropped_unless_preserved) {
  const char* text = "<a>\n  <b> x </b>\n  <c xml:space='preserve'> </c>\n</a>";
  IXMLDOMDocument2Ptr doc = parse(text);
  IXMLDOMElementPtr a = doc->GetdocumentElement();
  // Of the five nodes inside a, the three white-space runs around b and c are dropped, which
  // leaves 2. The single space in c survives because of its xml:space attribute.
  EXPECT_EQ(a->GetchildNodes()->Getlength(), 2);
  EXPECT_EQ(doc->selectSingleNode("/a/c")->GetchildNodes()->Getlength(), 1);
  // Without preserved white space, Gettext also trims the ends: " x " reads as "x", though the
  // text is not white space only.
  EXPECT_STREQ(doc->selectSingleNode("/a/b")->Gettext(), "x");

  IXMLDOMDocument2Ptr kept = new_document();
  kept->PutpreserveWhiteSpace(VARIANT_TRUE);
  ASSERT_EQ(kept->loadXML(text), VARIANT_TRUE);
  // The same text now keeps its three white-space runs next to b and c, so 3 + 2 = 5 children, and
  // Gettext returns the blanks around x.
  EXPECT_EQ(kept->GetdocumentElement()->GetchildNodes()->Getlength(), 5);
  EXPECT_STREQ(kept->selectSingleNode("/a/b")->Gettext(), " x ");
}

TEST_F(dom_test, attributes_keep_order_and_missing_reads_null) {
  IXMLDOMDocument2Ptr doc = parse("<p ruid='1' type='t' label='l'/>");
  IXMLDOMElementPtr p = doc->GetdocumentElement();
  // A new name goes after the existing attributes, and the number 5 is stored as the text "5".
  p->setAttribute("value", 5);
  p->setAttribute("type", "u");  // replaced in place
  EXPECT_STREQ(p->Getxml(), "<p ruid=\"1\" type=\"u\" label=\"l\" value=\"5\"/>");
  // A missing attribute reads as a null variant and not as an empty string, so a caller can tell
  // absent from empty.
  EXPECT_EQ(p->getAttribute("absent").vt, VT_NULL);
  EXPECT_STREQ(static_cast<_bstr_t>(p->getAttribute("label")), "l");
  p->removeAttribute("ruid");
  // Four attributes less ruid leave 3, and type moves up to index 0.
  EXPECT_EQ(p->Getattributes()->Getlength(), 3);
  EXPECT_STREQ(p->Getattributes()->Getitem(0)->GetnodeName(), "type");
}

TEST_F(dom_test, xpath_selection) {
  IXMLDOMDocument2Ptr doc = parse(
      "<root><connection_domains><connection_domain name='a'/><connection_domain name='b'/></connection_domains>"
      "<properties><property ruid='x' value='1'/><property ruid='y' value='2'/></properties></root>");
  EXPECT_EQ(doc->selectNodes("//connection_domains/connection_domain")->Getlength(), 2);
  IXMLDOMElementPtr root = doc->GetdocumentElement();
  IXMLDOMElementPtr y = root->selectSingleNode("properties/property[@ruid='y']");
  ASSERT_TRUE(y);
  EXPECT_STREQ(static_cast<_bstr_t>(y->getAttribute("value")), "2");
  // No match gives a null pointer and no exception, so callers must test the result before using
  // it.
  EXPECT_FALSE(root->selectSingleNode("properties/property[@ruid='z']"));

  // An attribute is selected as an attribute node, not an element.
  IXMLDOMNodePtr attribute = root->selectSingleNode("properties/property/@ruid");
  ASSERT_TRUE(attribute);
  EXPECT_EQ(attribute->GetnodeType(), NODE_ATTRIBUTE);
  // Converting to an interface the node does not support yields a null pointer instead of raising.
  EXPECT_FALSE(IXMLDOMElementPtr(attribute));
  EXPECT_STREQ(attribute->Gettext(), "x");

  // The three queries fail for different reasons: an unclosed predicate, an expression that yields
  // a number instead of nodes, and no expression at all. Each must raise E_FAIL with a
  // description.
  for (const char* query : {"properties/property[", "count(//property)", ""}) {
    try {
      root->selectNodes(query);
      ADD_FAILURE() << "no error for " << query;
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_FAIL) << query;
      EXPECT_FALSE(e.description().empty()) << query;
    }
  }
}

TEST_F(dom_test, selection_namespaces_bind_prefixes) {
  IXMLDOMDocument2Ptr doc = parse("<r xmlns:q='urn:q'><q:x/><x/></r>");
  doc->setProperty("SelectionNamespaces", "xmlns:z='urn:q'");
  // Matching goes by namespace URI, not by prefix: z is bound to urn:q, so z:x finds the element
  // written q:x and skips the plain x, which gives 1.
  EXPECT_EQ(doc->selectNodes("/r/z:x")->Getlength(), 1);
  EXPECT_THROW(doc->setProperty("SelectionNamespaces", "junk"), _com_error);
  EXPECT_THROW(doc->setProperty("NoSuchProperty", "x"), _com_error);
}

TEST_F(dom_test, nodes_keep_identity_across_selection_and_documents) {
  IXMLDOMNodePtr moved;
  IXMLDOMDocument2Ptr target = parse("<target/>");
  {
    IXMLDOMDocument2Ptr source = parse("<s><item k='1'><child/></item></s>");
    IXMLDOMNodePtr first = source->selectSingleNode("//item");
    IXMLDOMNodePtr again = source->GetdocumentElement()->GetfirstChild();
    // The same node reached by two routes yields the same interface pointer, so code may compare
    // nodes by pointer.
    EXPECT_EQ(first.GetInterfacePtr(), again.GetInterfacePtr());
    moved = first;
    IXMLDOMNodePtr child = first->GetfirstChild();
    // Appending a node from another document moves it together with its subtree and needs no
    // import step. Pointers already held, such as child, go on naming the same nodes in the
    // target.
    target->GetdocumentElement()->appendChild(first);
    EXPECT_EQ(target->selectSingleNode("/target/item/child").GetInterfacePtr(), child.GetInterfacePtr());
    EXPECT_EQ(source->GetdocumentElement()->GetchildNodes()->Getlength(), 0);
  }  // the source document goes; the moved node lives on in the target
  EXPECT_EQ(target->selectSingleNode("/target/item").GetInterfacePtr(), moved.GetInterfacePtr());
  IXMLDOMDocumentPtr owner = moved->GetownerDocument();
  // Both sides are converted to the same interface first, since pointers to different interfaces
  // of one object need not be equal.
  EXPECT_EQ(IXMLDOMDocumentPtr(target).GetInterfacePtr(), owner.GetInterfacePtr());
  // The text of a whole document ends with a line break, while that of a single element does not.
  EXPECT_STREQ(target->Getxml(), "<target><item k=\"1\"><child/></item></target>\r\n");
}

TEST_F(dom_test, detached_and_replaced_nodes_stay_valid) {
  // Declared outside the block so that both nodes outlive the document they came from.
  IXMLDOMNodePtr removed, inner;
  {
    IXMLDOMDocument2Ptr doc = parse("<a><b><c/></b><d>text</d></a>");
    inner = doc->selectSingleNode("//c");
    removed = doc->GetdocumentElement()->removeChild(doc->selectSingleNode("/a/b"));
    IXMLDOMNodePtr text = doc->selectSingleNode("/a/d/text()");
    // Puttext puts a new text node in place of the old one instead of editing it, so the held node
    // keeps "text" and merely loses its parent.
    doc->selectSingleNode("/a/d")->Puttext("new");  // the old text node is still held
    EXPECT_STREQ(text->Gettext(), "text");
    EXPECT_FALSE(text->GetparentNode());
    EXPECT_STREQ(doc->Getxml(), "<a><d>new</d></a>\r\n");
  }
  EXPECT_STREQ(removed->Getxml(), "<b><c/></b>");
  {
    // A removed attribute that is still held keeps its value.
    IXMLDOMDocument2Ptr doc = parse("<a k='v' m='w'/>");
    IXMLDOMNodePtr k = doc->selectSingleNode("/a/@k");
    IXMLDOMElementPtr(doc->GetdocumentElement())->removeAttribute("k");
    // The document pointer is let go before the attribute is read, so the value cannot depend on
    // the test still holding the document.
    doc = nullptr;
    EXPECT_STREQ(k->Gettext(), "v");
    EXPECT_FALSE(k->GetparentNode());
  }
  // A removed subtree stays whole: c still finds its parent b after the document's pointer is
  // gone.
  EXPECT_EQ(inner->GetparentNode().GetInterfacePtr(), removed.GetInterfacePtr());
}

TEST_F(dom_test, adjacent_text_nodes_are_not_merged) {
  IXMLDOMDocument2Ptr doc = parse("<a/>");
  IXMLDOMElementPtr a = doc->GetdocumentElement();
  IXMLDOMTextPtr one = doc->createTextNode("one");
  IXMLDOMTextPtr two = doc->createTextNode("two");
  a->appendChild(one);
  a->appendChild(two);
  EXPECT_EQ(a->GetchildNodes()->Getlength(), 2);
  EXPECT_STREQ(two->Getdata(), "two");
  // The reference child travels in a variant as an IUnknown pointer. Since two is already a child,
  // it is moved and not copied, which turns "onetwo" into "twoone".
  a->insertBefore(two, _variant_t(static_cast<IUnknown*>(one)));
  EXPECT_STREQ(a->Gettext(), "twoone");
}

TEST_F(dom_test, tree_rules_are_enforced) {
  IXMLDOMDocument2Ptr doc = parse("<a><b/></a>");
  IXMLDOMNodePtr a = doc->GetdocumentElement();
  IXMLDOMNodePtr b = a->GetfirstChild();
  EXPECT_THROW(b->appendChild(a), _com_error);                    // a cycle
  EXPECT_THROW(doc->appendChild(doc->createElement("x")), _com_error);  // a second root
  EXPECT_THROW(a->removeChild(doc->createElement("y")), _com_error);    // not a child
  // Names are checked on creation, before the node is put in any tree; an XML name cannot contain
  // a space.
  EXPECT_THROW(doc->createElement("bad name"), _com_error);
}

TEST_F(dom_test, xml_declaration_comes_from_the_processing_instruction) {
  IXMLDOMDocument2Ptr doc = new_document();
  // The declaration is an ordinary node whose data is written as given, single quotes included.
  doc->appendChild(doc->createProcessingInstruction("xml", "version='1.0' standalone='yes'"));
  doc->appendChild(doc->createComment(" generated "));
  IXMLDOMElementPtr root = doc->createElement("report");
  doc->appendChild(root);
  // appendChild returns the node it added, so the text lands in item and not in root.
  root->appendChild(doc->createElement("item"))->Puttext("a < b & \"c\"");
  // Each top-level node is followed by a line break, while nothing is added inside report. In
  // text, < and & are escaped but double quotes stay as they are.
  const char* expected =
      "<?xml version='1.0' standalone='yes'?>\r\n<!-- generated -->\r\n"
      "<report><item>a &lt; b &amp; \"c\"</item></report>\r\n";
  EXPECT_STREQ(doc->Getxml(), expected);

  std::string path = (dir_ / "out.xml").string();
  doc->save(path.c_str());
  // The saved bytes equal the Getxml text exactly, with no byte order mark or other declaration
  // added.
  EXPECT_EQ(read(path), expected);

  // Loading keeps the declaration as the first node, and the text round-trips.
  IXMLDOMDocument2Ptr back = new_document();
  ASSERT_EQ(back->load(path.c_str()), VARIANT_TRUE);
  EXPECT_EQ(back->GetfirstChild()->GetnodeType(), NODE_PROCESSING_INSTRUCTION);
  EXPECT_STREQ(back->GetfirstChild()->GetnodeName(), "xml");
  EXPECT_STREQ(back->selectSingleNode("//item")->Gettext(), "a < b & \"c\"");
  EXPECT_STREQ(back->Geturl(), ("file://" + path).c_str());
}

TEST_F(dom_test, save_failure_raises_and_leaves_no_file) {
  IXMLDOMDocument2Ptr doc = parse("<a/>");
  std::string path = (dir_ / "missing" / "out.xml").string();
  // The folder named in the path does not exist, and save must not create it on the way to
  // failing.
  EXPECT_THROW(doc->save(path.c_str()), _com_error);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(dom_test, saved_text_always_loads_again) {
  IXMLDOMDocument2Ptr doc = parse("<a/>");
  IXMLDOMElementPtr a = doc->GetdocumentElement();
  a->Puttext("caf\xC3\xA9 and a stray \xE9");  // valid UTF-8, then a Latin-1 byte
  std::string path = (dir_ / "text.xml").string();
  doc->save(path.c_str());
  IXMLDOMDocument2Ptr back = new_document();
  ASSERT_EQ(back->load(path.c_str()), VARIANT_TRUE);
  // The valid pair C3 A9 comes back unchanged. The lone byte E9 is read as the Latin-1 character
  // U+00E9 and comes back as its UTF-8 form, also C3 A9.
  EXPECT_STREQ(back->GetdocumentElement()->Gettext(), "caf\xC3\xA9 and a stray \xC3\xA9");

  // A control character cannot be written: the save fails and the old file stays.
  a->setAttribute("bad", "\x01");
  EXPECT_THROW(doc->save(path.c_str()), _com_error);
  // XML 1.0 cannot express the character U+0001 even as a reference, so producing the text raises
  // just as saving does.
  EXPECT_THROW(a->Getxml(), _com_error);
  EXPECT_EQ(back->load(path.c_str()), VARIANT_TRUE);
}

TEST_F(dom_test, parse_errors_carry_reason_line_and_position) {
  IXMLDOMDocument2Ptr doc = new_document();
  std::string bad = write("bad.xml", "<a>\n  <b></c>\n</a>\n");
  EXPECT_EQ(doc->load(bad.c_str()), VARIANT_FALSE);
  IXMLDOMParseErrorPtr error = doc->GetparseError();
  EXPECT_NE(error->GeterrorCode(), 0);
  EXPECT_NE(std::string(error->Getreason()), "");
  // Lines count from 1: the end tag c that does not match b stands on the second line.
  EXPECT_EQ(error->Getline(), 2);
  EXPECT_GT(error->Getlinepos(), 0);
  // A failed parse leaves no partial tree behind, so the root is null.
  EXPECT_FALSE(doc->GetdocumentElement());

  // A missing file is reported like a syntax error, through the return value and the parse error,
  // without an exception.
  EXPECT_EQ(doc->load((dir_ / "none.xml").string().c_str()), VARIANT_FALSE);
  EXPECT_STREQ(doc->GetparseError()->Getreason(), "The system cannot locate the object specified.");

  // Undeclared prefixes and empty documents are errors too.
  EXPECT_EQ(doc->loadXML("<p:a/>"), VARIANT_FALSE);
  EXPECT_EQ(doc->loadXML(""), VARIANT_FALSE);
  // A later good load clears the error.
  EXPECT_EQ(doc->loadXML("<ok/>"), VARIANT_TRUE);
  EXPECT_EQ(doc->GetparseError()->GeterrorCode(), 0);
}

TEST_F(dom_test, external_entities_are_not_read) {
  std::string secret = write("secret.txt", "SECRET");
  std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM 'file://" + secret + "'>]><a>&e;</a>";
  IXMLDOMDocument2Ptr doc = new_document();
  // The load result is deliberately left unchecked: the test demands only that the file's content
  // does not appear in the document, whether or not the load succeeds.
  doc->loadXML(text.c_str());
  EXPECT_EQ(std::string(doc->Getxml()).find("SECRET"), std::string::npos);
}

TEST_F(dom_test, create_node_with_namespace) {
  const char* uri = "http://example.org/xmlns/xmlpreprocessor";
  IXMLDOMDocument2Ptr doc = parse("<r xmlns:pp='http://example.org/xmlns/xmlpreprocessor'/>");
  IXMLDOMNodePtr n = doc->createNode(NODE_ELEMENT, "pp:repeat", uri);
  EXPECT_STREQ(n->GetnodeName(), "pp:repeat");
  EXPECT_STREQ(n->GetbaseName(), "repeat");
  EXPECT_STREQ(n->Getprefix(), "pp");
  EXPECT_STREQ(n->GetnamespaceURI(), uri);
  // Alone it declares its namespace; under an element that declares it, it does not.
  EXPECT_STREQ(n->Getxml(), "<pp:repeat xmlns:pp=\"http://example.org/xmlns/xmlpreprocessor\"/>");
  doc->GetdocumentElement()->appendChild(n);
  EXPECT_STREQ(doc->GetdocumentElement()->Getxml(),
               "<r xmlns:pp=\"http://example.org/xmlns/xmlpreprocessor\"><pp:repeat/></r>");
  // The node type may be given by name as well as by number, and an empty URI puts the element in
  // no namespace.
  IXMLDOMNodePtr plain = doc->createNode(_variant_t("element"), "plain", "");
  EXPECT_STREQ(plain->GetnamespaceURI(), "");

  // Namespace declarations are listed among the attributes, and can be set as attributes.
  IXMLDOMNamedNodeMapPtr attributes = doc->GetdocumentElement()->Getattributes();
  ASSERT_EQ(attributes->Getlength(), 1);
  EXPECT_STREQ(attributes->Getitem(0)->GetnodeName(), "xmlns:pp");
  EXPECT_STREQ(attributes->Getitem(0)->GetnamespaceURI(), "http://www.w3.org/2000/xmlns/");
  IXMLDOMElementPtr copy = doc->createNode(NODE_ELEMENT, "pp:copy", uri);
  copy->setAttribute("xmlns:pp", uri);
  // An explicit declaration for the element's own prefix takes the place of the automatic one, so
  // it is written once and not twice.
  EXPECT_STREQ(copy->Getxml(), "<pp:copy xmlns:pp=\"http://example.org/xmlns/xmlpreprocessor\"/>");
}

TEST_F(dom_test, node_values_and_names) {
  IXMLDOMDocument2Ptr doc = parse("<a x='1'><!--c--><![CDATA[<raw>]]><?pi data?>t</a>");
  IXMLDOMNodeListPtr children = doc->GetdocumentElement()->GetchildNodes();
  struct expect_t { DOMNodeType type; const char* name; const char* value; };
  const expect_t expected[] = {
      {NODE_COMMENT, "#comment", "c"},
      {NODE_CDATA_SECTION, "#cdata-section", "<raw>"},
      {NODE_PROCESSING_INSTRUCTION, "pi", "data"},
      {NODE_TEXT, "#text", "t"},
  };
  // Only the four nodes between the tags count; the attribute x is not a child.
  ASSERT_EQ(children->Getlength(), 4);
  for (LONG i = 0; i < 4; ++i) {
    // nextNode moves a cursor kept in the list, so the order of calls matters, and the fifth call
    // below returns null.
    IXMLDOMNodePtr n = children->nextNode();
    EXPECT_EQ(n->GetnodeType(), expected[i].type);
    EXPECT_STREQ(n->GetnodeName(), expected[i].name);
    EXPECT_STREQ(static_cast<_bstr_t>(n->GetnodeValue()), expected[i].value);
  }
  EXPECT_FALSE(children->nextNode());
  EXPECT_EQ(doc->GetdocumentElement()->GetnodeValue().vt, VT_NULL);
  // The text joins the CDATA section and the text node, "<raw>" and "t"; the comment and the
  // processing instruction add nothing.
  EXPECT_STREQ(doc->GetdocumentElement()->Gettext(), "<raw>t");
}

}  // namespace
