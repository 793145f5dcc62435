/*
 * Builds small documents by hand and compares them with exact strings, counts and error messages.
 * A document creates the elements, which join its tree through set_root or append_child, and the
 * writer turns that tree into text or a file. The name table is shared by all elements of one
 * document, so attribute order depends on what was interned earlier. Tests that need a file work
 * in a scratch folder of their own.
 */
#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/sax.h"
#include "ox/lxml/xpath.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ox::lxml;

// The empty name holds id 0 from the start, so the first new name gets 1. Asking for "a" again
// returns 1 and uses up no id, which is why "c" gets 3. An id that was never given out yields the
// empty name instead of throwing.
TEST(name_table, interns_consecutively_from_the_empty_name) {
  name_table_t names;
  EXPECT_EQ(names.id_get(""), 0);
  EXPECT_EQ(names.id_get("a"), 1);
  EXPECT_EQ(names.id_get("b"), 2);
  EXPECT_EQ(names.id_get("a"), 1);
  EXPECT_EQ(names.id_get("c"), 3);
  EXPECT_EQ(names.name_get(2), "b");
  EXPECT_EQ(names.name_get(99), "");
}

TEST(element, attributes_follow_interning_order_and_keep_their_place) {
  document_t doc;
  element_t* first = doc.element_new("e");
  first->set_attribute("b", "1");
  first->set_attribute("a", "2");
  doc.set_root(first);
  first->set_attribute("b", "3");  // replaced in place
  EXPECT_EQ(doc.write_text(false, false),
            "<?xml version=\"1.0\" standalone=\"yes\"?><e b=\"3\" a=\"2\" />");
  // The table already knows "b" before "a" from the first element, so this one writes b first
  // although a is set first.
  element_t* second = doc.element_new("f");
  second->set_attribute("a", "x");
  second->set_attribute("b", "y");
  std::ostringstream out;
  second->write(out, 0, 0, false, false);
  EXPECT_EQ(out.str(), "<f b=\"y\" a=\"x\" />");  // order of the earlier interning
}

// The lookups differ when the attribute is absent: attribute_get throws, while attribute_value and
// node_attribute_get return the given default. node_attribute_get also accepts a null node.
TEST(element, lookups_and_conversions) {
  document_t doc;
  element_t* e = doc.element_new("e");
  e->set_attribute("n", "v");
  EXPECT_EQ(e->attribute_get("n"), "v");
  EXPECT_EQ(e->attribute_value("m", "d"), "d");
  EXPECT_EQ(node_attribute_get(nullptr, "n", "d"), "d");
  EXPECT_EQ(node_attribute_get(e, "n", "d"), "v");
  try {
    e->attribute_get("m");
    // FAIL ends the test here; without it a call that did not throw would pass unnoticed.
    FAIL();
  } catch (const ox::exception_t& x) {
    EXPECT_STREQ(x.what(), "attribute m not found in element e");
  }
  // The conversions check what they are given: null and a node of the other kind both throw
  // instead of returning null.
  EXPECT_THROW(to_element(nullptr), ox::exception_t);
  EXPECT_THROW(to_attribute(e), ox::exception_t);
  EXPECT_EQ(to_attribute(e->attribute("n"))->value(), "v");
}

TEST(document, ownership_errors_change_nothing) {
  document_t a, b;
  element_t* ea = a.element_new("x");
  element_t* eb = b.element_new("y");
  // The foreign child has to be refused before the list is touched, otherwise two documents would
  // share one element.
  EXPECT_THROW(ea->append_child(eb), ox::exception_t);
  EXPECT_TRUE(ea->children().empty());
  try {
    a.element_free(eb);
    FAIL();
  } catch (const ox::exception_t& x) {
    EXPECT_STREQ(x.what(), "element_free() -- given element not in document");
  }
  // Neither element was ever attached to a tree, so the count covers all elements a document has
  // created and not freed, not just those below the root.
  EXPECT_EQ(a.element_count(), 1u);
  EXPECT_EQ(b.element_count(), 1u);
}

// Five elements are made: r, m, leaf, deeper and other. Removing m takes leaf and deeper with it,
// which leaves 2, and clearing the root's children leaves 1.
TEST(document, remove_and_clear_free_whole_subtrees) {
  document_t doc;
  element_t* root = doc.element_new("r");
  doc.set_root(root);
  element_t* mid = root->append_child(doc.element_new("m"));
  // append_child returns the child it added, so the chained call puts "deeper" below "leaf", not
  // beside it.
  mid->append_child(doc.element_new("leaf"))->append_child(doc.element_new("deeper"));
  root->append_child(doc.element_new("other"));
  // This also unlinks mid from its parent's list; the pointer must not be used afterwards.
  doc.element_remove(mid);
  EXPECT_EQ(doc.element_count(), 2u);
  ASSERT_EQ(root->children().size(), 1u);
  EXPECT_EQ(root->children().front()->name(), "other");
  root->clear_children();
  EXPECT_EQ(doc.element_count(), 1u);
  doc.element_remove(root);  // removing the root leaves a document without root
  EXPECT_EQ(doc.root(), nullptr);
  EXPECT_EQ(doc.element_count(), 0u);
}

