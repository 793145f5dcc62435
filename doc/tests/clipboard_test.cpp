// Copy, paste and delete of page content: what a copy takes along, where a paste lands, undo and
// redo restoring the document byte for byte, refused files, the delete rules and the mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "cmd/item.h"
#include "doc/clipboard.h"
#include "doc/connection.h"
#include "doc/connection_domain.h"
#include "doc/tool.h"
#include "odb3/flat_dump.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "pref/preferences.h"
#include "command_bench.h"
#include "stored_document.h"
#include "viewer_fixture.h"

namespace doc_test {
namespace {

class test_caret_t : public doc::caret_abc {
public:
  void set_position(double x, double y) override { at = {x, y}; }
  doc::pointd_t get_position() override { return at; }
  void show() override {}
  void hide() override {}
  doc::pointd_t at{0, 0};
};

class clipboard_test : public viewer_fixture_t {
protected:
  clipboard_test() {
    auto domain = std::make_shared<doc::connection_domain_t>();
    domain->name = "video";
    domain->segment_class_name = "wire";
    domain->sympoint_class_name = "port";
    domain->waypoint_class_name = "bend";
    doc::connection_domain_registry()["video"] = domain;
    odb3::class_t* arg = db.create_subclass_by_name("device_argument", doc::object_base::class_name);
    arg->add_member_string("ruid", "", 0);
    arg->add_member_string("value", "", 0);
    folder = kit.folder();
    viewer = open(400, 300);
    viewer->caret = &caret;
  }
  ~clipboard_test() override {
    viewer->caret = nullptr;
    doc::connection_domain_registry().clear();
  }

  odb3::instance_t* point(const std::string& cls, odb3::instance_t* parent, int l, int t) {
    odb3::instance_t* p = add(cls, parent, l, t, l + 10, t + 10);
    set(p, "domain", odb3::value_t("video"));
    return p;
  }
  void select(std::initializer_list<odb3::instance_t*> instances) {
    viewer->rebuild_if_needed();
    viewer->deselect_all();
    for (odb3::instance_t* i : instances) {
      doc::graphic_t* g = viewer->find_graphic(i);
      ASSERT_TRUE(g) << i->describe();
      g->select();
    }
  }
  // The flat dump of the whole document.
  std::string dump() { return flat_dump(db, folder); }
  std::vector<odb3::instance_t*> on_page(const std::string& cls) {
    std::vector<odb3::instance_t*> out;
    for (odb3::instance_t* i : db.find_all(doc::object_base::class_name))
      if (i->get_class_name() == cls && i->get_instance("parent") == page) out.push_back(i);
    return out;
  }
  std::size_t count(const std::string& table) { return db.find_all(table).size(); }

