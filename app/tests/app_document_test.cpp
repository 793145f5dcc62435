// Opening and saving the document: the files a save leaves, the version record, the modified flag,
// and bad files, each of which gives one box and changes nothing.
#include "document_fixture.h"

#include "app/document.h"
#include "cmd/command.h"
#include "cmd/item.h"
#include "kiv/host.h"
#include "needs_root.h"
#include "other_user.h"

#include "odb3/factory.h"
#include "odb3/instance.h"
#include "plat/commdlg.h"
#include "plat/testkit_files.h"
#include "stored_document.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

using plat::testkit::read_file;

// The classes that records of a design carry: settings with their arguments, and controls.
void load_design_classes() {
  static const bool loaded = [] {
    const fs::path file = shell_test::document_folder() / "design_classes.xml";
    std::ofstream(file) << "<classes><schema>"
                           "<class name='settings' base_class='object_base'/>"
                           "<class name='device_argument' base_class='object_base'>"
                           "<member type='string' name='ruid' table='true'/><member type='string' name='value'/></class>"
                           "<class name='probe_device' base_class='object_base'><member type='string' name='dtid'/>"
                           "<member type='string' name='mismatch_me'/></class>"
                           "<class name='ctl_oxcman_control' base_class='object_base'>"
                           "<member type='string' name='station'/><member type='string' name='ruid'/>"
                           "<member type='int' name='device_id'/><member type='string' name='ctl_str'/>"
                           "<member type='double' name='ctl_pos'/></class>"
                           "</schema></classes>";
    odb3::factory_t factory(odb3::get_context());
    return factory.create(file.string(), {});
  }();
  ASSERT_TRUE(loaded);
}