TEST(document, ownership_follows_every_free_and_reuse) {
  document_t doc;
  std::vector<element_t*> made;
  for (int i = 0; i < 5000; ++i) {  // across many slot chunks
    made.push_back(doc.element_new("e" + std::to_string(i % 7)));
    made.back()->set_attribute("n", std::to_string(i));
  }
  // Every even index is freed, so 2500 of the 5000 remain and owns must tell the two kinds apart
  // by pointer alone.
  for (std::size_t i = 0; i < made.size(); i += 2) doc.element_free(made[i]);
  EXPECT_EQ(doc.element_count(), 2500u);
  for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(doc.owns(made[i]), i % 2 == 1) << i;
  // A freed element cannot be freed again, nor can a pointer inside an element.
  EXPECT_THROW(doc.element_free(made[0]), ox::exception_t);
  EXPECT_THROW(doc.element_free(reinterpret_cast<element_t*>(reinterpret_cast<char*>(made[1]) + 8)),
               ox::exception_t);
  EXPECT_THROW(doc.element_free(nullptr), ox::exception_t);
  // New elements take the freed places and carry fresh attributes.
  element_t* again = doc.element_new("again");
  again->set_attribute("n", "fresh");
  EXPECT_TRUE(doc.owns(again));
  EXPECT_EQ(again->attribute_get("n"), "fresh");
  // A surviving neighbour keeps its value, so reusing a freed place must not disturb the elements
  // around it.
  EXPECT_EQ(made[1]->attribute_get("n"), "1");
  EXPECT_EQ(doc.element_count(), 2501u);
}

// The outer list is declared before the inner scope so that it is destroyed after the document.
// The elements it points to are gone by then, so only its size may be read.
TEST(document, copies_of_child_lists_outlive_the_document) {
  node_list_t copy;
  {
    document_t doc;
    element_t* root = doc.load_text("<r><a/><b/><c/></r>");
    copy = root->children();
    node_list_t made(root->children());
    EXPECT_EQ(made.size(), 3u);
    select_nodes(root, "b", root->children());  // results appended to a list in the document's memory
    EXPECT_EQ(root->children().size(), 4u);
    EXPECT_EQ(root->children().back()->name(), "b");
    // Takes the second entry for b out again, so that b is listed once when the document is
    // destroyed.
    root->children().pop_back();
  }
  EXPECT_EQ(copy.size(), 3u);  // the copy's nodes are its own, not the freed document's
}

TEST(document, clone_and_copy_keep_text_and_cdata) {
  document_t doc;
  doc.load_text("<r a='1'><c>t</c><d><![CDATA[x]]></d></r>");
  document_t copy(doc);
  EXPECT_EQ(copy.write_text(false, true), doc.write_text(false, true));
  // Each document interns for itself; a shared table would tie the copy to the lifetime of the
  // original.
  EXPECT_NE(copy.name_table(), doc.name_table());
  document_t empty;
  document_t empty_copy(empty);
  EXPECT_EQ(empty_copy.root(), nullptr);
}

// The second flag of write_text switches on line breaks and an indent of two spaces per level. A
// space follows the element name even without attributes, and an element with no content closes
// itself.
TEST(writer, pretty_layout_is_exact) {
  document_t doc;
  element_t* root = doc.element_new("root");
  doc.set_root(root);
  element_t* prefs = root->append_child(doc.element_new("preferences"));
  element_t* item = prefs->append_child(doc.element_new("item"));
  item->set_attribute("name", "n");
  item->set_attribute("value", "v");
  EXPECT_EQ(doc.write_text(false, true),
            "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
            "<root >\n"
            "  <preferences >\n"
            "    <item name=\"n\" value=\"v\" />\n"
            "  </preferences>\n"
            "</root>\n");
  doc.stylesheet() = "s.xsl";
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // begins with this text.
  EXPECT_EQ(doc.write_text(false, false).rfind("<?xml version=\"1.0\" standalone=\"yes\"?>"
                                               "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><root >",
                                               0),
            0u);
  std::ostringstream alone;
  prefs->write(alone, 0, 0, false, false);  // not the root: no declaration
  EXPECT_EQ(alone.str(), "<preferences ><item name=\"n\" value=\"v\" /></preferences>");
}

// One input as raw bytes and the exact text that escape must return for it.
struct escape_case_t {
  std::string text;
  std::string escaped;
};

