/*
 * Checks that two routes to the flat XML give the same bytes: store_xml_t writing live instances,
 * and bin_to_xml_t converting a stored binary document. Both results are compared with one literal
 * that belongs to the instances made by build(), so the two have to change together. Damaged
 * binary files then go through the converter, which must report the exact place of the damage and
 * leave no output behind. The last test covers the class dumps, as XML and as C#, which need
 * classes but no instances.
 */
#include "odb3/flat_dump.h"
#include "odb3/table.h"
#include "damaged_document.h"
#include "persist_fixture.h"

namespace odb3_test {
namespace {

class flat_dump_test : public persist_test {
protected:
  // Two instances of "shape" under the root, with every written type and one outside reference.
  std::vector<std::unique_ptr<instance_t>> build() {
    // Members are declared out of name order on purpose. The expected text lists them sorted by
    // name, so "a<b", added last, comes out first.
    class_t* shape = ctx->create_class("shape");
    shape->add_member_int("n", 0, 0);
    shape->add_member_float("f", 0, 0);
    shape->add_member_double("d", 0, 0);
    shape->add_member_string("s", "", 0);
    shape->add_member_reference("r", nullptr, 0);
    shape->add_member_bool("b", false, 0);
    // Has no line in the expected text: a member flagged flag_not_stored is left out of both
    // outputs.
    shape->add_member_int("hidden", 0, flag_not_stored);
    shape->add_member_string("a<b", "", 0);
    // The instances are never inserted, so the returned pointers are their only owners. The caller
    // must hold the vector for as long as a set of raw pointers to them is in use.
    std::vector<std::unique_ptr<instance_t>> out;
    for (int n = 0; n < 3; ++n) out.push_back(std::make_unique<instance_t>(shape));
    out[0]->set("n", value_t(-4));
    out[0]->set("f", value_t(0.1f));
    out[0]->set("d", value_t(0.1));
    // The bytes c3 a9 are UTF-8 for U+00E9, decimal 233, hence &#233; in the output. This text
    // moves into the element body as "xstring", while "plain" below stays in a value attribute.
    out[0]->set("s", value_t("a<b & \xc3\xa9"));
    // The root is written as id 1 although it has no record of its own; the stored instances
    // follow as 2 and 3.
    out[0]->set("r", value_t(ctx->root));
    out[0]->set("b", value_t(true));
    out[1]->set("s", value_t("plain"));
    // out[2] gets no id, so this reference is written as 0, the same as the null reference would
    // be.
    out[1]->set("r", value_t(out[2].get()));  // outside the stored set
    return out;
  }