// A regular expression matching the text as it is.
std::string literally(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

class app_document_test : public shell_test::document_fixture_t {
protected:
  app_document_test() {
    load_design_classes();
    folder = fs::path(kit.folder()) / "designs";
    fs::create_directories(folder);
    app::set_current_file("");
  }

  odb3::instance_t* make(const std::string& class_name, odb3::instance_t* parent,
                         const std::map<std::string, odb3::value_t>& members = {}) {
    db->begin_operation("make");
    odb3::instance_t* i = db->create_instance(class_name);
    i->set("parent", odb3::value_t(parent));
    for (const auto& [name, value] : members) i->set(name, value);
    i->insert();
    db->commit_operation();
    return i;
  }
  std::size_t count(const std::string& table) { return db->find_all(table).size(); }
  void empty() {
    db->begin_operation("empty");
    db->remove_all();
    db->commit_operation();
    db->flush_undo();
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }

  fs::path folder;
};

TEST_F(app_document_test, a_save_stamps_the_version_and_an_open_brings_the_document_back) {
  make("settings", db->root);
  thing();
  EXPECT_TRUE(app::is_document_modified());
  const std::string file = path("design.kiv");
  app::save_document(nullptr, file, false);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  EXPECT_FALSE(fs::exists(file + ".bak"));
  EXPECT_EQ(app::get_current_file(), file);
  EXPECT_FALSE(app::is_document_modified());
  EXPECT_EQ(app::get_document_version(), "Varnu 1.6.6a");
  kiv::context_t plugin_view(db);  // what a plug-in asks
  EXPECT_FALSE(plugin_view.is_modified());
  thing();
  EXPECT_TRUE(app::is_document_modified());
  EXPECT_TRUE(plugin_view.is_modified());

  empty();
  app::set_current_file("");
  const std::string console = console_of([&] { app::open_document(nullptr, file); });
  EXPECT_EQ(console, "Project file was written by Varnu 1.6.6a\n");
  EXPECT_EQ(count("thing"), 1u);
  EXPECT_EQ(count("page_base"), 1u);
  EXPECT_EQ(count("device_argument"), 1u);
  EXPECT_EQ(app::get_current_file(), file);
  EXPECT_FALSE(app::is_document_modified());
  EXPECT_EQ(db->get_undo_description(), "open");
}

TEST_F(app_document_test, a_document_without_version_record_was_written_by_an_older_version) {
  const std::string file = path("old.kiv");
  app::save_document(nullptr, file, false);  // no settings: no record to write
  empty();
  EXPECT_EQ(console_of([&] { app::open_document(nullptr, file); }),
            "Project file was written by a version of Varnu prior to 1.6.4\n");
}

TEST_F(app_document_test, the_backup_is_the_previous_document_only_when_asked_for) {
  const std::string file = path("design.kiv");
  app::save_document(nullptr, file, true);  // nothing to keep yet
  EXPECT_FALSE(fs::exists(file + ".bak"));
  const std::string first = read_file(file);
  thing();
  app::save_document(nullptr, file, true);
  EXPECT_EQ(read_file(file + ".bak"), first);
  EXPECT_NE(read_file(file), first);

  // A read-only backup is replaced; without backup no old one is left either.
  fs::permissions(file + ".bak", fs::perms::owner_write, fs::perm_options::remove);
  thing();
  app::save_document(nullptr, file, true);
  EXPECT_TRUE(fs::exists(file + ".bak"));
  app::save_document(nullptr, file, false);
  EXPECT_FALSE(fs::exists(file + ".bak"));
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  EXPECT_TRUE(fs::exists(file));
}

// A save keeps the design's mode (a new design gets a new file's), and through a link of the
// user's own writes the file the link names, its backup beside that file; the link stays.
TEST_F(app_document_test, a_save_keeps_the_designs_mode_and_writes_through_a_link_of_the_users_own) {
  const std::string file = path("design.kiv");
  const mode_t mask = ::umask(022);
  app::save_document(nullptr, file, false);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  for (const mode_t mode : {0600u, 0640u, 0604u}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    thing();
    app::save_document(nullptr, file, true);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(mode)) << std::oct << mode;
  }
  ::umask(mask);

  fs::create_directories(folder / "real");
  fs::rename(file, folder / "real" / "x.kiv");
  fs::remove(file + ".bak");
  fs::create_symlink("real/x.kiv", file);
  const std::string before = read_file(file);
  thing();
  app::save_document(nullptr, file, true);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_NE(read_file(path("real/x.kiv")), before);
  EXPECT_EQ(read_file(path("real/x.kiv.bak")), before);
  EXPECT_FALSE(fs::exists(file + ".bak"));
  EXPECT_EQ(app::get_current_file(), file);
  EXPECT_FALSE(app::current_file_changed_on_disk());
}

TEST_F(app_document_test, a_failed_save_keeps_the_document_and_the_current_file) {
  const std::string file = path("design.kiv");
  app::save_document(nullptr, file, false);
  const std::string before = read_file(file);
  const std::int32_t undo = db->get_undo_count();
  thing();
  kit.expect_message_box("^File save failed$", "^File save failed because cannot create a file beside .*/nowhere/design\\.kiv: .+\\.$", IDOK);
  app::save_document(nullptr, path("nowhere/design.kiv"), false);
  EXPECT_EQ(app::get_current_file(), file);
  EXPECT_TRUE(app::is_document_modified());

  // The document itself cannot be replaced: it stays as it was, and so does the current name.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  kit.expect_message_box("^File save failed$", "^File save failed because cannot rename .*\\.$", IDOK);
  app::save_document(nullptr, file, false);
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(app::get_current_file(), file);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), fs::directory_iterator()), 1)
      << "the failed save left a file of its own";
  EXPECT_EQ(db->get_undo_count(), undo + 1);
  EXPECT_TRUE(kit.unused_answers().empty());
}

