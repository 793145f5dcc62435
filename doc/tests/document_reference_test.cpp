// What references a document carries can make the program do: a design's objects, a pasted file
// and the functions of a control name host commands, host events and inspection commands that
// must not run by hovering, operating a control or pasting; the schema's own defaults still run.
#include <filesystem>

#include "cmd/command.h"
#include "cmd/item.h"
#include "doc/clipboard.h"
#include "plat/kernel.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

// A document command that records its runs.
class recording_command_t : public doc::command_t {
public:
  void update(cmd::item_t& item, doc::viewer_t*) override { item.enable(true); }
  bool execute(cmd::item_t&, doc::viewer_t*) override {
    ran.push_back("command");
    return true;
  }
  static inline std::vector<std::string> ran;
};

class document_reference_test : public tool_fixture_t {
protected:
  document_reference_test() {
    recording_command_t::ran.clear();
    doc::get_command_map()["refs_command"].reset(new recording_command_t);
    for (const char* name : {"refs_event", "refs_other_event"})
      on_event(name, [name](fun::event_t&) {
        recording_command_t::ran.push_back(name);
        return true;
      });
    // A control class whose mouse-down function the schema names: a host event.
    odb3::class_t* c = db.create_subclass_by_name("refs_control", doc::object_base::class_name);
    c->add_member_string("name", "", 0);
    c->add_member_string("on_mouse_down", "@EVT:refs_event", 0);
    c->add_member_string("on_hover", "", 0);
  }
  ~document_reference_test() override { doc::get_command_map().erase("refs_command"); }

  odb3::instance_t* control(const std::string& name, int l, int t, int r, int b) {
    op_t op(db);
    odb3::instance_t* i = make("refs_control", page, l, t, r, b);
    i->set("name", odb3::value_t(name));
    i->set("flags", odb3::value_t("gesture move"));
    return i;
  }
  static void hover(doc::viewer_t* v, int x, int y) {
    SetFocus(v->hwnd());
    SendMessageA(v->hwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(x, y));
  }
  static void press(doc::viewer_t* v, int x, int y) {
    down(v, x, y);
    up(v, x, y);
  }
  static std::size_t dumps() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(plat::runtime_folder()))
      if (e.path().filename().string().rfind("varnu_preferences", 0) == 0) ++n;
    return n;
  }
  std::vector<std::string>& ran() { return recording_command_t::ran; }
};

// Host commands, host events and an inspection command named by a design's object. A refused
// reference is reported once per process, so only the first test to use one sees its line.
const char* const hostile[] = {"@KIV:refs_command", "@EVT:refs_other_event", "@KIV:DEBUG_show_preferences"};

TEST_F(document_reference_test, hovering_over_an_object_runs_no_host_function_it_names) {
  doc::viewer_t* v = open(300, 200);
  odb3::instance_t* b = box("b", 10, 10, 60, 60);
  const std::size_t before = dumps();
  for (const char* reference : hostile) {
    set(b, "on_hover", odb3::value_t(std::string(reference)));
    const std::string console = console_of([&] { hover(v, 20, 20); });
    EXPECT_EQ(console, std::string("function reference refused from a document: ") + reference + "\n");
  }
  EXPECT_TRUE(ran().empty());
  EXPECT_EQ(dumps(), before);
}

TEST_F(document_reference_test, operating_a_control_runs_its_schemas_function_but_not_a_documents) {
  doc::viewer_t* v = open_with("gesture");
  odb3::instance_t* c = control("c", 10, 10, 60, 60);
  press(v, 20, 20);
  EXPECT_EQ(ran(), std::vector<std::string>{"refs_event"});  // the class default: configuration

  ran().clear();
  const std::size_t before = dumps();
  for (const char* reference : hostile) {
    set(c, "on_mouse_down", odb3::value_t(std::string(reference)));
    console_of([&] { press(v, 20, 20); });
  }
  EXPECT_EQ(ran(), std::vector<std::string>{});
  EXPECT_EQ(dumps(), before);
}

TEST_F(document_reference_test, a_pasted_object_keeps_a_documents_limits) {
  // The file of another document (or a user device): an object whose hover names a host command.
  odb3::instance_t* source = control("pasted", 10, 10, 60, 60);
  set(source, "on_hover", odb3::value_t(std::string("@KIV:refs_pasted_command")));
  doc::viewer_t* v = open_with("gesture");
  v->rebuild_if_needed();
  v->find_graphic(source)->select();
  const std::string file = kit.folder() + "/copied.dat";
  doc::copy_selection_to_file(file, v, 0);
  {
    op_t op(db);
    source->remove();
  }
  v->graphic_manager_t::deselect_all();
  const std::string console = console_of([&] {
    doc::paste_from_file(file, v);
    hover(v, 20, 20);
  });
  EXPECT_EQ(console, "function reference refused from a document: @KIV:refs_pasted_command\n");
  EXPECT_EQ(selected(v), "pasted");
  EXPECT_TRUE(ran().empty());
}

}  // namespace
}  // namespace doc_test