// Characters outside ASCII become decimal references to their code point: the bytes e2 82 ac
// decode to 0x20AC, which is 8364. Bytes that do not form valid UTF-8 are taken one at a time, so
// ed a0 80 gives 237, 160 and 128.
TEST(writer, escapes_one_reference_per_character) {
  const escape_case_t cases[] = {
      {"a<b", "a&lt;b"},
      {"\"&'>", "&quot;&amp;'&gt;"},
      {"\t\n\r", "&#9;&#10;&#13;"},
      {"\x7f", "&#127;"},
      {"\xc3\xa9", "&#233;"},              // U+00E9 in UTF-8: one character
      {"\xe9", "&#233;"},                  // a stray byte: its Latin-1 character
      {"\xe2\x82\xac", "&#8364;"},         // euro sign
      {"\xf0\x9f\x98\x80", "&#128512;"},   // outside the BMP
      {"\xed\xa0\x80", "&#237;&#160;&#128;"},  // an encoded surrogate is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(escape(c.text), c.escaped) << c.text;
  // XML 1.0 does not allow these characters even as references, so escape has to throw. The zero
  // byte is built with a count because a literal would end at it and give an empty string.
  for (std::string bad : {std::string(1, '\x01'), std::string(1, '\0'), std::string("\xef\xbf\xbf")})
    EXPECT_THROW(escape(bad), ox::exception_t);
}

TEST(writer, text_beside_children_and_cdata_stay_well_formed) {
  document_t doc;
  element_t* root = doc.element_new("r");
  doc.set_root(root);
  root->set_text("\n  a&b<c ");
  // "]]>" would end the section early, so the writer splits it: the first section holds "x]]" and
  // the second ">y".
  root->set_cdata("x]]>y");
  root->append_child(doc.element_new("c"))->set_text("t");
  EXPECT_EQ(doc.write_text(false, false),
            "<?xml version=\"1.0\" standalone=\"yes\"?><r >\n  a&amp;b&lt;c "
            "<![CDATA[x]]]]><![CDATA[>y]]><c >t</c></r>");
  // With the first flag set, the white space around the text is dropped: the leading line break
  // and spaces and the trailing space are gone.
  EXPECT_EQ(doc.write_text(true, false),
            "<?xml version=\"1.0\" standalone=\"yes\"?><r >a&amp;b&lt;c"
            "<![CDATA[x]]]]><![CDATA[>y]]><c >t</c></r>");
  document_t back;
  back.load_text(doc.write_text(false, true));
  EXPECT_EQ(back.root()->cdata(), "x]]>y");
  // References are not recognised inside CDATA, so a forbidden character there cannot be escaped
  // and the write must throw.
  root->set_cdata("bad\x01");
  EXPECT_THROW(doc.write_text(false, false), ox::exception_t);
}

TEST(writer, file_round_trip_keeps_every_value) {
  ox_test::scratch_folder_t dir;
  const std::string path = dir.file("round.xml");
  // A parser turns literal tabs and line ends in an attribute into spaces and a literal CRLF in
  // text into a single line feed, so this value survives only if they are written as references.
  const std::string value = "tab\there \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 line\r\nend <&>\"'";
  document_t doc;
  doc.register_namespace("p", "urn:p");
  element_t* root = doc.element_new("root");
  doc.set_root(root);
  element_t* item = root->append_child(doc.element_new("item", "urn:p"));
  item->set_attribute("value", value);
  item->set_attribute("q", "urn:p", "qualified");
  root->append_child(doc.element_new("leaf"))->set_text(value);
  root->append_child(doc.element_new("cd"))->set_cdata("\xc3\xa9 ]]> \n x");
  doc.write_file(path, false, true);

  const std::string bytes = ox_test::read_bytes(path);
  // A line end converted to CRLF twice would show up as "\r\r". Files use CRLF, while write_text
  // uses a bare line feed.
  EXPECT_EQ(bytes.find("\r\r"), std::string::npos);
  EXPECT_NE(bytes.find("?>\r\n<root xmlns:p=\"urn:p\" >\r\n"), std::string::npos);

  document_t back;
  back.load_file(path);
  EXPECT_EQ(back.file_name(), path);
  element_t* got = back.find_element("p:item", true);
  EXPECT_EQ(got->attribute_get("value"), value);
  EXPECT_EQ(got->attribute("q", "urn:p")->value(), "qualified");
  EXPECT_EQ(back.find_element("leaf", true)->text(), value);
  EXPECT_EQ(back.find_element("cd", true)->cdata(), "\xc3\xa9 ]]> \n x");
}

TEST(writer, failures_leave_the_old_file_alone) {
  ox_test::scratch_folder_t dir;
  const std::string path = dir.file("keep.xml");
  ox_test::write_bytes(path, "old");
  document_t doc;
  doc.set_root(doc.element_new("r"));
  // This value cannot be written, so the error arises while the old file still has to be intact.
  doc.root()->set_attribute("a", "\x02");
  EXPECT_THROW(doc.write_file(path, false, true), ox::exception_t);
  EXPECT_EQ(ox_test::read_bytes(path), "old");
  doc.root()->set_attribute("a", "fine");
  try {
    doc.write_file(dir.file("no/such/folder.xml"), false, true);
    FAIL();
  } catch (const ox::exception_t& x) {
    EXPECT_NE(std::string(x.what()).find("error opening file '"), std::string::npos) << x.what();
  }
  document_t empty;
  // A document without a root is no error: the file is replaced by an empty one.
  empty.write_file(path, false, true);
  EXPECT_EQ(ox_test::read_bytes(path), "");
}