// File > Save of a design outside any project over a file that another program or user changed
// since this program opened or last saved it asks first: Cancel saves nothing, No saves under
// another name, Yes overwrites. A file nobody else touched is saved without a word.
TEST_F(app_document_test, a_save_over_a_design_changed_on_disk_asks_first) {
  const std::string file = path("shared.kiv");
  thing();
  app::save_document(nullptr, file, false);
  const auto save = [] {
    cmd::item_t item("", "file_save", {});
    cmd::get_registry<HWND>().at("file_save")->execute(item, nullptr);
  };
  const auto theirs = [&](const std::string& text) {
    // Written beside and renamed into place, as an editor saves.
    std::ofstream(file + ".theirs") << text;
    fs::rename(file + ".theirs", file);
  };
  const auto question = [](const std::string& name) {
    std::string quoted;
    for (char c : name) quoted += std::string(std::strchr("\\^$.|?*+()[]{}", c) ? "\\" : "") + c;
    return "^" + quoted + "\nhas changed on disk since this program opened or last saved it";
  };

  thing();
  save();  // nobody else wrote it: no question
  EXPECT_FALSE(app::is_document_modified());
  EXPECT_TRUE(kit.unused_answers().empty());

  theirs("their design");
  thing();
  kit.expect_message_box("^File Save$", question(file), IDCANCEL);
  save();
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(read_file(file), "their design");
  EXPECT_TRUE(app::is_document_modified());
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  // No: the design goes under another name, theirs stays, and the new file is the current one.
  const std::string elsewhere = path("mine.kiv");
  kit.expect_message_box("^File Save$", question(file), IDNO);
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(elsewhere));
  save();
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(read_file(file), "their design");
  EXPECT_EQ(app::get_current_file(), elsewhere);
  EXPECT_FALSE(app::is_document_modified());

  // Opened, then changed by someone else: Yes overwrites it, and the next save asks no more.
  app::set_current_file("");
  app::open_document(nullptr, elsewhere);
  ASSERT_EQ(app::get_current_file(), elsewhere);
  std::ofstream(elsewhere, std::ios::app) << "their addition";
  thing();
  kit.expect_message_box("^File Save$", question(elsewhere), IDYES);
  save();
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_FALSE(app::is_document_modified());
  EXPECT_EQ(read_file(elsewhere).find("their addition"), std::string::npos);
  thing();
  save();
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_FALSE(app::is_document_modified());
}