  // Compared byte for byte, so line ends and spacing count: each line ends in CR LF, and int
  // properties close with "/>" where the other attribute forms have a space before it.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<odb3_flat>\r\n"
      "  <instance class=\"shape\" id=\"2\">\r\n"
      "    <property name=\"a&lt;b\" value=\"\" type=\"string\" />\r\n"
      "    <property name=\"b\" value=\"true\" type=\"bool\" />\r\n"
      "    <property name=\"d\" value=\"0.100000\" type=\"double\" />\r\n"
      "    <property name=\"f\" value=\"0.100000\" type=\"float\" />\r\n"
      "    <property name=\"n\" value=\"-4\" type=\"int\"/>\r\n"
      "    <property name=\"r\" value=\"1\" type=\"instanceRef\" />\r\n"
      "    <property name=\"s\" type=\"xstring\">a&lt;b &amp; &#233;</property>\r\n"
      "  </instance>\r\n"
      "  <instance class=\"shape\" id=\"3\">\r\n"
      "    <property name=\"a&lt;b\" value=\"\" type=\"string\" />\r\n"
      "    <property name=\"b\" value=\"false\" type=\"bool\" />\r\n"
      "    <property name=\"d\" value=\"0.000000\" type=\"double\" />\r\n"
      "    <property name=\"f\" value=\"0.000000\" type=\"float\" />\r\n"
      "    <property name=\"n\" value=\"0\" type=\"int\"/>\r\n"
      "    <property name=\"r\" value=\"0\" type=\"instanceRef\" />\r\n"
      "    <property name=\"s\" value=\"plain\" type=\"string\" />\r\n"
      "  </instance>\r\n"
      "</odb3_flat>\r\n";
};

TEST_F(flat_dump_test, dump_lines_and_converter_agree) {
  auto items = build();
  instance_set_t set{items[0].get(), items[1].get()};
  {
    // The block destroys the writer before the file is read back.
    store_xml_t writer(ctx.get(), path("flat.xml"));
    writer.set_root(ctx->root);
    writer.add_instances(set);
    writer.store();
  }
  EXPECT_EQ(read_file(path("flat.xml")), expected);

  store_file(path("doc"), set, ctx.get(), ctx->root, format_binary);
  bin_to_xml_t converter(path("doc"), path("converted.xml"));
  converter.convert();
  EXPECT_EQ(read_file(path("converted.xml")), expected);
}

TEST_F(flat_dump_test, converter_leaves_no_output_for_a_damaged_file) {
  // The length is given because the zero bytes would otherwise end the literal after one
  // character. The four bytes are the id 2, low byte first, which the messages below repeat as
  // "(id 2)".
  const std::string two{"\x02\0\0\0", 4};
  std::vector<std::unique_ptr<instance_t>> owned;
  std::vector<damaged_document_t> cases = damaged_documents(ctx.get(), path("written"), owned);
  ASSERT_FALSE(cases.empty());
  const std::string corrupt = "file contains corrupt or invalid data", early = "unexpected end of file";
  // Offsets count from 0. In the third case "[{~" fills 0 to 2 and the id 3 to 6, so the bad "q"
  // is at 7 of 3 + 4 + 4 = 11 bytes. In the fourth, "s~" takes 7 and 8, which puts "#" at 9 of 12.
  cases.insert(cases.end(),
               {
                   {"a text cut short", "[{!",
                    early + " at offset 3 of 3 bytes: after 0 whole records, in record 1 starting at offset 1"},
                   {"no document", "x", corrupt + " at offset 0 of 1 byte: after 0 whole records, where the document must start"},
                   {"an unknown member token", "[{~" + two + "q~}]",
                    corrupt + " at offset 7 of 11 bytes: after 0 whole records, in record 1 (id 2) starting at offset 1, "
                              "where a member or the end of the record must start"},
                   {"an unknown text token", "[{~" + two + "s~#}]",
                    corrupt + " at offset 9 of 12 bytes: after 0 whole records, in record 1 (id 2) starting at offset 1, "
                              "where a text must start"},
               });
  // The undamaged document must convert first; otherwise a converter that rejected everything
  // would pass the loop below.
  bin_to_xml_t whole(path("written"), path("whole.xml"));
  whole.convert();
  EXPECT_TRUE(std::filesystem::exists(path("whole.xml")));
  for (const damaged_document_t& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("doc"), c.bytes);
    // Constructed outside the try block: the error is expected from convert(), and one thrown here
    // would end the test.
    bin_to_xml_t converter(path("doc"), path("out.xml"));
    try {
      converter.convert();
      ADD_FAILURE() << "accepted";
    } catch (const ox::exception_t& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(path("out.xml")));
    EXPECT_EQ(file_count(), 3u);  // written, whole.xml, doc: no temporary either
    // Does nothing when the file is absent. After a failed case it clears the leftover, so the
    // next case is not blamed for it.
    std::filesystem::remove(path("out.xml"));
  }
}

TEST_F(flat_dump_test, class_dumps) {
  class_t* base = ctx->create_class("base");
  base->add_member_bool("override", false, 0);
  // Unlike in the instance dump, flag_not_stored does not hide a member here: "count" is expected
  // in both class dumps.
  base->add_member_int("count", 0, flag_not_stored);
  class_t* derived = ctx->create_subclass("derived", base);
  ctx->create_class("other")->add_member_int("override", 0, 0);
  derived->add_member_reference("target", nullptr, 0);
  derived->add_member_void("event", 0);
  table_t* table = ctx->create_table("derived");
  derived->add_monitor(table);
  ctx->create_class("empty");

  ctx->dump_classes_as_xml(path("classes.xml"));
  const std::string xml = read_file(path("classes.xml"));
  // One unbroken string also proves the order: "empty" follows "derived" although "other" was
  // created between them. "derived" lists its own members only and names its base instead of
  // repeating what it inherits.
  EXPECT_NE(xml.find("  <class name=\"base\" base=\"\">\r\n"
                     "    <property name=\"count\" type=\"int\" />\r\n"
                     "    <property name=\"override\" type=\"bool\" />\r\n"
                     "  </class>\r\n"
                     "  <class name=\"derived\" base=\"base\">\r\n"
                     "    <property name=\"event\" type=\"void\" />\r\n"
                     "    <property name=\"target\" type=\"ref\" />\r\n"
                     "  </class>\r\n"
                     "  <class name=\"empty\" base=\"\">\r\n"
                     "  </class>\r\n"),
            std::string::npos)
      << xml;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<odb3_classes>\r\n", 0), 0u);

  ctx->dump_classes_as_cs(path("classes.cs"));
  const std::string cs = read_file(path("classes.cs"));
  EXPECT_EQ(cs.rfind("//\r\n// ODB3 classes (generated)\r\n//\r\n\r\nnamespace ODB3\r\n{\r\n\r\n", 0), 0u);
  EXPECT_NE(cs.find("  public class base\r\n  {\r\n"
                    "    public int count { get ; set ; }\r\n"
                    "    public bool override_ { get ; set ; }\r\n"),
            std::string::npos)
      << cs;
  EXPECT_NE(cs.find("  public class derived : base\r\n  {\r\n"
                    "    public void event { get ; set ; }\r\n"
                    "    public object target { get ; set ; }\r\n"
                    "    // Monitors :\r\n"),
            std::string::npos)
      << cs;
  EXPECT_NE(cs.find("  public class empty\r\n  {\r\n"
                    "    // Monitors :\r\n"),
            std::string::npos)
      << "the context's own managers are monitors of a root class";
  EXPECT_NE(cs.find("  public class other\r\n  {\r\n    public int override { get ; set ; }\r\n"), std::string::npos);
  EXPECT_EQ(cs.substr(cs.size() - 3), "}\r\n");

  // Dumping does not lock a class: members can still be added afterwards.
  EXPECT_NO_THROW(ctx->get_class("empty")->add_member_int("later", 0, 0));
  // The dump does not create a missing directory; it throws.
  EXPECT_THROW(ctx->dump_classes_as_xml(path("missing/classes.xml")), ox::exception_t);
}

}  // namespace
}  // namespace odb3_test
