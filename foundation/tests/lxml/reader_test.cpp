/*
 * Feeds XML to the reader as text, as files and as events raised by hand, then checks the
 * resulting tree, the order in which names were interned and the codes of the errors. Loading
 * returns the new root and makes it the document's root only when the whole input was good. With
 * hand-raised events, result is read after the outermost element has been closed. A small parser
 * subclass that throws shows how errors leave the event handlers.
 */
#include "ox/errorcode.h"
#include "ox/lxml/document.h"
#include "ox/lxml/sax.h"
#include "ox/exception.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ox::lxml;

namespace {

// Returns the code carried by the error, or 0 if the text loaded. The message is written only on
// failure, and an exception of another type passes through and fails the calling test.
std::int32_t load_failure(document_t& doc, const std::string& text, std::string* message = nullptr) {
  try {
    doc.load_text(text);
  } catch (const ox::errorcode_t& e) {
    if (message) *message = e.what();
    return e.code();
  }
  return 0;
}

}  // namespace

TEST(reader, builds_text_cdata_and_namespaces) {
  document_t doc;
  element_t* root = doc.load_text(
      "<?xml version='1.0'?><!-- c --><?xml-stylesheet href='x'?>"
      "<r xmlns='urn:d' xmlns:p='urn:p' z='1' a='2'>one<![CDATA[<raw>]]><c/>two"
      "<p:e p:q='v'/></r>");
  ASSERT_EQ(doc.root(), root);
  EXPECT_EQ(doc.stylesheet(), "");
  // The text on both sides of the CDATA section and the child is joined into one string, so its
  // position relative to them is not kept.
  EXPECT_EQ(root->text(), "onetwo");
  EXPECT_EQ(root->cdata(), "<raw>");
  EXPECT_EQ(root->namespace_name(), "urn:d");
  EXPECT_EQ(doc.namespace_prefix("urn:d"), "");  // a default namespace registers no prefix
  EXPECT_EQ(doc.namespace_uri("p"), "urn:p");
  ASSERT_EQ(root->children().size(), 2u);
  element_t& e = root->children().back()->as_element();
  EXPECT_EQ(e.namespace_name(), "urn:p");
  EXPECT_EQ(e.attribute("q", "urn:p")->value(), "v");
  // Attribute names are interned in byte order of their raw names.
  EXPECT_LT(root->attribute("a")->name_id(), root->attribute("z")->name_id());
}

TEST(reader, many_names_keep_their_own_identifiers) {
  // More names than the reader remembers, and more attributes on one element than it sorts in
  // place: every name must come back as written, interned in byte order of the raw names.
  std::string text = "<r";
  // Written from a39 down to a0 so that source order and byte order differ, and only sorting can
  // give the expected ids.
  for (int i = 39; i >= 0; --i) text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  text += ">";
  // Element names are all different, while attribute names repeat after 97 elements, so both new
  // and already known names are looked up.
  for (int i = 0; i < 300; ++i) text += "<e" + std::to_string(i) + " n" + std::to_string(i % 97) + "='x'/>";
  text += "</r>";
  document_t doc;
  element_t* root = doc.load_text(text);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(root->attribute_get("a" + std::to_string(i)), std::to_string(i));
  // Byte order compares '1' with '2' first, so a10 comes before a2.
  EXPECT_LT(root->attribute("a10")->name_id(), root->attribute("a2")->name_id());
  int i = 0;
  for (const node_t* child : root->children()) {
    EXPECT_EQ(child->name(), "e" + std::to_string(i));
    const auto& attributes = static_cast<const element_t*>(child)->attributes();
    // Stops the test here if the list is empty, because front would then be undefined.
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes.front()->name(), "n" + std::to_string(i % 97));
    ++i;
  }
  // Catches missing children: the loop alone would also pass on an empty list.
  EXPECT_EQ(i, 300);
}

TEST(reader, events_raised_by_hand_build_the_same_tree) {
  document_t doc;
  sax_t reader(&doc);
  // Supplies the memory for the attribute maps, so it must outlive them and is declared before
  // them.
  std::pmr::monotonic_buffer_resource memory;
  ox::xml::attribute_map_t attributes(&memory);
  attributes.emplace("z", "1");
  attributes.emplace("a", "2");
  reader.start_element("r", attributes);
  reader.character_data("one ");
  reader.start_element("c", ox::xml::attribute_map_t(&memory));
  reader.end_element("c");
  // Characters between these two calls go to the element's CDATA; those before and after go to its
  // text, which gives "one two".
  reader.start_cdata_section();
  reader.character_data("raw");
  reader.end_cdata_section();
  reader.character_data("two");
  reader.end_element("r");
  element_t* root = reader.result();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(), "one two");
  EXPECT_EQ(root->cdata(), "raw");
  EXPECT_EQ(root->children().size(), 1u);
  EXPECT_LT(root->attribute("a")->name_id(), root->attribute("z")->name_id());
  reader.end_element("r");  // unbalanced: ignored
}

