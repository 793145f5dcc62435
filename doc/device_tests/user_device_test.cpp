// User devices: consolidating a selection into a device folder and dropping it into a second
// document, through the command manager and the outside media and device stand-ins; the naming
// rules of imported images; refused names and arguments, failures and what they leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/settings.h"
#include "cmd/item.h"
#include "command_bench_fixture.h"
#include "doc/command_user_device.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "ox/files.h"
#include "plat/testkit_files.h"
#include "stored_document.h"

namespace doc_test {
namespace {

namespace fs = std::filesystem;

// ---- naming rules

TEST(user_device_names, base_and_imported_names) {
  const struct {
    const char* name;
    const char* base;
  } bases[] = {
      {"PL_logo.(2).png", "logo.png"}, {"logo.(x).png", "logo.(x).png"}, {"PL_logo.png", "logo.png"},
      {"logo", "logo"},                {"logo.(12).png", "logo.png"},    {"logo.().png", "logo.().png"},
      {"a/PL_b.(3).png", "PL_b.png"},  // the prefix counts only at the start
      {"PL_icons\\x.(7).png", "x.png"},        {"", ""},
  };
  for (const auto& c : bases) EXPECT_EQ(doc::image_base_name(c.name), c.base) << c.name;
  EXPECT_EQ(doc::imported_image_name("logo.png", 1), "PL_logo.png");
  EXPECT_EQ(doc::imported_image_name("logo.png", 2), "PL_logo(2).png");
  EXPECT_EQ(doc::imported_image_name("icons/lamp", 3), "PL_lamp(3)");
}

TEST(user_device_names, device_images_are_matched_by_content_else_imported_under_a_free_name) {
  using names_t = doc::image_names_t;
  using map_t = std::map<std::string, std::string>;
  // Equal files: by a table of (device, project) pairs.
  const struct {
    names_t project, device;
    std::set<std::pair<std::string, std::string>> equal;
    map_t renames, imports;
  } cases[] = {
      // identical 'logo.png': kept, nothing imported
      {{"logo.png"}, {"logo.png"}, {{"logo.png", "logo.png"}}, {{"logo.png", "logo.png"}}, {}},
      // different from 'logo.png' and 'PL_logo.png', which share its base name
      {{"logo.png", "PL_logo.png"},
       {"logo.png"},
       {},
       {{"logo.png", "PL_logo(2).png"}},
       {{"PL_logo(2).png", "logo.png"}}},
      // two device images of one base name: 'PL_logo.png' sorts first and keeps its name
      {{},
       {"logo.png", "PL_logo.png"},
       {},
       {{"PL_logo.png", "PL_logo.png"}, {"logo.png", "PL_logo(2).png"}},
       {{"PL_logo.png", "PL_logo.png"}, {"PL_logo(2).png", "logo.png"}}},
      // equal to the second candidate of its group
      {{"PL_logo.(2).png", "logo.png"}, {"logo.png"}, {{"logo.png", "logo.png"}}, {{"logo.png", "logo.png"}}, {}},
      // a project image of another base name holds the first free name: it is never replaced
      {{"PL_logo(2).png", "logo.png", "PL_logo.png"},
       {"logo.png"},
       {},
       {{"logo.png", "PL_logo(3).png"}},
       {{"PL_logo(3).png", "logo.png"}}},
  };
  for (const auto& c : cases) {
    map_t imports;
    const map_t renames = doc::match_device_images(
        c.project, c.device, [&](const std::string& d, const std::string& p) { return c.equal.count({d, p}) > 0; },
        imports);
    EXPECT_EQ(renames, c.renames);
    EXPECT_EQ(imports, c.imports);
  }
}

TEST(user_device_names, files_are_equal_when_their_bytes_are) {
  const fs::path dir = fs::temp_directory_path() / ("same_bytes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  const std::string a = write("a", std::string("x\0y", 3)), b = write("b", std::string("x\0y", 3)),
                    prefix = write("c", "x"), empty = write("d", "");
  EXPECT_TRUE(doc::same_file_bytes(a, b));
  EXPECT_FALSE(doc::same_file_bytes(a, prefix));
  EXPECT_FALSE(doc::same_file_bytes(prefix, a));
  // A file that cannot be opened holds no bytes.
  EXPECT_TRUE(doc::same_file_bytes(empty, (dir / "missing").string()));
  EXPECT_FALSE(doc::same_file_bytes(a, (dir / "missing").string()));
  fs::remove_all(dir);
}

// ---- the commands

class test_caret_t : public doc::caret_abc {
public:
  void set_position(double x, double y) override { at = {x, y}; }
  doc::pointd_t get_position() override { return at; }
  void show() override {}
  void hide() override {}
  doc::pointd_t at{0, 0};
};

using plat::testkit::read_file;
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

fs::path relative(const std::string& name) {
  std::string p = name;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

void declare_device_classes(odb3::context_t& db) {
  odb3::class_t* button = db.create_subclass_by_name("ctl_button_custom", doc::object_base::class_name);
  button->add_member_string("off_image", "", 0);
  button->add_member_string("on_image", "", 0);
  db.create_subclass_by_name("graphic", doc::object_base::class_name)->add_member_string("image", "", 0);
  odb3::class_t* argument = db.create_subclass_by_name("device_argument", doc::object_base::class_name);
  argument->add_member_string("ruid", "", 0);
  argument->add_member_string("value", "", 0);
}

// The source document gets, on its first page: a button showing one image twice (40,30)-(60,150),
// a graphic (60,90)-(100,120), and a group (120,30)-(140,80) holding a nested button with an image
// in a sub-folder and one found nowhere; an argument the compiler set hangs under the first button.
// Three image folders; 'logo.png' is in the second and the third.
class user_device_test : public bench_test_t {
protected:
  user_device_test() {
    declare_device_classes(bench.db);
    declare_device_classes(target.db);
    const fs::path plugins = OUTSIDE_PLUGIN_DIR;
    app::personality.list("dll_path").assign({fs::relative(plugins, ox::module_folder()).string()});
    app::personality.items().set("user_device_path", devices.string());
    app::environment.items().set("path_project", project.string());
    app::environment.list("image_path").assign({(root / "f1").string(), (root / "f2").string(), (root / "f3").string()});
    write(root / "f1" / "knob.png", "device knob");
    write(root / "f1" / "icons" / "lamp.png", "lamp");
    write(root / "f2" / "logo.png", "logo v2");
    write(root / "f3" / "logo.png", "logo v3");

    bench.db.begin_operation("device");
    button = item("ctl_button_custom", bench.page[0], 40, 30, 60, 150);
    button->set("off_image", odb3::value_t(std::string("knob.png")));
    button->set("on_image", odb3::value_t(std::string("knob.png")));
    argument = item("device_argument", button, 0, 0, 0, 0);
    argument->set("ruid", odb3::value_t(std::string("role_assigned_by_compiler")));
    argument->set("value", odb3::value_t(std::string("R1")));
    kept_argument = item("device_argument", button, 0, 0, 0, 0);
    kept_argument->set("ruid", odb3::value_t(std::string("gain")));
    kept_argument->set("value", odb3::value_t(std::string("3")));
    graphic = item("graphic", bench.page[0], 60, 90, 100, 120);
    graphic->set("image", odb3::value_t(std::string("logo.png")));
    group = item("box", bench.page[0], 120, 30, 140, 80);
    nested = item("ctl_button_custom", group, 2, 3, 12, 13);
    nested->set("off_image", odb3::value_t(std::string("icons\\lamp.png")));
    nested->set("on_image", odb3::value_t(std::string("missing.png")));
    bench.db.commit_operation();
    bench.settle();
  }
  ~user_device_test() override {
    app::environment.clear();
    app::personality.clear();
  }

  odb3::instance_t* item(const std::string& cls, odb3::instance_t* parent, double l, double t, double r, double b) {
    odb3::instance_t* i = bench.db.create_instance(cls);
    i->set(doc::object_base::parent, odb3::value_t(parent));
    i->set(doc::object_base::rc_add_left, odb3::value_t(l));
    i->set(doc::object_base::rc_add_top, odb3::value_t(t));
    i->set(doc::object_base::rc_add_right, odb3::value_t(r));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
    i->set(doc::object_base::flags, odb3::value_t(std::string("move size")));
    i->insert();
    return i;
  }

  bool execute(const std::string& name, const cmd::args_t& args, command_bench_t& on) {
    cmd::item_t it(std::string(), name, args);
    return doc::get_command_map().at(name)->execute(it, on.viewer());
  }
  bool consolidate(const std::string& guid = "g1") {
    return execute("consolidate_user_device", {{"guid", guid}, {"user_device_path", devices.string()}, {"images", "copied"}},
                   bench);
  }
  bool drop(const std::string& guid = "g1") {
    return execute("drop_user_device", {{"guid", guid}, {"user_device_path", devices.string()}}, target);
  }
  std::vector<std::string> copied() {
    const auto& l = app::environment.list("copied");
    return {l.begin(), l.end()};
  }
  // The dropped items of the target's page by class, in creation order.
  std::vector<odb3::instance_t*> dropped(const std::string& cls) {
    std::vector<odb3::instance_t*> out;
    for (odb3::instance_t* i : target.db.find_all(doc::object_base::class_name))
      if (i->get_class_name() == cls) out.push_back(i);
    return out;
  }

  command_bench_t target{kit};
  fs::path root = kit.folder();
  fs::path devices = root / "devices", project = root / "project";
  odb3::instance_t *button = nullptr, *argument = nullptr, *kept_argument = nullptr, *graphic = nullptr,
                   *group = nullptr, *nested = nullptr;
};

TEST_F(user_device_test, consolidate_then_drop_into_a_second_document) {
  bench.select({button, graphic, group, nested});
  EXPECT_TRUE(bench.state("consolidate_user_device").enabled);
  const std::string source_before = bench.dump();
  bench.run("consolidate_user_device", {{"guid", "g1"}, {"user_device_path", devices.string()}, {"images", "copied"}});
  EXPECT_EQ(bench.dump(), source_before);

  // One file for both button images, the second folder's logo, the sub-folder made inside "media",
  // nothing for the image found nowhere.
  const fs::path media = devices / "g1" / "media";
  EXPECT_EQ(copied(), (std::vector<std::string>{"media/icons\\lamp.png", "media/knob.png", "media/logo.png"}));
  EXPECT_EQ(read_file(media / "knob.png"), "device knob");
  EXPECT_EQ(read_file(media / "logo.png"), "logo v2");
  EXPECT_EQ(read_file(media / "icons" / "lamp.png"), "lamp");
  EXPECT_FALSE(fs::exists(media / "missing.png"));
  ASSERT_TRUE(fs::exists(devices / "g1" / "device.dat"));

  // The project: an identical logo, a different knob beside an earlier import of it, and an
  // image of another base name that holds the lamp's first free name.
  write(project / "media" / "logo.png", "logo v2");
  write(project / "media" / "knob.png", "project knob");
  write(project / "media" / "PL_knob.png", "older import");
  write(project / "media" / "PL_lamp.png", "unrelated");

  test_caret_t caret;
  caret.at = {200, 100};
  target.viewer()->caret = &caret;
  const std::string before = target.dump();
  const std::size_t steps = target.steps();
  target.run("drop_user_device", {{"guid", "g1"}, {"user_device_path", devices.string()}});
  target.viewer()->caret = nullptr;
  ASSERT_EQ(target.steps(), steps + 1);
  EXPECT_EQ(target.last_step(), "paste");

  EXPECT_EQ(read_file(project / "media" / "PL_knob(2).png"), "device knob");
  EXPECT_EQ(read_file(project / "media" / "PL_lamp(2).png"), "lamp");
  EXPECT_EQ(read_file(project / "media" / "PL_lamp.png"), "unrelated");
  EXPECT_FALSE(fs::exists(project / "media" / "PL_logo.png"));

  const auto buttons = dropped("ctl_button_custom");
  const auto graphics = dropped("graphic");
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_EQ(graphics.size(), 1u);
  EXPECT_EQ(buttons[0]->get_string("off_image"), "PL_knob(2).png");
  EXPECT_EQ(buttons[0]->get_string("on_image"), "PL_knob(2).png");
  EXPECT_EQ(buttons[1]->get_string("off_image"), "PL_lamp(2).png");
  EXPECT_EQ(buttons[1]->get_string("on_image"), "");  // not among the device's images
  EXPECT_EQ(graphics[0]->get_string("image"), "logo.png");
  for (odb3::instance_t* a : dropped("device_argument"))
    EXPECT_EQ(a->get_string("value"), a->get_string("ruid") == "gain" ? "3" : "") << a->get_string("ruid");

  // Top-level items moved by (160, 70); the nested button keeps its rectangle; the caret below.
  EXPECT_EQ(buttons[0]->get_double(doc::object_base::rc_add_left), 200.0);
  EXPECT_EQ(buttons[0]->get_double(doc::object_base::rc_add_bottom), 220.0);
  EXPECT_EQ(graphics[0]->get_double(doc::object_base::rc_add_top), 160.0);
  EXPECT_EQ(buttons[1]->get_double(doc::object_base::rc_add_left), 2.0);
  EXPECT_EQ(caret.at.x, 200.0);
  EXPECT_EQ(caret.at.y, 220.0);
  EXPECT_EQ(target.selection().size(), 6u);  // every dropped item

  const std::string after = target.dump();
  target.undo();
  EXPECT_EQ(target.dump(), before);
  target.db.redo();
  target.settle();
  EXPECT_EQ(target.dump(), after);
}

TEST_F(user_device_test, consolidate_refuses_arguments_and_selections_writing_nothing) {
  bench.select({button});
  const struct {
    const char* guid;
    const char* path;
  } refused[] = {{"", "x"}, {"g1", ""}, {"..", "x"}, {"a/b", "x"}, {"a\\b", "x"}, {".", "x"}};
  for (const auto& r : refused) {
    cmd::item_t it(std::string(), "consolidate_user_device",
                   {{"guid", r.guid}, {"user_device_path", r.path[0] ? devices.string() : ""}, {"images", "copied"}});
    EXPECT_FALSE(doc::get_command_map().at("consolidate_user_device")->execute(it, bench.viewer())) << r.guid;
  }
  EXPECT_FALSE(fs::exists(devices));

  // Only a nested item selected: no root.
  bench.select({nested});
  EXPECT_FALSE(bench.state("consolidate_user_device").enabled);
  try {
    consolidate();
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid plugin device selection. Ensure parents of all controls are included in selection.");
  }
  EXPECT_FALSE(fs::exists(devices));
  // No list named for the copied images.
  bench.select({button});
  EXPECT_THROW(execute("consolidate_user_device", {{"guid", "g1"}, {"user_device_path", devices.string()}}, bench),
               std::exception);
  EXPECT_FALSE(fs::exists(devices));
}

TEST_F(user_device_test, consolidate_skips_unsafe_names_and_removes_its_copies_after_a_failure) {
  write(root / "secret.png", "secret");
  graphic->set("image", odb3::value_t((root / "secret.png").string()));
  nested->set("on_image", odb3::value_t(std::string("../secret.png")));
  bench.select({button, graphic, group});
  const std::string console = console_of([&] { EXPECT_TRUE(consolidate()); });
  EXPECT_NE(console.find("image name skipped: ../secret.png"), std::string::npos) << console;
  EXPECT_NE(console.find("image name skipped: " + (root / "secret.png").string()), std::string::npos) << console;
  EXPECT_EQ(copied(), (std::vector<std::string>{"media/icons\\lamp.png", "media/knob.png"}));

  // A second run into the same folder: the lamp is copied first, then the knob is refused; the
  // lamp goes again, the earlier files and "device.dat" stay as they were, the list unchanged.
  fs::remove(devices / "g1" / "media" / "icons" / "lamp.png");
  const std::string stored = read_file(devices / "g1" / "device.dat");
  EXPECT_THROW(consolidate(), std::exception);
  EXPECT_FALSE(fs::exists(devices / "g1" / "media" / "icons" / "lamp.png"));
  EXPECT_EQ(read_file(devices / "g1" / "media" / "knob.png"), "device knob");
  EXPECT_EQ(read_file(devices / "g1" / "device.dat"), stored);
  EXPECT_EQ(copied().size(), 2u);
}

// Every copy is a synced save, so a hundred images stand for many.
TEST_F(user_device_test, odd_and_many_image_names) {
  const std::vector<std::string> copied_names = {"a b.png", "\xC3\xBC.png", "deep/er/z.png"};
  const std::vector<std::string> refused = {"c:x.png", "x\\..\\y.png", "/abs.png"};
  std::vector<odb3::instance_t*> selected;
  bench.db.begin_operation("many");
  for (int i = 0; i < 100; ++i) {
    const std::string name = "n" + std::to_string(i) + ".png";
    write(root / "f1" / name, name);
    odb3::instance_t* g = item("graphic", bench.page[0], i, 0, i + 1, 1);
    g->set("image", odb3::value_t(name));
    selected.push_back(g);
  }
  for (const std::string& name : copied_names) write(root / "f3" / relative(name), name);
  for (const auto* names : {&copied_names, &refused})
    for (const std::string& name : *names) {
      odb3::instance_t* g = item("graphic", bench.page[0], 0, 0, 1, 1);
      g->set("image", odb3::value_t(name));
      selected.push_back(g);
    }
  bench.db.commit_operation();
  bench.select(selected);
  const std::string console = console_of([&] { EXPECT_TRUE(consolidate()); });
  for (const std::string& name : refused)
    EXPECT_NE(console.find("image name skipped: " + name + "\n"), std::string::npos) << name;
  EXPECT_EQ(copied().size(), 103u);
  for (const std::string& name : copied_names)
    EXPECT_EQ(read_file(devices / "g1" / "media" / relative(name)), name) << name;
  EXPECT_EQ(read_file(devices / "g1" / "media" / "n99.png"), "n99.png");
}

TEST_F(user_device_test, drop_refuses_missing_arguments_and_damaged_files_change_nothing) {
  bench.select({button, graphic});
  ASSERT_TRUE(consolidate());
  const std::string before = target.dump();
  EXPECT_FALSE(drop(""));
  EXPECT_FALSE(drop("../g1"));
  EXPECT_FALSE(drop("g2"));  // no device.dat
  app::environment.items().set("path_project", "");
  EXPECT_FALSE(drop());
  app::environment.items().set("path_project", project.string());
  EXPECT_FALSE(fs::exists(project / "media"));

  // Damaged and foreign files: the images are imported, the document stays as it was.
  const std::string written = read_file(devices / "g1" / "device.dat");
  // The last record's start changed: the records before it alone would drop.
  const std::size_t last = written.rfind("}{") + 1;
  ASSERT_GT(last, 1u);
  std::string changed = written;
  changed[last] = 'X';
  // The first item on no page, or the first two each other's parent: the records read are placed
  // all, or none.
  const std::vector<test_main::stored_record_t> records = test_main::stored_records(written);
  ASSERT_GE(records.size(), 2u);
  const std::string orphan = test_main::with_u32(written, records[0].member("parent").value_at, 0);
  const std::string each_others =
      test_main::with_u32(test_main::with_u32(written, records[0].member("parent").value_at, records[1].id),
                          records[1].member("parent").value_at, records[0].id);
  for (const std::string& bytes :
       {std::string("not a store"), written.substr(0, 40), orphan, each_others, changed}) {
    write(devices / "g1" / "device.dat", bytes);
    EXPECT_THROW(drop(), std::exception);
    EXPECT_EQ(target.dump(), before);
    EXPECT_EQ(read_file(project / "media" / "PL_knob.png"), "device knob");
  }
  // Dropped as the user drops it, the command tells why in the console.
  const std::string console =
      console_of([&] { target.run("drop_user_device", {{"guid", "g1"}, {"user_device_path", devices.string()}}); });
  EXPECT_NE(console.find("exception file contains corrupt or invalid data at offset " + std::to_string(last) + " of " +
                         std::to_string(changed.size()) + " bytes: "),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("from command 'drop_user_device'"), std::string::npos) << console;
  EXPECT_EQ(target.dump(), before);
}

}  // namespace
}  // namespace doc_test