TEST_F(app_document_test, bad_files_give_one_box_and_change_nothing) {
  const std::string good = path("good.kiv");
  thing();
  app::save_document(nullptr, good, false);
  const std::string bytes = read_file(good);
  std::ofstream(path("empty.kiv"));
  const std::string half = std::to_string(bytes.size() / 2), size = std::to_string(bytes.size());
  std::ofstream(path("truncated.kiv"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(path("foreign.kiv")) << "<?xml version='1.0'?><design/>\n";
  // The last record's start changed: the records before it alone would make a valid design.
  const std::size_t last = bytes.rfind("}{") + 1;
  ASSERT_GT(last, 1u);
  std::string damaged = bytes;
  damaged[last] = 'X';
  std::ofstream(path("damaged.kiv"), std::ios::binary) << damaged;
  struct row_t {
    const char* name;
    std::string text;
  } rows[] = {
      {"missing.kiv", "^File open failed because cannot open file " + literally(path("missing.kiv")) +
                          ": No such file or directory\\.$"},
      {"empty.kiv", "^File open failed because .+\\.$"},
      {"truncated.kiv", "^File open failed because unexpected end of file at offset " + half + " of " + half +
                            " bytes: after [0-9]+ whole records?, in record [0-9]+ \\(id [0-9]+, class [a-z_]+\\) "
                            "starting at offset [0-9]+\\.$"},
      {"damaged.kiv", "^File open failed because file contains corrupt or invalid data at offset " +
                          std::to_string(last) + " of " + size +
                          " bytes: after [0-9]+ whole records?, where a record or the end of the document must start\\.$"},
      {"foreign.kiv", "^File open failed because .+\\.$"},
  };
  const std::size_t things = count("thing");
  const std::int32_t undo = db->get_undo_count();
  const std::string undo_text = db->get_undo_description();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    kit.expect_message_box("^File open failed$", row.text, IDOK);
    app::open_document(nullptr, path(row.name));
    EXPECT_TRUE(kit.unused_answers().empty());
    EXPECT_EQ(count("thing"), things);
    EXPECT_EQ(app::get_current_file(), good);
    EXPECT_EQ(db->get_undo_count(), undo);
    EXPECT_EQ(db->get_undo_description(), undo_text);
    EXPECT_EQ(db->get_flags() & odb3::context_flag_loading, 0u);
  }
}

// A design saved by the program, damaged in the references its save follows (a parent of none, of
// the record itself, of a record that leads to the root no more, stored as a number, a wire's end
// missing or of a class not known here, a record that refers to nothing) and in a repeated text:
// each copy gives one box naming the place (the record's number, id and class, and the member), and
// the document and the current file stay as they were. Before, each opened, and the
// next save dropped what the damaged reference held, or a text, without a word.
TEST_F(app_document_test, a_design_whose_save_would_lose_records_or_a_text_gives_one_box_and_changes_nothing) {
  odb3::instance_t* t = thing();
  odb3::instance_t* ends[2];
  for (odb3::instance_t*& end : ends) end = make("jack", t, {{"type", odb3::value_t("audio")}});
  db->begin_operation("wires");
  for (int n = 0; n < 2; ++n) {  // the second wire names its ends by the texts the first defines
    odb3::instance_t* wire = db->create_instance("wire");
    wire->set("first", odb3::value_t(ends[n]));
    wire->set("second", odb3::value_t(ends[1 - n]));
    wire->insert();
  }
  db->commit_operation();
  const std::string good = path("good.kiv");
  app::save_document(nullptr, good, false);
  const std::string bytes = read_file(good);
  const std::vector<test_main::stored_record_t> records = test_main::stored_records(bytes);
  const auto numbered = [&](const char* cls, int nth) {
    for (std::size_t n = 0; n < records.size(); ++n)
      if (records[n].class_name == cls && nth-- == 0) return n;
    throw std::runtime_error(std::string("no ") + cls);
  };
  const std::size_t at_thing = numbered("thing", 0), at_jack = numbered("jack", 1), at_wire = numbered("wire", 1);
  const test_main::stored_record_t &thing_record = records[at_thing], &wire = records[at_wire];
  const auto place = [&](std::size_t at, std::size_t n) {
    return "File open failed because file contains corrupt or invalid data at offset " + std::to_string(at) + " of " +
           std::to_string(bytes.size()) + " bytes: after " + std::to_string(n) + (n == 1 ? " whole record" : " whole records") +
           ", in record " + std::to_string(n + 1) + " (id " + std::to_string(records[n].id) + ", class " +
           records[n].class_name + ") starting at offset " + std::to_string(records[n].start);
  };
  const std::string out = ": a save would leave the record out.";
  std::string wire_end = bytes;  // its second end named by its first end's name
  wire_end.replace(wire.member("second").at + 2, 4, bytes.substr(wire.member("first").at + 2, 4));
  const std::size_t parent = thing_record.member("parent").value_at, type = records[at_jack].member("type").value_at + 1;
  std::string as_number = bytes;  // the thing's parent stored as a number
  as_number[thing_record.member("parent").at] = 'i';
  // Every jack of a class not known here: the name of its class, where the first jack defines it,
  // read as "jacq". The first wire's first end is named.
  const test_main::stored_record_t& first_jack = records[numbered("jack", 0)];
  ASSERT_EQ(bytes.substr(first_jack.start, 2), "{!");
  std::string unknown = bytes;
  unknown[first_jack.start + 13] = 'q';
  const std::size_t at_first_wire = numbered("wire", 0);
  const std::size_t wire_first = records[at_first_wire].member("first").value_at;
  const std::uint32_t its_jack = test_main::stored_u32(bytes, wire_first);
  std::size_t at_its_jack = 0;
  while (records.at(at_its_jack).id != its_jack) ++at_its_jack;
  // A record of a class without references, added last.
  const auto u32 = [](std::uint32_t v) { return test_main::with_u32(std::string(4, '\0'), 0, v); };
  const std::string lone =
      bytes.substr(0, bytes.size() - 1) + "{!" + u32(999) + u32(15) + "appearance_base" + u32(999) + "}]";
  const struct {
    const char* what;
    std::string bytes, text;
  } rows[] = {
      {"a parent set to none", test_main::with_u32(bytes, parent, 0),
       place(parent, at_thing) + ", where member parent refers to no record" + out},
      {"a parent set to the record itself", test_main::with_u32(bytes, parent, thing_record.id),
       place(parent, at_thing) + ", where member parent refers to the record itself" + out},
      {"a wire's second end named as its first", wire_end, place(wire.start, at_wire) + ", which has no member second" + out},
      // Neither leads to the root, nor do the jacks and wires on them: the first in the file is named.
      {"the thing and its jack each other's parent", test_main::with_u32(bytes, parent, records[at_jack].id),
       place(parent, at_thing) + ", where member parent refers to record " + std::to_string(at_jack + 1) +
           " (id " + std::to_string(records[at_jack].id) + ", class jack) starting at offset " +
           std::to_string(records[at_jack].start) +
           ", which a save leaves out: it would leave this record out too."},
      {"a parent stored as a number", as_number,
       place(thing_record.member("parent").at, at_thing) + ", where member parent must be a reference" + out},
      {"the jacks of a class not known here", unknown,
       place(wire_first, at_first_wire) + ", where member first refers to record " +
           std::to_string(at_its_jack + 1) + " (id " + std::to_string(its_jack) +
           ", class jacq) starting at offset " + std::to_string(records[at_its_jack].start) +
           ", of a class not known here: a save would leave both out."},
      {"a record that refers to nothing", lone,
       "File open failed because file contains corrupt or invalid data at offset " +
           std::to_string(bytes.size() - 1) + " of " + std::to_string(lone.size()) + " bytes: after " +
           std::to_string(records.size()) + " whole records, in record " +
           std::to_string(records.size() + 1) + " (id 999, class appearance_base) starting at offset " +
           std::to_string(bytes.size() - 1) + ", which refers to no record" + out},
      {"a repeated text's index never defined", test_main::with_u32(bytes, type, 9999),
       place(type, at_jack) + ", where a text index must name a text defined before it, not 9999."},
  };
  const std::size_t things = count("thing"), jacks = count("jack");
  const std::int32_t undo = db->get_undo_count();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = path("damaged.kiv");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << row.bytes;
    kit.expect_message_box("^File open failed$", "^" + literally(row.text) + "$", IDOK);
    app::open_document(nullptr, file);
    EXPECT_TRUE(kit.unused_answers().empty());
    EXPECT_EQ(count("thing"), things);
    EXPECT_EQ(count("jack"), jacks);
    EXPECT_EQ(app::get_current_file(), good);
    EXPECT_EQ(db->get_undo_count(), undo);
  }
}