TEST(reader, read_attributes_behave_like_set_ones) {
  // The reader stores attributes compactly; every way of reaching them must see the same set.
  document_t doc;
  doc.name_table()->id_get("b");  // interned before "a": b sorts first
  // a and p:a share a local name but differ in namespace, so they are two attributes and must be
  // found separately.
  element_t* root = doc.load_text("<r xmlns:p='urn:p' a='1' b='2' p:a='3'><c a='&lt;&#9;'/></r>");
  element_t& c = root->children().front()->as_element();
  EXPECT_EQ(root->attribute_value("a", "-"), "1");
  EXPECT_EQ(root->attribute_value("missing", "-"), "-");
  EXPECT_THROW(root->attribute_get("missing"), ox::exception_t);
  EXPECT_EQ(node_attribute_get(&c, "a", "-"), "<\t");
  const std::string written = doc.write_text(false, false);
  EXPECT_NE(written.find("<r xmlns:p=\"urn:p\" b=\"2\" a=\"1\" p:a=\"3\" >"), std::string::npos) << written;
  EXPECT_NE(written.find("<c a=\"&lt;&#9;\" />"), std::string::npos) << written;

  document_t copy(doc);  // clones from the compact form
  EXPECT_EQ(copy.root()->attribute_get("b"), "2");
  EXPECT_EQ(copy.root()->attribute("a", "urn:p")->value(), "3");

  // Taken before the changes below: neither replacing a value nor adding an attribute may move an
  // attribute that a caller already holds.
  attribute_t* b = root->attribute("b");
  ASSERT_NE(b, nullptr);
  root->set_attribute("a", "9");  // replaces in place
  root->set_attribute("c", "4");
  EXPECT_EQ(b, root->attribute("b"));
  std::vector<std::string> order;
  for (const attribute_t* a : root->attributes()) order.push_back(a->namespace_name() + a->name() + "=" + a->value());
  // Attributes without a namespace come first, in the order of their name ids. That puts c before
  // p:a, although the name a was interned earlier than c.
  EXPECT_EQ(order, (std::vector<std::string>{"b=2", "a=9", "c=4", "urn:pa=3"}));
  // Changes the stored attribute itself, so a lookup by name sees the new value.
  c.attribute("a")->set_value("x");
  EXPECT_EQ(c.attribute_get("a"), "x");
}

TEST(reader, one_attribute_reached_by_two_prefixes_keeps_the_last_value) {
  for (int others : {0, 30}) {  // few attributes, and more than the reader sorts in place
    document_t doc;
    sax_t reader(&doc);
    std::pmr::monotonic_buffer_resource memory;
    ox::xml::attribute_map_t attributes(&memory);
    std::vector<std::string> names;
    // All names are added before any c_str is taken, because a growing vector can move its strings
    // and leave earlier pointers invalid.
    for (int i = 0; i < others; ++i) names.push_back("o" + std::to_string(i));
    for (const std::string& n : names) attributes.emplace(n.c_str(), "o");
    // Keys have the form uri|local|prefix, so this one and the next name the same attribute. The
    // map is ordered by key, so the entry ending in p is read first and the one ending in q last,
    // whatever order they are added in. That is why "2" wins.
    attributes.emplace("urn:x|a|q", "2");
    attributes.emplace("urn:x|a|p", "1");
    attributes.emplace("b", "3");
    reader.start_element("r", attributes);
    reader.end_element("r");
    element_t* root = reader.result();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->attribute("a", "urn:x")->value(), "2") << others;
    EXPECT_EQ(root->attribute_get("b"), "3");
    // The two entries for a count as one, which with b makes 2, or 32 with the thirty others.
    EXPECT_EQ(root->attributes().size(), 2u + others);
  }
}

TEST(reader, failures_carry_xml_codes) {
  document_t doc;
  std::string message;
  // The wrong end tag stands on the third line, which is the line the message must name.
  EXPECT_EQ(load_failure(doc, "<a>\n<b>\n</c>", &message), ox::errorcode_t::xml_parse_error);
  EXPECT_NE(message.find("line=3"), std::string::npos) << message;
  EXPECT_NE(message.find("xml parse error"), std::string::npos) << message;
  EXPECT_EQ(load_failure(doc, ""), ox::errorcode_t::xml_parse_error);
  // expat refuses a namespace URI holding the separator, so four pieces never reach split_name.
  EXPECT_EQ(load_failure(doc, "<x xmlns:p='a|b'><p:y/></x>"), ox::errorcode_t::xml_parse_error);
  sax_t reader(&doc);
  std::string local, uri;
  try {
    reader.split_name("a|b|c|d", local, uri);
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "error parsing uri : got 4 tokens");
  }
  // Three pieces are URI, local name and prefix. Splitting also registers the prefix with the
  // document, as the lookup of q below shows.
  reader.split_name("urn:q|local|q", local, uri);
  EXPECT_EQ(local, "local");
  EXPECT_EQ(doc.namespace_uri("q"), "urn:q");

  try {
    doc.load_file("/nonexistent/file.xml");
    FAIL();
  } catch (const ox::errorcode_t& e) {
    // A file that cannot be opened has its own code, so callers can tell it from bad XML, and the
    // message names the path.
    EXPECT_EQ(e.code(), ox::errorcode_t::xml_file_open);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/file.xml"), std::string::npos);
  }
}

