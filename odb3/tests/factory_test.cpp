/*
 * Checks how a schema file is turned into classes, tables, indexes and monitors in a context. The
 * load helper wraps a test's markup in the outer elements, writes it to the test's directory, runs
 * a new factory over it and keeps the log lines; the test then inspects the context or constructs
 * an instance. A failed load must return false, log its cause and leave behind none of the classes
 * and tables it had begun. Scripts named in a schema are observed through record_script, which has
 * to be installed on the context first.
 */
#include "odb3/factory.h"
#include "odb3/member_mgr.h"
#include "odb3/table.h"
#include "persist_fixture.h"

namespace odb3_test {
namespace {

// Lives outside the fixture because record_script is a free function with no access to the test
// object; a test must clear it before use.
std::vector<std::string> scripts_run;
void record_script(context_t*, const std::string& function, instance_t*) { scripts_run.push_back(function); }

class factory_test : public persist_test {
protected:
  // Writes a schema file around the body and loads it; the log lines are kept.
  bool load(const std::string& body, const std::string& name = "schema.xml") {
    // The prefix p is bound on the outermost element, so a body can use preprocessor elements such
    // as p:include without declaring it.
    write_file(path(name), "<classes xmlns:p='http://www.quorin.com/xmlns/xmlpreprocessor'><schema>" + body +
                               "</schema></classes>");
    log_capture_t capture;
    factory_t factory(ctx.get());
    const bool ok = factory.create(path(name), {dir.string()});
    // Replaces the lines of the previous load, so log describes the latest one and is empty when
    // nothing was logged.
    log = capture.lines;
    return ok;
  }
  std::uint32_t flags_of(const std::string& cls, const std::string& member) {
    return ctx->get_class(cls)->lookup(member)->flags;
  }
  std::vector<std::string> log;
};

TEST_F(factory_test, member_attributes_give_the_flag_word) {
  struct case_t {
    const char* attributes;
    std::uint32_t flags;
  };
  // Without attributes the word is 0x02. Turning undo off adds 0x01, and a table or external table
  // clears 0x02; the others add their bit, so watch='1' gives 0x02 + 0x04 = 0x06. Of the spellings
  // used, 'true', '1' and 'yes' count as true, but 'TRUE' and 'True' do not: undo='TRUE' acts like
  // 'false', and table='True' leaves 0x02 set, which with 0x80 for simple makes 0x82.
  const case_t cases[] = {
      {"", 0x02},
      {"undo='false'", 0x03},
      {"undo='no'", 0x03},
      {"undo='TRUE'", 0x03},
      {"table='true'", 0x00},
      {"external_table='ext'", 0x00},
      {"watch='1'", 0x06},
      {"delta='false'", 0x0A},
      {"persist='yes'", 0x12},
      {"shared='true'", 0x22},
      {"constant='true'", 0x42},
      {"simple='true' table='True'", 0x82},
  };
  // The rows become members m0, m1 and so on of one class, so a single load covers them and the
  // number leads back to the row.
  std::string members;
  for (std::size_t n = 0; n < std::size(cases); ++n)
    members += "<member type='int' name='m" + std::to_string(n) + "' " + cases[n].attributes + "/>";
  ASSERT_TRUE(load("<class name='c'>" + members + "</class>")) << (log.empty() ? "" : log[0]);
  for (std::size_t n = 0; n < std::size(cases); ++n)
    EXPECT_EQ(flags_of("c", "m" + std::to_string(n)), cases[n].flags) << cases[n].attributes;
}

TEST_F(factory_test, types_defaults_and_indexes) {
  // The operands after << are evaluated when the assertion fails, so log[0] is not read from an
  // empty log after a successful load.
  ASSERT_TRUE(load("<class name='c'>"
                   "<member type='float' name='f' value=' 1.5abc'/>"
                   "<member type='double' name='d' value='-2e3x' table='true'/>"
                   "<member type='double' name='nan' value='nan'/>"
                   "<member type='int' name='i' value='  -12.7'/>"
                   "<member type='int' name='junk' value='x12'/>"
                   "<member type='string' name='s' value='text' table='true'/>"
                   "<member type='atom_string' name='a' value='atom'/>"
                   "<member type='ref' name='r' table='true'/>"
                   "<member type='bool' name='b' value='TRUE'/>"
                   "<member type='bool' name='t' value='true'/>"
                   "<member type='uid' name='u' undo='true'/>"
                   "<member type='void' name='v'/>"
                   "</class>"))
      << log[0];
  instance_t i(ctx->get_class("c"));
  // Numbers are read from the front of the text after any blanks, and the rest is ignored: '
  // 1.5abc' gives 1.5 and '-2e3x' gives -2000. An int drops its fraction, so '-12.7' gives -12.
  // Text with no leading number gives 0, and so does 'nan'.
  EXPECT_EQ(i.get("f").get_float(), 1.5f);
  EXPECT_EQ(i.get_double("d"), -2000.0);
  EXPECT_EQ(i.get_double("nan"), 0.0);
  EXPECT_EQ(i.get_int("i"), -12);
  EXPECT_EQ(i.get_int("junk"), 0);
  EXPECT_EQ(i.get_string("s"), "text");
  EXPECT_EQ(i.get_string("a"), "atom");
  EXPECT_EQ(i.get_instance("r"), nullptr);
  // The spelling is case-sensitive here too: 'TRUE' leaves the bool false.
  EXPECT_FALSE(i.get_bool("b"));
  EXPECT_TRUE(i.get_bool("t"));
  EXPECT_TRUE(flags_of("c", "u") & flag_no_undo) << "uid members never record undo";
  table_t* table = ctx->get_table("c");
  EXPECT_TRUE(table->has_index("d"));
  EXPECT_TRUE(table->has_index("s"));
  EXPECT_TRUE(table->has_index("r"));
  EXPECT_FALSE(table->has_index("i"));
}

TEST_F(factory_test, subclasses_aliases_external_tables_and_monitor_order) {
  // In derived, n has the type 'inherited': it refers to the member that base declares and
  // attaches an external table and scripts to it for derived.
  ASSERT_TRUE(load("<class_alias old_name='' new_name='x'/>"
                   "<class_alias old_name='old_base' new_name='base'/>"
                   "<class name='base'><member type='int' name='n' external_table='shared'/></class>"
                   "<class name='derived' base_class='old_base' on_create='make'>"
                   "<member type='inherited' name='n' external_table='shared' on_change='a;b'/>"
                   "<member type='string' name='k' external_table='keys'/>"
                   "</class>"))
      << log[0];
  EXPECT_TRUE(ctx->class_aliases.count("old_base"));
  EXPECT_FALSE(ctx->class_aliases.count(""));
  class_t* derived = ctx->get_class("derived");
  // base_class gave the alias old_base, and the link goes to the class it stands for.
  EXPECT_EQ(derived->base, ctx->get_class("base"));
  EXPECT_EQ(ctx->get_table("derived")->parent, ctx->get_table("base"));
  table_t* keys = ctx->get_table("keys");
  EXPECT_EQ(keys->parent, nullptr) << "a new external table is a root table";
  EXPECT_TRUE(keys->has_index("k"));
  // The monitors after the base: external tables in first use (members go by name: k, then n),
  // own table, action monitor.
  auto& m = derived->monitors;
  // Counted from the end, so the checks do not depend on how many entries come before these four.
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[m.size() - 4], keys);
  EXPECT_EQ(m[m.size() - 3], ctx->get_table("shared"));
  EXPECT_EQ(m[m.size() - 2], ctx->get_table("derived"));
  EXPECT_NE(dynamic_cast<action_monitor_t*>(m.back()), nullptr);
}

TEST_F(factory_test, change_scripts_run_in_text_order) {
  ctx->set_execute_function(record_script);
  scripts_run.clear();
  // Semicolons separate the scripts. One inside quotes belongs to the script, the quotes
  // themselves are dropped, and the empty piece after the last semicolon runs nothing, which
  // leaves "first" and "se;cond".
  ASSERT_TRUE(load("<class name='c'><member type='void' name='go' delta='false' on_change='first;&quot;se;cond&quot;;'/>"
                   "<member type='int' name='n'/></class>"))
      << log[0];
  EXPECT_FALSE(ctx->get_class("c")->members_by_name.at("go")->get_size());
  // Creation is committed in an operation of its own, so the second operation holds nothing but
  // the change of "go".
  ctx->begin_operation("make");
  instance_t* i = insert_new(ctx->get_class("c"));
  ctx->commit_operation();
  ctx->begin_operation("change");
  i->set("go", value_t(1));
  ctx->commit_operation();
  EXPECT_EQ(scripts_run, (std::vector<std::string>{"first", "se;cond"}));
}

TEST_F(factory_test, errors_fail_the_load_and_leave_no_half_built_class) {
  // Exists before the loads, so it must survive their failure, and without an index on "n".
  ctx->create_table("ext");
  struct case_t {
    const char* what;
    std::string body;
    std::string message;
  };
  // Classes are built in file order, so c cannot find a base that follows it, and that error ends
  // the load before b is made. In the case of the table indexed twice, table='true' and
  // external_table='c' both mean c's own table, so the second index on n is refused.
  const case_t cases[] = {
      {"unknown type", "<class name='c'><member type='long' name='n' external_table='ext'/></class>",
       "odb_factory_t::insert_class: unknown type name : long"},
      {"inherited member missing", "<class name='c'><member type='inherited' name='n'/></class>",
       "odb_factory_t::insert_class: inherited member n not found in base class for class c"},
      {"base defined later", "<class name='c' base_class='b'/><class name='b'/>", "get_class: 'b' does not exist"},
      {"own table indexed twice",
       "<class name='c'><member type='int' name='n' table='true' external_table='c'/></class>",
       "before_add_index: 'n' already exists"},
      {"new external table", "<class name='c'><member type='int' name='a' external_table='fresh'/>"
                             "<member type='bad' name='b'/></class>",
       "odb_factory_t::insert_class: unknown type name : bad"},
  };
  // The cases share one context and all define c, so anything left by one would also disturb the
  // next.
  for (const auto& c : cases) {
    EXPECT_FALSE(load(c.body)) << c.what;
    EXPECT_EQ(log, std::vector<std::string>{"exception in odb3::factory_t::create loading " + path("schema.xml") +
                                            " - " + c.message})
        << c.what;
    EXPECT_EQ(ctx->get_class("c", false), nullptr) << c.what;
    EXPECT_EQ(ctx->get_class("b", false), nullptr) << c.what;
    EXPECT_EQ(ctx->get_table("c", false), nullptr) << c.what;
    EXPECT_EQ(ctx->get_table("fresh", false), nullptr) << c.what;
    EXPECT_FALSE(ctx->get_table("ext")->has_index("n")) << c.what;
  }
  // A base whose subclass failed can still take members.
  ASSERT_TRUE(load("<class name='base'/>"));
  EXPECT_FALSE(load("<class name='sub' base_class='base'><member type='x' name='n'/></class>", "sub.xml"));
  // Creating a subclass locks its base, so the failed load has to release that lock as well;
  // otherwise this call would throw.
  EXPECT_NO_THROW(ctx->get_class("base")->add_member_int("later", 0, 0));
}

TEST_F(factory_test, file_without_schema_or_unreadable_is_reported) {
  write_file(path("noschema.xml"), "<classes><other/></classes>");
  log_capture_t capture;
  factory_t factory(ctx.get());
  EXPECT_FALSE(factory.create(path("noschema.xml"), {}));
  EXPECT_FALSE(factory.create(path("absent.xml"), {}));
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_EQ(capture.lines[0], "exception in odb3::factory_t::create loading " + path("noschema.xml") +
                                  " - node cannot be converted to element");
  // For the absent file the test compares the prefix alone, as rfind from position 0 can match
  // nowhere but at the start. The cause after the dash is left open.
  EXPECT_EQ(capture.lines[1].rfind("exception in odb3::factory_t::create loading " + path("absent.xml") + " - ", 0),
            0u);
}

TEST_F(factory_test, templates_are_expanded_first) {
  // The outer x element is a mere wrapper: the member inside it ends up directly in the class that
  // includes the file.
  write_file(path("shared.xml"), "<x><member type='int' name='from_include'/></x>");
  ASSERT_TRUE(load("<class name='c'><p:include file='shared.xml'/>"
                   "<p:repeat index='i' first='1' last='3'><member type='int' name='n' e:value='i' "
                   "xmlns:e='http://www.quorin.com/xmlns/xmlpreprocessor/expressionevaluator'/></p:repeat>"
                   "</class>"))
      << log[0];
  instance_t i(ctx->get_class("c"));
  EXPECT_TRUE(i.has_member("from_include"));
  // The repeat runs i from 1 to 3 and produces three members named n with the values 1, 2 and 3.
  EXPECT_EQ(i.get_int("n"), 3) << "the last generated member of a name replaces the earlier";
}

}  // namespace
}  // namespace odb3_test