// An instance of the document that its save would leave out (a reference to none, to itself, or
// to another such instance) is named in the save's box, and nothing is written: before, the save
// dropped it without a word.
TEST_F(app_document_test, a_save_that_would_leave_out_an_instance_names_it_and_writes_nothing) {
  const std::string file = path("design.kiv");
  app::save_document(nullptr, file, false);
  const std::string before = read_file(file);
  const auto serial = [](odb3::instance_t* i) { return "instance #" + std::to_string(i->serial) + " of class thing"; };
  const struct {
    const char* what;
    std::function<std::string()> make;
  } rows[] = {
      {"a parent of none", [&] { return serial(make("thing", nullptr)) + ", which refers by parent to no instance"; }},
      {"a parent of itself",
       [&] {
         odb3::instance_t* t = thing();
         set(t, "parent", odb3::value_t(t));
         return serial(t) + ", which refers by parent to itself";
       }},
      {"two each other's parent",
       [&] {
         odb3::instance_t* a = thing();
         odb3::instance_t* b = thing(a);
         set(a, "parent", odb3::value_t(b));
         return serial(a) + ", which refers by parent to " + serial(b) + ", which it leaves out too";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string named = row.make();
    kit.expect_message_box("^File save failed$",
                           "^File save failed because the design holds " + literally(named) +
                               ": the save would leave it out, and wrote nothing\\.$",
                           IDOK);
    EXPECT_FALSE(app::save_document(nullptr, file, false));
    EXPECT_TRUE(kit.unused_answers().empty());
    EXPECT_EQ(read_file(file), before);
    EXPECT_TRUE(app::is_document_modified());
    db->begin_operation("remove");
    for (odb3::instance_t* t : db->find_all("thing")) t->remove();
    db->commit_operation();
  }
}

TEST_F(app_document_test, members_the_schema_lacks_are_counted_in_one_box_and_the_rest_is_loaded) {
  make("probe_device", db->root, {{"mismatch_me", odb3::value_t("x")}, {"dtid", odb3::value_t("box")}});
  const std::string file = path("newer.kiv");
  app::save_document(nullptr, file, false);
  std::string bytes = read_file(file);
  const auto at = bytes.find("mismatch_me");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10] = 'X';  // a member this schema does not have
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  empty();
  kit.expect_message_box("^File Version Mismatch$",
                         "^This file was created with a different version of the software\\. I threw away 1 "
                         "unrecognized pieces of data when I loaded it\\. If you overwrite",
                         IDOK);
  console_of([&] { app::open_document(nullptr, file); });
  EXPECT_TRUE(kit.unused_answers().empty());
  ASSERT_EQ(count("probe_device"), 1u);
  EXPECT_EQ(db->find_all("probe_device")[0]->get_string("dtid"), "box");
  EXPECT_EQ(app::get_current_file(), file);
}

TEST_F(app_document_test, an_open_resets_the_link_indicator_of_mobile_displays_only) {
  const auto control = [&](odb3::instance_t* device, const char* ruid) {
    odb3::instance_t* holder = make("probe_device", device);
    return make("ctl_oxcman_control", holder,
                {{"station", odb3::value_t("led")}, {"ruid", odb3::value_t(ruid)}, {"device_id", odb3::value_t(7)},
                 {"ctl_str", odb3::value_t("true")}, {"ctl_pos", odb3::value_t(1.0)}});
  };
  odb3::instance_t* display = make("probe_device", db->root, {{"dtid", odb3::value_t("oxcman mobile_display")}});
  odb3::instance_t* panel = make("probe_device", db->root, {{"dtid", odb3::value_t("oxcman tessin")}});
  control(display, "link");
  control(display, "other");
  control(panel, "link");
  const std::string file = path("links.kiv");
  app::save_document(nullptr, file, false);
  empty();
  const std::string console = console_of([&] { app::open_document(nullptr, file); });
  EXPECT_NE(console.find("Resetting mobile display 'link' for device 7\n"), std::string::npos);
  int reset = 0;
  for (odb3::instance_t* c : db->find_all("ctl_oxcman_control"))
    if (c->get_string("ctl_str") == "false" && c->get_double("ctl_pos") == 0.0) ++reset;
  EXPECT_EQ(reset, 1);
}

// The documents' folder follows the sessions: one that a test's session took away is never made
// again inside its removed folder, which would outlive the program.
TEST(document_folder, is_made_again_inside_each_new_session) {
  std::string first;
  {
    plat::testkit::session_t kit;
    first = kit.folder();
    EXPECT_EQ(shell_test::document_folder().string().rfind(first + "/", 0), 0u);
  }
  plat::testkit::session_t kit;
  const fs::path folder = shell_test::document_folder();
  EXPECT_EQ(folder.string().rfind(kit.folder() + "/", 0), 0u) << folder;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(first));
}

}  // namespace

