// The document's base classes, member by member: names in order, types, defaults, flags; tables,
// their indexes and parents; the alias; the monitors; and what the flags mean for undo and files.
#include <cstdio>
#include <filesystem>
#include <map>

#include "doc/page_monitor.h"
#include "doc/segment_monitor.h"
#include "doc/symbolpoint_monitor.h"
#include "doc_fixture.h"
#include "odb3/atom_table.h"
#include "odb3/member_mgr.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "ox/exception.h"

namespace doc_test {
namespace {

// One expected member. The default is compared in the text form that get_string returns; for "ref"
// and "void" it is not compared at all. The flags must match exactly.
struct member_row_t {
  const char* name;
  const char* type;  // bool, int, float, string, atom, ref, void
  const char* def;   // the default as text
  std::uint32_t flags;
};

// An empty base or parent_table means that there is none. Members are listed in order and without
// the inherited ones, so waypoint_base has an empty list although its bases have members. The
// order of the indexes does not matter, as they are compared as sets.
struct class_row_t {
  const char* name;
  const char* base;
  const char* table;
  const char* parent_table;
  std::vector<const char*> indexes;
  std::vector<member_row_t> members;
};

// There are 20 members: four leading ones, then sixteen floats for the pairs x0, y0 to x7, y7. The
// eight pairs agree with the default 8 of "max_points".
std::vector<member_row_t> polygon_members() {
  std::vector<member_row_t> m{{"parent", "ref", "", 0}, {"num_points", "int", "0", 0}, {"index", "int", "0", 0},
                              {"max_points", "int", "8", 0x57}};
  static const char* names[] = {"x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3",
                                "x4", "y4", "x5", "y5", "x6", "y6", "x7", "y7"};
  for (const char* n : names) m.push_back({n, "float", "0", 0});
  return m;
}

// The table is built on the first call and kept, so the returned reference stays valid for all
// tests. The class appearance_base is the one row whose table has a different name. The tables of
// object_base and segment_base have no parent table, although both classes derive from
// appearance_base.
const std::vector<class_row_t>& schema() {
  static const std::vector<class_row_t> rows{
      {"appearance_base", "", "appearance", "", {},
       {{"attention", "bool", "false", 0x11}, {"ghost", "bool", "false", 0x11}, {"error", "bool", "false", 0x11},
        {"warning", "bool", "false", 0x11}}},
      {"object_base", "appearance_base", "object_base", "", {"parent"},
       {{"parent", "ref", "", 0}, {"redraw", "void", "", 0x1B}, {"rc_add_left", "int", "0", 0},
        {"rc_add_top", "int", "0", 0}, {"rc_add_right", "int", "0", 0}, {"rc_add_bottom", "int", "0", 0},
        {"z_order", "int", "0", 0}, {"flags", "atom", "move size", 0}, {"layers", "atom", "", 0}}},
      {"polygon", "", "polygon", "", {"parent"}, polygon_members()},
      {"shape_base", "", "shape_base", "", {"parent"}, {{"parent", "ref", "", 0}}},
      {"endpoint_base", "object_base", "endpoint_base", "object_base", {},
       {{"domain", "atom", "", 0}, {"direction", "atom", "horizontal", 0}}},
      {"symbolpoint_base", "endpoint_base", "symbolpoint_base", "endpoint_base", {"name"},
       {{"name", "string", "", 0}, {"name_last", "string", "", 0x17}, {"domain_last", "atom", "", 0x17},
        {"system", "int", "0", 0}}},
      {"waypoint_base", "endpoint_base", "waypoint_base", "endpoint_base", {}, {}},
      {"internalpoint_base", "endpoint_base", "internalpoint_base", "endpoint_base", {"xpoint"},
       {{"xpoint", "ref", "", 0}}},
      {"externalpoint_base", "endpoint_base", "externalpoint_base", "endpoint_base", {}, {}},
      {"segment_base", "appearance_base", "segment_base", "", {"first", "second"},
       {{"first", "ref", "", 0}, {"second", "ref", "", 0}}},
      {"controlpoint_base", "", "controlpoint_base", "", {"segment"},
       {{"segment", "ref", "", 0}, {"pt_add_x", "float", "0", 0}, {"pt_add_y", "float", "0", 0},
        {"pt_mul_x", "float", "0.5", 0}, {"pt_mul_y", "float", "0.5", 0}, {"index", "int", "0", 0},
        {"force", "float", "25", 0}}},
      {"page_base", "", "page_base", "", {"parent", "title"},
       {{"parent", "ref", "", 0}, {"title", "string", "Untitled page", 0}, {"color_rgb", "int", "15066597", 0},
        {"on_paint", "atom", "", 0}, {"image", "string", "", 0}, {"draw_style", "int", "0", 0},
        {"index", "int", "0", 0}, {"visible", "bool", "true", 0}, {"lower_pane", "bool", "false", 0}}},
      {"root_page_cookie_base", "", "root_page_cookie_base", "", {"parent"},
       {{"parent", "ref", "", 0}, {"b_tab_visible", "bool", "true", 0}}},
      {"page_proxy_base", "", "page_proxy_base", "", {"parent", "page", "title"},
       {{"parent", "ref", "", 0}, {"page", "ref", "", 0}, {"title", "string", "Untitled page", 0},
        {"index", "int", "0", 0}, {"visible", "bool", "true", 0}, {"lower_pane", "bool", "false", 0}}},
      {"page_lock_base", "", "page_lock_base", "", {"parent"},
       {{"parent", "ref", "", 0}, {"hash", "string", "", 0}, {"authenticated", "bool", "false", 0x17}}},
      {"group", "object_base", "group", "object_base", {}, {{"on_paint", "atom", "", 0}}},
  };
  return rows;
}

// The type is found by trying a cast to each known manager class. An unknown manager gives "?",
// which equals no type in the schema table, so the comparison fails visibly.
std::string type_of(odb3::class_t::member_mgr_abc* m) {
  if (dynamic_cast<odb3::member_mgr_t<bool>*>(m)) return "bool";
  if (dynamic_cast<odb3::member_mgr_t<std::int32_t>*>(m)) return "int";
  if (dynamic_cast<odb3::member_mgr_t<float>*>(m)) return "float";
  if (dynamic_cast<odb3::member_mgr_t<std::string>*>(m)) return "string";
  if (dynamic_cast<odb3::atomised_string_mgr_t*>(m)) return "atom";
  if (dynamic_cast<odb3::member_mgr_t<odb3::instance_t*>*>(m)) return "ref";
  if (dynamic_cast<odb3::shared_member_mgr_void_t*>(m)) return "void";
  return "?";
}

// Goes from the manager back to its name by comparing pointers in members_by_name. A member that
// is in the ordered list but not registered by name gives "?" and fails the test.
std::string name_of(const odb3::class_t* c, const odb3::class_t::member_mgr_abc* m) {
  for (const auto& [name, mgr] : c->members_by_name)
    if (mgr == m) return name;
  return "?";
}

using schema_test = fixture_t;

TEST_F(schema_test, classes_have_their_members_in_order_with_types_defaults_and_flags) {
  for (const class_row_t& row : schema()) {
    SCOPED_TRACE(row.name);
    odb3::class_t* c = db.get_class(row.name);
    ASSERT_EQ(row.base, c->get_base_name());
    // This check has to stop the test, since the loop below uses one counter for both lists and
    // would read past the shorter one.
    ASSERT_EQ(row.members.size(), c->members_in_order.size());
    // This instance is never inserted and nothing is set on it, so what it returns are the
    // defaults of the class.
    odb3::instance_t fresh(c);
    for (std::size_t i = 0; i < row.members.size(); ++i) {
      const member_row_t& want = row.members[i];
      odb3::class_t::member_mgr_abc* m = c->members_in_order[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(want.name, name_of(c, m));
      EXPECT_EQ(want.type, type_of(m));
      EXPECT_EQ(want.flags, m->flags);
      // A reference has no default text and is checked for null further down; "void" holds no
      // value to read.
      if (std::string(want.type) != "ref" && std::string(want.type) != "void") {
        EXPECT_EQ(want.def, fresh.get_string(want.name));
      }
      if (std::string(want.type) == "ref") {
        EXPECT_EQ(nullptr, fresh.get_instance(want.name));
      }
    }
  }
}

TEST_F(schema_test, tables_hold_their_indexes_and_parents) {
  for (const class_row_t& row : schema()) {
    SCOPED_TRACE(row.name);
    odb3::table_t* t = db.get_table(row.table);
    std::set<std::string> indexes;
    for (const auto& [member, index] : t->indexes) indexes.insert(member);
    EXPECT_EQ(std::set<std::string>(row.indexes.begin(), row.indexes.end()), indexes);
    // The first character decides: an empty name expects no parent table, any other name is looked
    // up and must be the same table object.
    EXPECT_EQ(*row.parent_table ? db.get_table(row.parent_table) : nullptr, t->parent);
  }
  // The kind of index matters as well as its presence: names are indexed as strings, the ends of a
  // segment as references to instances.
  EXPECT_NE(nullptr, dynamic_cast<odb3::index_t<std::string>*>(db.get_table("symbolpoint_base")->find_index("name")));
  EXPECT_NE(nullptr, dynamic_cast<odb3::index_instance_ref_t*>(db.get_table("segment_base")->find_index("first")));
}

TEST_F(schema_test, monitors_follow_the_class_table) {
    // Finds one particular object among the monitors by its address and gives -1 when it is not
    // there.
    auto position = [](odb3::class_t* c, auto* wanted) {
    for (std::size_t i = 0; i < c->monitors.size(); ++i)
      if (c->monitors[i] == wanted) return static_cast<int>(i);
    return -1;
  };
  // Does the same with a test function, for monitors of which only the type is known and not the
  // object.
  auto position_of_kind = [](odb3::class_t* c, auto probe) {
    for (std::size_t i = 0; i < c->monitors.size(); ++i)
      if (probe(c->monitors[i])) return static_cast<int>(i);
    return -1;
  };
  struct row_t {
    const char* cls;
    // The lambdas in the rows capture nothing, so they convert to this plain function pointer.
    bool (*is_monitor)(odb3::handles_instance_change_notifications_t*);
  };
  const row_t rows[] = {
      {"symbolpoint_base", [](auto* m) { return dynamic_cast<doc::symbolpoint_monitor_t*>(m) != nullptr; }},
      {"segment_base", [](auto* m) { return dynamic_cast<doc::segment_monitor_t*>(m) != nullptr; }},
      {"page_base", [](auto* m) { return dynamic_cast<doc::page_monitor_t*>(m) != nullptr; }},
      {"page_proxy_base", [](auto* m) { return dynamic_cast<doc::page_monitor_t*>(m) != nullptr; }},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.cls);
    odb3::class_t* c = db.get_class(row.cls);
    // The table is itself one of the monitors of its class. In these four rows class and table
    // share their name, so one string finds both.
    const int table = position(c, db.get_table(row.cls));
    const int monitor = position_of_kind(c, row.is_monitor);
    // Without this check a missing table could pass unnoticed: -1 + 1 is 0, which would equal the
    // position of a monitor standing first.
    ASSERT_GE(table, 0);
    EXPECT_EQ(table + 1, monitor);
  }
  odb3::class_t* group = db.get_class("group");
  EXPECT_GE(position(group, db.get_table("group")), 0);
}

// Both names must give the same class object; a second class with equal members would not do.
TEST_F(schema_test, container_base_names_the_page_class) {
  EXPECT_EQ(db.get_class("page_base"), db.get_class("container_base"));
}

TEST_F(schema_test, instances_are_found_through_their_tables_and_those_of_their_bases) {
  odb3::instance_t* device = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* point = add("port", device, 0, 0, 5, 5);
  // A segment from the port to itself is enough, as only its membership in the tables is examined.
  odb3::instance_t* segment = wire(point, point);
  auto in = [&](const char* table, odb3::instance_t* i) { return db.get_table(table)->instances.count(i) == 1; };
  // The port is found in the table of its nearest schema class and in those of all bases up to
  // "appearance". The segment shares only that last table with it, since it does not derive from
  // object_base.
  for (const char* t : {"symbolpoint_base", "endpoint_base", "object_base", "appearance"}) EXPECT_TRUE(in(t, point)) << t;
  for (const char* t : {"segment_base", "appearance"}) EXPECT_TRUE(in(t, segment)) << t;
  for (const char* t : {"object_base", "endpoint_base", "symbolpoint_base"}) EXPECT_FALSE(in(t, segment)) << t;
}

TEST_F(schema_test, transient_members_make_no_undo_step_and_are_not_stored) {
  odb3::instance_t* device = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* point = add("port", device, 0, 0, 5, 5);
  odb3::instance_t* lock = db.create_instance("page_lock_base");
  {
    op_t op(db);
    lock->set("parent", odb3::value_t(page));
    lock->insert();
  }
  // The count is taken after the set-up, whose own operations may add steps, so only the transient
  // writes that follow are measured.
  const std::int32_t steps = db.get_undo_count();
  {
    op_t op(db);
    // All values written differ from their defaults. That way a default read after loading shows
    // that the member was not stored.
    for (const char* m : {"attention", "ghost", "error", "warning"}) device->set(m, odb3::value_t(true));
    device->set("redraw", odb3::value_t(1));
    point->set("name_last", odb3::value_t("x"));
    point->set("domain_last", odb3::value_t("y"));
    lock->set("authenticated", odb3::value_t(true));
  }
  EXPECT_EQ(steps, db.get_undo_count());

  // The process id in the name keeps test runs that go on at the same time from using the same
  // file.
  const std::string path = (std::filesystem::temp_directory_path() / ("doc_schema_" + std::to_string(getpid()))).string();
  {
    // The inner block ends the life of the store before the file is opened for reading.
    odb3::store_bin_t store(&db, path);
    store.set_root(db.root);
    // The table holds the device and the port. The lock does not derive from appearance_base, so
    // it has to be added by itself, which makes the three instances expected below.
    store.add_instances(db.get_table("appearance")->instances);
    store.add_instance(lock);
    store.store();
  }
  // The file is loaded into a second database, so nothing can come from the instances still in
  // memory. It needs the same classes first, including "device" and "port", which are not part of
  // the document's own schema.
  odb3::context_t other;
  doc::create_document_classes(&other);
  other.create_subclass_by_name("device", "object_base");
  other.create_subclass_by_name("port", "symbolpoint_base")->add_member_string("type", "", 0);
  odb3::restore_bin_t restore(&other, path);
  restore.set_root(other.root);
  restore.load();
  odb3::instance_set_t restored;
  restore.get_instances(restored);
  // The file is removed before the first check that can end the test, so a failure there leaves
  // nothing in the temporary folder.
  std::filesystem::remove(path);
  ASSERT_EQ(3u, restored.size());
  for (odb3::instance_t* i : restored) {
    SCOPED_TRACE(i->get_class_name());
    // The three instances are of different classes, so each check first asks whether the member
    // exists: the device has the four appearance flags, the port has those and the two name
    // members, the lock has "authenticated".
    if (i->has_member("attention")) {
      for (const char* m : {"attention", "ghost", "error", "warning"}) EXPECT_FALSE(i->get_bool(m)) << m;
    }
    if (i->has_member("name_last")) {
      EXPECT_EQ("", i->get_string("name_last"));
      EXPECT_EQ("", i->get_string("domain_last"));
    }
    if (i->has_member("authenticated")) {
      EXPECT_FALSE(i->get_bool("authenticated"));
    }
    // The restored instances were not inserted into the second database by this test, and it
    // deletes each one itself after checking it.
    delete i;
  }
}

// The fixture has created the classes already, so the second call fails at the first class it
// tries, appearance_base, and the message names that one. An exception of another type is not
// caught here and fails the test as well.
TEST_F(schema_test, a_second_call_fails_with_the_database_error) {
  try {
    doc::create_document_classes(&db);
    FAIL() << "no error";
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ("create_class: 'appearance_base' already exists", e.what());
  }
}

}  // namespace
}  // namespace doc_test