TEST(reader, failed_load_keeps_previous_root) {
  document_t doc;
  element_t* first = doc.load_text("<a/>");
  // The mismatch is found after b and c have been started, so a partial tree exists when the load
  // throws, and it must not replace the root.
  EXPECT_NE(load_failure(doc, "<b><c></b>"), 0);
  EXPECT_EQ(doc.root(), first);
  EXPECT_GE(doc.element_count(), 2u);  // partial elements stay owned by the document
}

namespace {

// Throws from the second start event and counts the calls, so a test can see whether events still
// arrive afterwards. A code of 0 selects a plain int as the exception, which stands for types the
// parser does not know.
struct failing_reader_t : ox::xml::expat_parser_t {
  explicit failing_reader_t(int code) : expat_parser_t(false), code(code) {}
  void start_element(const std::string&, const ox::xml::attribute_map_t&) override {
    if (++starts == 2) {
      if (code) throw ox::errorcode_t(code, "mine");
      throw 42;
    }
  }
  void end_element(const std::string&) override { ++ends; }
  int code;
  int starts = 0;
  int ends = 0;
};

}  // namespace

TEST(reader, failing_event_stops_all_further_events) {
  for (int code : {ox::errorcode_t::xml_element_missing, 0}) {
    failing_reader_t reader(code);
    try {
      reader.parse_string("<a><b/><c/><d/></a>");
      FAIL();
    } catch (const ox::errorcode_t& e) {
      // An errorcode_t keeps its own code, while the int arrives as xml_unknown_exception. Both
      // carry the position in the text.
      EXPECT_EQ(e.code(), code ? code : ox::errorcode_t::xml_unknown_exception);
      EXPECT_NE(std::string(e.what()).find("line=1"), std::string::npos);
    }
    // The second start is b. Its end event, the elements c and d and the end of a must not be
    // delivered after the throw, so no end is counted.
    EXPECT_EQ(reader.starts, 2);
    EXPECT_EQ(reader.ends, 0);
  }
}

TEST(reader, files_across_piece_boundaries_and_crlf) {
  ox_test::scratch_folder_t dir;
  // One byte below, at and above 4096, then a size that spans several blocks of that length.
  for (std::size_t size : {4095u, 4096u, 4097u, 9000u}) {
    std::string head = "<r>\r\n<a v='1'/>";
    std::string tail = "</r>";
    // Pads the file to exactly the wanted size: head and tail take 15 and 4 bytes, so 4096 leaves
    // 4077 for the body.
    std::string body(size - head.size() - tail.size(), 'x');
    const std::string path = dir.file("f" + std::to_string(size) + ".xml");
    ox_test::write_bytes(path, head + body + tail);
    document_t doc;
    element_t* root = doc.load_file(path);
    // XML requires a parser to pass CRLF on as a single line feed, so the carriage return is gone.
    // A byte lost or doubled at a boundary would change the length.
    EXPECT_EQ(root->text(), "\n" + body) << size;
    EXPECT_EQ(root->children().size(), 1u);
  }
}

TEST(reader, hostile_shapes_fail_cleanly_or_write_back_well_formed) {
  document_t doc;
  std::string deep;
  // None of these elements is closed, so the text is malformed as well; the message check proves
  // that the depth limit stopped the load.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  std::string message;
  EXPECT_EQ(load_failure(doc, deep, &message), ox::errorcode_t::xml_parse_error);
  EXPECT_NE(message.find("nested deeper than 4096"), std::string::npos) << message;

  // One prefix bound to two URIs is declared once on output, so the text loads again.
  document_t rebound;
  rebound.load_text("<r xmlns:p='urn:1'><p:a/><b xmlns:p='urn:2'><p:c/></b></r>");
  document_t again;
  EXPECT_NE(again.load_text(rebound.write_text(false, true)), nullptr);

  // Namespace names holding markup characters are escaped on output like any attribute value.
  document_t marked;
  marked.load_text("<r xmlns='urn:a]]>&lt;b' xmlns:p='urn:&quot;&amp;'><p:c p:v='1'/></r>");
  document_t back;
  ASSERT_NE(back.load_text(marked.write_text(false, true)), nullptr);
  // Compared in decoded form: the reference in the source became a plain "<", had to be escaped
  // again on output and was decoded once more here.
  EXPECT_EQ(back.root()->namespace_name(), "urn:a]]><b");
  ASSERT_EQ(back.root()->children().size(), 1u);
  EXPECT_EQ(back.root()->children().front()->namespace_name(), "urn:\"&");
}