// Closing with unsaved changes asks; only "No" or a save that worked lets the document go.
TEST_F(app_document_test, unsaved_changes_are_saved_dropped_or_kept_as_the_user_answers) {
  const std::string file = path("asked.kiv");
  thing();
  app::save_document(nullptr, file, false);
  const std::string unwritable = path("gone/asked.kiv");
  struct row_t {
    const char* label;
    std::string current;  // the document's file
    INT_PTR answer;       // to "Save changes to ...?"; 0: no box expected
    bool may_close, saved_now;
  };
  const row_t rows[] = {
      {"Cancel", file, IDCANCEL, false, false},
      {"No", file, IDNO, true, false},
      {"Yes, the save fails", unwritable, IDYES, false, false},
      {"Yes, no file yet and the name dialog cancelled", "", IDYES, false, false},
      {"Yes", file, IDYES, true, true},
      {"nothing unsaved", file, 0, true, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string saved = read_file(file);
    app::set_current_file(row.current);
    if (row.answer != 0) {
      thing();
      const std::string name = row.current.empty() ? "Untitled" : fs::path(row.current).filename().string();
      kit.expect_message_box("^Save changes$", "^Save changes to " + name + "\\?$", row.answer);
    }
    if (row.current == unwritable) kit.expect_message_box("^File save failed$", "", IDOK);
    if (row.current.empty()) kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::cancel());
    EXPECT_EQ(app::ask_to_save_document(nullptr), row.may_close);
    EXPECT_TRUE(kit.unused_answers().empty());
    EXPECT_EQ(app::is_document_modified(), row.answer != 0 && !row.saved_now);
    EXPECT_EQ(read_file(file) != saved, row.saved_now);
    app::mark_document_saved();
  }
  // A current project's document is the project plug-in's to ask about.
  thing();
  app::environment.items()["path_project"] = folder.string() + "/";
  EXPECT_TRUE(app::ask_to_save_document(nullptr));
  app::environment.items().erase("path_project");
}