  std::string folder;
  doc::viewer_t* viewer = nullptr;
  test_caret_t caret;
};

// A device with two ports wired to each other, and a third port outside wired to one of them.
struct device_set_t {
  odb3::instance_t *device, *a, *b, *outside, *inner_wire, *outer_wire, *argument;
};

TEST_F(clipboard_test, copy_takes_the_top_level_items_and_what_refers_to_them) {
  device_set_t d;
  d.device = box("dev", 50, 40, 150, 100);
  d.a = point("port", d.device, 0, 0);
  d.b = point("port", d.device, 80, 40);
  d.outside = point("port", page, 300, 200);
  d.inner_wire = wire(d.a, d.b);
  d.outer_wire = wire(d.b, d.outside);
  d.argument = add("device_argument", d.device, 0, 0, 0, 0);
  set(d.argument, "ruid", odb3::value_t("chip_assigned_by_compiler"));
  set(d.argument, "value", odb3::value_t("C"));
  const std::string file = folder + "/items.dat";

  // Nothing selected, or only items that are not children of the page: no file.
  doc::copy_selection_to_file(file, viewer, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  select({d.inner_wire});
  EXPECT_FALSE(doc::selection_has_page_items(viewer, 0));
  doc::copy_selection_to_file(file, viewer, 1);
  EXPECT_FALSE(std::filesystem::exists(file));

  select({d.device});
  EXPECT_TRUE(doc::selection_has_page_items(viewer, 1));
  doc::copy_selection_to_file(file, viewer, 0);
  ASSERT_TRUE(std::filesystem::exists(file));

  const std::size_t boxes = on_page("box").size(), wires = count("segment_base"), ports = count("symbolpoint_base");
  caret.at = {10, 20};
  const std::string before = dump();
  const std::int32_t undo_count = db.get_undo_count();
  doc::paste_from_file(file, viewer);
  ASSERT_EQ(boxes + 1, on_page("box").size());
  EXPECT_EQ(wires + 1, count("segment_base"));  // the wire inside; the one to the outside point stays
  EXPECT_EQ(ports + 2, count("symbolpoint_base"));
  odb3::instance_t* pasted = on_page("box").back();
  EXPECT_EQ(10, pasted->get_int("rc_add_left"));
  EXPECT_EQ(20, pasted->get_int("rc_add_top"));
  EXPECT_EQ(110, pasted->get_int("rc_add_right"));
  EXPECT_EQ(80, pasted->get_int("rc_add_bottom"));
  EXPECT_EQ("paste", db.get_undo_description());
  EXPECT_EQ(undo_count + 1, db.get_undo_count());
  // The pasted items are the selection; the caret went down by the group's height.
  EXPECT_EQ(pasted, viewer->get_selection(false).empty() ? nullptr : viewer->get_selection(true).front());
  EXPECT_EQ(10.0, caret.at.x);
  EXPECT_EQ(80.0, caret.at.y);
  // The compiler's chip is cleared on the copy only.
  odb3::instance_t* pasted_argument = db.find_equal_to_instance("object_base", "parent", pasted).front();
  for (odb3::instance_t* i : db.find_equal_to_instance("object_base", "parent", pasted))
    if (i->get_class_name() == "device_argument") pasted_argument = i;
  EXPECT_EQ("", pasted_argument->get_string("value"));
  EXPECT_EQ("C", d.argument->get_string("value"));

  // A second paste lands below the first.
  doc::paste_from_file(file, viewer);
  odb3::instance_t* second = on_page("box").back();
  EXPECT_EQ(10, second->get_int("rc_add_left"));
  EXPECT_EQ(80, second->get_int("rc_add_top"));
  EXPECT_EQ(140.0, caret.at.y);

  const std::string after_one = [&] {
    db.undo();
    return dump();
  }();
  db.undo();
  EXPECT_EQ(before, dump());
  db.redo();
  EXPECT_EQ(after_one, dump());
}

TEST_F(clipboard_test, arguments_other_than_the_compilers_keep_their_values) {
  odb3::instance_t* dev = box("dev", 0, 0, 10, 10);
  struct row_t {
    const char* ruid;
    const char* expected;
  } rows[] = {{"chip_assigned_by_compiler", ""}, {"role_assigned_by_compiler", ""}, {"chip", "v"}, {"", "v"}};
  for (const row_t& r : rows) {
    odb3::instance_t* a = add("device_argument", dev, 0, 0, 0, 0);
    set(a, "ruid", odb3::value_t(r.ruid));
    set(a, "value", odb3::value_t("v"));
  }
  select({dev});
  const std::string file = folder + "/args.dat";
  doc::copy_selection_to_file(file, viewer, 0);
  doc::paste_from_file(file, viewer);
  odb3::instance_t* copy = on_page("box").back();
  ASSERT_NE(dev, copy);
  int n = 0;
  for (odb3::instance_t* a : db.find_equal_to_instance("object_base", "parent", copy)) {
    SCOPED_TRACE(rows[n].ruid);
    EXPECT_EQ(rows[n].ruid, a->get_string("ruid"));
    EXPECT_EQ(rows[n].expected, a->get_string("value"));
    ++n;
  }
  EXPECT_EQ(4, n);
}

// Files that do not paste: missing, no document, damaged in their grammar, or holding a record
// that would not belong to the page through the references a save follows (a reference to none,
// to the record itself, a wire's end missing, the device and its port each other's parent, a
// reference stored as a number, wires on ports of a class not known here, a record of a class
// without references, an item that is no child of the page), or a text by
// an index never defined. Each is refused with its place and nothing of it is placed: before, the
// records went in and the next save dropped them without a word.
TEST_F(clipboard_test, a_file_that_cannot_be_pasted_changes_nothing) {
  odb3::instance_t* dev = box("dev", 0, 0, 10, 10);
  odb3::instance_t* ends[2] = {point("port", dev, 0, 0), point("port", dev, 5, 0)};
  for (int n = 0; n < 2; ++n) wire(ends[n], ends[1 - n]);  // the second names its ends by the first's texts
  select({dev});
  const std::string good = folder + "/good.dat";
  doc::copy_selection_to_file(good, viewer, 0);
  const std::string bytes = plat::testkit::read_file(good);
  std::string damaged = bytes;
  // The last record's start changed: the records before it alone would paste.
  const std::size_t last = damaged.rfind("}{") + 1;
  ASSERT_GT(last, 1u);
  damaged[last] = 'X';
  // The device, its ports, the wires.
  const std::vector<test_main::stored_record_t> r = test_main::stored_records(bytes);
  ASSERT_EQ(r.size(), 5u);
  const auto place = [&](std::size_t at, std::size_t n) {
    return "file contains corrupt or invalid data at offset " + std::to_string(at) + " of " + std::to_string(bytes.size()) +
           " bytes: after " + std::to_string(n) + (n == 1 ? " whole record" : " whole records") + ", in record " +
           std::to_string(n + 1) + " (id " + std::to_string(r[n].id) + ", class " + r[n].class_name +
           ") starting at offset " + std::to_string(r[n].start);
  };
  const std::string out = ": a save would leave the record out";
  const std::size_t parent = r[0].member("parent").value_at, domain = r[2].member("domain").value_at + 1;
  std::string wire_end = bytes;  // the second wire's second end named by its first end's name
  wire_end.replace(r[4].member("second").at + 2, 4, bytes.substr(r[4].member("first").at + 2, 4));
  // An object stored without a parent: no writer of the page's items writes one.
  const std::string lone = folder + "/lone.dat";
  odb3::instance_t* cookie = db.create_instance("device_argument");
  cookie->set("ruid", odb3::value_t("x"));
  {
    op_t op(db);
    cookie->insert();
  }
  odb3::instance_set_t alone{cookie};
  odb3::store_bin_t store(&db, lone);
  store.set_root(page);
  store.add_instances(alone);
  store.store();
  const std::size_t lone_parent = test_main::stored_records(plat::testkit::read_file(lone)).at(0).member("parent").value_at;
  std::string as_number = bytes;  // the device's parent stored as a number
  as_number[r[0].member("parent").at] = 'i';
  // The ports of a class not known here: the name of their class, where the first port defines it,
  // read as "porq". The first wire's first end is named.
  ASSERT_EQ(r[1].class_name, "port");
  ASSERT_EQ(bytes.substr(r[1].start, 2), "{!");
  std::string unknown = bytes;
  unknown[r[1].start + 13] = 'q';
  const std::size_t wire_first = r[3].member("first").value_at;
  const std::uint32_t its_port = test_main::stored_u32(bytes, wire_first);
  std::size_t at_its_port = 0;
  while (r.at(at_its_port).id != its_port) ++at_its_port;
  // A record of a class without references, added last.
  const auto u32 = [](std::uint32_t v) { return test_main::with_u32(std::string(4, '\0'), 0, v); };
  const std::string nothing =
      bytes.substr(0, bytes.size() - 1) + "{!" + u32(999) + u32(15) + "appearance_base" + u32(999) + "}]";

  const std::string before = dump();
  const std::int32_t undo_count = db.get_undo_count();
  caret.at = {5, 6};
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const struct {
    std::string path, message;
  } rows[] = {
      {folder + "/missing.dat", "cannot open file " + folder + "/missing.dat: No such file or directory"},
      {write("empty.dat", ""), "unexpected end of file at offset 0 of 0 bytes"},
      {write("text.dat", "garbage bytes here"), "file contains corrupt or invalid data at offset 0 of 18 bytes"},
      {write("word.dat", std::string("\x01\x00\x00\x00", 4)), "file contains corrupt or invalid data at offset 0 of 4 bytes"},
      {write("damaged.dat", damaged),
       "file contains corrupt or invalid data at offset " + std::to_string(last) + " of " + std::to_string(damaged.size()) +
           " bytes"},
      {write("no_parent.dat", test_main::with_u32(bytes, parent, 0)),
       place(parent, 0) + ", where member parent refers to no record" + out},
      {write("own_parent.dat", test_main::with_u32(bytes, parent, r[0].id)),
       place(parent, 0) + ", where member parent refers to the record itself" + out},
      {write("wire_end.dat", wire_end), place(r[4].start, 4) + ", which has no member second" + out},
      // None of the records leads to the page: the first in the file is named.
      {write("each_others_parent.dat", test_main::with_u32(bytes, parent, r[1].id)),
       place(parent, 0) + ", where member parent refers to record 2 (id " + std::to_string(r[1].id) +
           ", class " + r[1].class_name + ") starting at offset " + std::to_string(r[1].start) +
           ", which a save leaves out: it would leave this record out too"},
      {write("as_number.dat", as_number),
       place(r[0].member("parent").at, 0) + ", where member parent must be a reference" + out},
      {write("unknown.dat", unknown),
       place(wire_first, 3) + ", where member first refers to record " + std::to_string(at_its_port + 1) +
           " (id " + std::to_string(its_port) + ", class porq) starting at offset " +
           std::to_string(r[at_its_port].start) + ", of a class not known here: a save would leave both out"},
      {write("nothing.dat", nothing),
       "file contains corrupt or invalid data at offset " + std::to_string(bytes.size() - 1) + " of " +
           std::to_string(nothing.size()) +
           " bytes: after 5 whole records, in record 6 (id 999, class appearance_base) starting at offset " +
           std::to_string(bytes.size() - 1) + ", which refers to no record" + out},
      {write("text_index.dat", test_main::with_u32(bytes, domain, 9999)),
       place(domain, 2) + ", where a text index must name a text defined before it, not 9999"},
      {lone, "file contains corrupt or invalid data at offset " + std::to_string(lone_parent)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    try {
      doc::paste_from_file(row.path, viewer);
      ADD_FAILURE() << "pasted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(row.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(before, dump());
    EXPECT_EQ(undo_count, db.get_undo_count());
    EXPECT_EQ(5.0, caret.at.x);
    EXPECT_EQ(6.0, caret.at.y);
  }
}

// A file whose record hangs on the page by a reference of another name than parent (a plug-in's
// class may have one) holds no top-level item: it pastes, and the caret stays where it was, as
// nothing is placed at it.
TEST_F(clipboard_test, a_paste_without_top_level_items_leaves_the_caret) {
  db.create_class("page_note")->add_member_reference("page", nullptr, 0);
  odb3::instance_t* note = db.create_instance("page_note");
  note->set("page", odb3::value_t(page));
  {
    op_t op(db);
    note->insert();
  }
  const std::string file = folder + "/note.dat";
  odb3::instance_set_t alone{note};
  odb3::store_bin_t store(&db, file);
  store.set_root(page);
  store.add_instances(alone);
  store.store();
  const std::size_t before = db.instance_manager->inserted.size();
  caret.at = {7, 8};
  doc::paste_from_file(file, viewer);
  EXPECT_EQ(before + 1, db.instance_manager->inserted.size());
  EXPECT_EQ(7.0, caret.at.x);
  EXPECT_EQ(8.0, caret.at.y);
}

// ---- delete

TEST_F(clipboard_test, delete_objects_removes_only_movable_ones) {
  struct row_t {
    const char* flags;
    bool removed;
  } rows[] = {{"move size", true}, {"moveable", true}, {"resize", true}, {"", false}, {"parent", false}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.flags);
    odb3::instance_t* b = box("b", 0, 0, 10, 10);
    set(b, "flags", odb3::value_t(r.flags));
    select({b});
    EXPECT_EQ(r.removed, doc::selection_has_items(viewer, doc::delete_objects));
    {
      op_t op(db, "delete");
      doc::delete_selection(viewer, doc::delete_objects);
    }
    EXPECT_EQ(!r.removed, b->inserted);
    EXPECT_FALSE(doc::selection_has_items(viewer, 7));
  }
}

TEST_F(clipboard_test, delete_wiring_rules) {
  // p1 - w1 - bend - w2 - p2 on the page, a device with port q wired to p3.
  odb3::instance_t* p1 = point("port", page, 0, 0);
  odb3::instance_t* p2 = point("port", page, 200, 0);
  odb3::instance_t* bend = point("bend", page, 100, 50);
  odb3::instance_t* w1 = wire(p1, bend);
  odb3::instance_t* w2 = wire(bend, p2);
  odb3::instance_t* dev = box("dev", 100, 100, 200, 200);
  odb3::instance_t* q = point("port", dev, 0, 0);
  odb3::instance_t* p3 = point("port", page, 300, 300);
  odb3::instance_t* w3 = wire(q, p3);
  odb3::instance_t* lone = point("port", page, 400, 0);

  auto delete_wiring = [&](std::initializer_list<odb3::instance_t*> selected) {
    select(selected);
    op_t op(db, "delete");
    doc::delete_selection(viewer, doc::delete_wiring);
  };
  auto segments_between = [&](odb3::instance_t* a, odb3::instance_t* b) {
    int n = 0;
    for (odb3::instance_t* s : db.find_all("segment_base"))
      if ((s->get_instance("first") == a && s->get_instance("second") == b) ||
          (s->get_instance("first") == b && s->get_instance("second") == a))
        ++n;
    return n;
  };

  // Only a point without wires: nothing to do, nothing removed.
  select({lone});
  EXPECT_TRUE(doc::selection_has_items(viewer, doc::delete_wiring));
  delete_wiring({lone});
  EXPECT_TRUE(lone->inserted);

  // A segment selected with the bend: only the segment goes.
  delete_wiring({w1, bend});
  EXPECT_FALSE(w1->inserted);
  EXPECT_TRUE(bend->inserted);
  db.undo();
  ASSERT_TRUE(w1->inserted);

  // The bend: both wires and the bend go, one wire joins p1 and p2.
  const std::string before = dump();
  delete_wiring({bend});
  EXPECT_FALSE(bend->inserted);
  EXPECT_FALSE(w1->inserted);
  EXPECT_FALSE(w2->inserted);
  EXPECT_EQ(1, segments_between(p1, p2));
  const std::string after = dump();
  db.undo();
  EXPECT_EQ(before, dump());
  db.redo();
  EXPECT_EQ(after, dump());
  db.undo();

  // The device: wires at its ports go, the device and ports stay.
  select({dev});
  EXPECT_FALSE(doc::selection_has_items(viewer, doc::delete_wiring));
  delete_wiring({dev});
  EXPECT_FALSE(w3->inserted);
  EXPECT_TRUE(dev->inserted);
  EXPECT_TRUE(q->inserted);
  EXPECT_TRUE(w1->inserted);
  db.undo();

  // End points with wires: their wires only.
  delete_wiring({p3, dev});
  EXPECT_FALSE(w3->inserted);
  EXPECT_TRUE(w1->inserted);
  EXPECT_TRUE(p3->inserted);
}

TEST_F(clipboard_test, a_bend_with_three_ends_joins_them_to_the_earliest) {
  odb3::instance_t* a = point("port", page, 0, 0);
  odb3::instance_t* b = point("port", page, 100, 0);
  odb3::instance_t* c = point("port", page, 0, 100);
  odb3::instance_t* bend = point("bend", page, 50, 50);
  wire(bend, c);
  wire(b, bend);
  wire(bend, a);
  select({bend});
  {
    op_t op(db, "delete");
    doc::delete_selection(viewer, doc::delete_wiring);
  }
  std::vector<std::pair<odb3::instance_t*, odb3::instance_t*>> ends;
  for (odb3::instance_t* s : db.find_all("segment_base"))
    ends.emplace_back(s->get_instance("first"), s->get_instance("second"));
  ASSERT_EQ(2u, ends.size());
  EXPECT_EQ(a, ends[0].first);
  EXPECT_EQ(b, ends[0].second);
  EXPECT_EQ(a, ends[1].first);
  EXPECT_EQ(c, ends[1].second);
}

// ---- the shared file

TEST_F(clipboard_test, the_clipboard_file_is_a_bare_name_in_the_config_folder) {
  EXPECT_EQ(ox::user_config_folder() + "kivgui_clipboard", doc::clipboard_file_path());
  app::personality.items().set("clipboard_file", "clip");
  EXPECT_EQ(ox::user_config_folder() + "clip", doc::clipboard_file_path());
  for (const char* bad : {"", "../clip", "a/b", "a\\b", "..", "."}) {
    app::personality.items().set("clipboard_file", bad);
    EXPECT_THROW(doc::clipboard_file_path(), ox::exception_t) << bad;
  }
}

TEST_F(clipboard_test, a_held_mutex_times_out_and_nothing_changes) {
  odb3::instance_t* b = box("b", 0, 0, 10, 10);
  select({b});
  doc::copy_selection_to_clipboard(viewer, 0);
  const std::string file = doc::clipboard_file_path();
  const auto stamp = std::filesystem::last_write_time(file);
  app::personality.items().set(pref::lock_timeout_item, "50");

  std::atomic<int> state{0};
  std::thread holder([&] {
    pref::mutex_t mutex(doc::clipboard_mutex().name());
    pref::mutex_t::scoped_lock_t lock(mutex);
    state = 1;
    while (state != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (state != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string before = dump();
  const std::string console = console_of([&] {
    EXPECT_THROW(doc::paste_from_clipboard(viewer), ox::exception_t);
    EXPECT_THROW(doc::copy_selection_to_clipboard(viewer, 0), ox::exception_t);
  });
  state = 2;
  holder.join();
  EXPECT_NE(std::string::npos, console.find("clipboard paste failed: timed out after 50 ms waiting for the mutex "
                                            "'kivgui_clipboard_mutex'"))
      << console;
  EXPECT_NE(std::string::npos, console.find("clipboard copy failed"));
  EXPECT_EQ(before, dump());
  EXPECT_EQ(stamp, std::filesystem::last_write_time(file));

  doc::paste_from_clipboard(viewer);
  EXPECT_EQ(2u, on_page("box").size());
}

}  // namespace
}  // namespace doc_test

// ---- two processes: this program started again as the other instance

namespace doc_test {
namespace {

std::size_t devices_in(odb3::context_t& db) {
  std::size_t n = 0;
  for (odb3::instance_t* i : db.find_all("object_base")) n += i->get_class_name() == "device";
  return n;
}

// The other instance: DOC_CLIPBOARD_PEER names its part ("copy", "paste" or "hold"; "copy_command"
// and "paste_command" run the registered commands instead). It uses the folders of the test that
// started it (inherited through the environment).
class clipboard_peer : public fixture_t {
protected:
  doc::viewer_t* viewer() {
    win::register_messages();
    auto* v = new doc::viewer_t(&db, page);
    v->create(nullptr, "peer", WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200, nullptr);
    return v;
  }
  // Runs the registered document command on the viewer, as a menu would.
  static void run(const std::string& name, doc::viewer_t* v) {
    cmd::item_t item("", name, {});
    doc::get_command_map().at(name)->execute(item, v);
  }
};

// The peer's side, run only as the process run_peer starts: disabled, so that the suite's own run
// neither runs nor skips it.
TEST_F(clipboard_peer, DISABLED_part) {
  const char* part = std::getenv("DOC_CLIPBOARD_PEER");
  if (!part) GTEST_SKIP() << "started by the two-process test only";
  std::string role = part;
  const bool commands = role.size() > 8 && role.compare(role.size() - 8, 8, "_command") == 0;
  if (commands) role.resize(role.size() - 8);
  if (role == "copy") {
    odb3::instance_t* dev = add("device", page, 5, 5, 50, 50);
    odb3::instance_t* a = add("port", dev, 0, 0, 10, 10);
    add("port", dev, 0, 0, 10, 10);
    add("port", page, 100, 100, 110, 110);  // not copied
    wire(a, add("port", dev, 30, 30, 40, 40));
    doc::viewer_t* v = viewer();
    v->rebuild_if_needed();
    v->find_graphic(dev)->select();
    if (commands)
      run("copy", v);
    else
      doc::copy_selection_to_clipboard(v, 0);
    std::printf("PEER copied\n");
  } else if (role == "paste") {
    if (commands)
      run("paste", viewer());
    else
      doc::paste_from_clipboard(viewer());
    std::printf("PEER pasted devices=%zu ports=%zu wires=%zu\n", devices_in(db),
                db.find_all("symbolpoint_base").size(), db.find_all("segment_base").size());
  } else if (role == "hold") {
    pref::mutex_t::scoped_lock_t lock(doc::clipboard_mutex());
    std::printf("PEER holding\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);  // until the test closes the pipe
  }
  std::fflush(stdout);
}

// Runs this program as the peer and returns its "PEER" lines; `input` stays open while `during`
// runs (after the first line), so a holding peer holds until then.
template <class F>
std::string run_peer(const std::string& part, F&& during) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  int to_peer[2], from_peer[2];
  if (pipe2(to_peer, O_CLOEXEC) != 0) return "pipe failed";
  if (pipe2(from_peer, O_CLOEXEC) != 0) {
    close(to_peer[0]);
    close(to_peer[1]);
    return "pipe failed";
  }
  plat::testkit::child_t peer(plat::testkit::spawn_t{
      {exe, "--gtest_filter=clipboard_peer.DISABLED_part", "--gtest_also_run_disabled_tests"}, {"DOC_CLIPBOARD_PEER=" + part}, to_peer[0], from_peer[1]});
  close(to_peer[0]);
  close(from_peer[1]);
  std::string out;
  FILE* in = fdopen(from_peer[0], "r");
  char line[512];
  bool first = true;
  while (std::fgets(line, sizeof line, in)) {
    if (std::strncmp(line, "PEER ", 5) != 0) continue;
    out += line + 5;
    if (first) {
      first = false;
      during();
      close(to_peer[1]);
      to_peer[1] = -1;
    }
  }
  if (to_peer[1] >= 0) close(to_peer[1]);
  std::fclose(in);
  const int status = peer.wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "exit " + std::to_string(status);
  return out;
}

TEST_F(clipboard_test, copy_and_paste_between_two_instances) {
  // Here to there: a device with its ports and the wire between two of them.
  odb3::instance_t* dev = add("device", page, 10, 10, 60, 60);
  odb3::instance_t* a = point("port", dev, 0, 0);
  odb3::instance_t* b = point("port", dev, 40, 40);
  wire(a, b);
  select({dev});
  doc::copy_selection_to_clipboard(viewer, 0);
  EXPECT_EQ("pasted devices=1 ports=2 wires=1\n", run_peer("paste", [] {}));

  // There to here.
  EXPECT_EQ("copied\n", run_peer("copy", [] {}));
  doc::paste_from_clipboard(viewer);
  EXPECT_EQ(2u, devices_in(db));
  EXPECT_EQ(3u + 2u, db.find_all("symbolpoint_base").size());
  EXPECT_EQ(2u, db.find_all("segment_base").size());

  // The other instance holds the mutex past the wait: the paste reports and changes nothing.
  app::personality.items().set(pref::lock_timeout_item, "100");
  const std::string before = dump();
  std::string console;
  EXPECT_EQ("holding\n", run_peer("hold", [&] {
              console = console_of([&] { EXPECT_THROW(doc::paste_from_clipboard(viewer), ox::exception_t); });
            }));
  EXPECT_NE(std::string::npos, console.find("clipboard paste failed: timed out after 100 ms")) << console;
  EXPECT_EQ(before, dump());
}

TEST_F(clipboard_test, the_copy_and_paste_commands_between_two_instances) {
  odb3::instance_t* dev = add("device", page, 10, 10, 60, 60);
  wire(point("port", dev, 0, 0), point("port", dev, 40, 40));
  select({dev});
  cmd::item_t copy("", "copy", {}), paste("", "paste", {});
  ASSERT_TRUE(doc::get_command_map().at("copy")->execute(copy, viewer));
  EXPECT_EQ("pasted devices=1 ports=2 wires=1\n", run_peer("paste_command", [] {}));

  EXPECT_EQ("copied\n", run_peer("copy_command", [] {}));
  ASSERT_TRUE(doc::get_command_map().at("paste")->execute(paste, viewer));
  EXPECT_EQ(2u, devices_in(db));
  EXPECT_EQ(2u + 3u, db.find_all("symbolpoint_base").size());
  EXPECT_EQ(2u, db.find_all("segment_base").size());
  EXPECT_EQ("paste", db.get_undo_description());
}

}  // namespace
}  // namespace doc_test