namespace {

// A design saved in a folder that others may enter while a reader of the user nobody's (a
// stranger) opens every file there at each step of the save. Becoming the stranger needs root: an
// entry of its own, varnu_core_two_users.
class app_document_two_users : public app_document_test {
protected:
  void SetUp() override {
    OX_REQUIRE_ROOT("a reader of the user nobody's needs root");
    // Under /tmp, which every user may enter (the test's own folder is private).
    std::string pattern = "/tmp/shared_design_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    shared = pattern;
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  }
  void TearDown() override {
    app::set_save_step_hook(nullptr);
    if (!shared.empty()) fs::remove_all(shared);
  }

  fs::path shared;
};

// The save's own file is the user's alone until it is in place: the stranger gets not a byte of a
// private design, neither of the new version nor of the kept one, which both keep its mode.
TEST_F(app_document_two_users, a_strangers_reader_gets_nothing_of_a_private_design_while_it_is_saved) {
  const std::string file = (shared / "design.kiv").string();
  for (const mode_t mode : {0600u, 0640u}) {
    SCOPED_TRACE(mode);
    thing();
    ASSERT_TRUE(app::save_document(nullptr, file, false));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const std::string before = read_file(file);
    thing();

    test_main::reader_t reader(shared, test_main::nobody);
    app::set_save_step_hook([&](const std::string&) { reader.look(); });
    EXPECT_TRUE(app::save_document(nullptr, file, true));
    app::set_save_step_hook(nullptr);
    // write, keep_mode, keep_bak, rename
    EXPECT_EQ(reader.end(), "4 looks\n");
    EXPECT_NE(read_file(file), before);
    EXPECT_EQ(read_file(file + ".bak"), before);
    for (const std::string& saved : {file, file + ".bak"}) {
      struct stat st {};
      ASSERT_EQ(::stat(saved.c_str(), &st), 0) << saved;
      EXPECT_EQ(st.st_mode & 07777, mode) << saved;
    }
  }
}

}  // namespace
