// The external string editor tool with the deployment stand-in and the recording editor plug-in:
// the station text must match exactly, the message while not connected, the event handed over.
#include <cstdlib>
#include <fstream>

#include "doc/tool_external_editor.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "tool_fixture.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

namespace doc_test {
namespace {

// Puts a page of controls, two plug-ins copied into the test folder, and a record file together,
// so a test can click a control and read what reached the editor.
class external_editor_test : public tool_fixture_t {
protected:
  external_editor_test() {
    odb3::class_t* c = db.create_subclass_by_name("ctl_oxcman_control", doc::object_base::class_name);
    c->add_member_string("name", "", 0);
    c->add_member_string("station", "", 0);
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::copy_file(DEPLOYMENT_PLUGIN, dir / "deployment.so");
    std::filesystem::copy_file(BREVIK_RECORDER, dir / "brevik.so");
    record = (std::filesystem::path(kit.folder()) / "record.txt").string();
    // The recorder plug-in learns from this variable where to write, so it is set before any
    // click; recorded() reads the same path.
    env.set("OX_BREVIK_RECORD", record);
  }

  // The box is 40 wide and 20 high from (x, 10), so x = 10 covers the click at 20,20 and x = 100
  // the one at 110,20.
  odb3::instance_t* text_control(const std::string& name, const std::string& station, int x) {
    op_t op(db);
    odb3::instance_t* i = make("ctl_oxcman_control", page, x, 10, x + 40, 30);
    i->set("name", odb3::value_t(name));
    i->set("station", odb3::value_t(station));
    return i;
  }
  // The state travels as the text "1" or "0" in the event's environment, not as an argument.
  void emulate(bool on) {
    fun::event_t e;
    e.environment["emulate"] = on ? "1" : "0";
    fun::execute("@DLL:deployment.dll:set_emulate", e);
  }
  std::string recorded() { return plat::testkit::read_file(record); }
  std::string record;
  plat::testkit::environment_t env;
};

TEST_F(external_editor_test, only_an_exact_station_while_connected_reaches_the_editor) {
  text_control("script", "text box - externally editable", 10);
  // Differs from the exact text only in its capital T, and is made last so that back() below picks
  // it.
  text_control("other", "Text box - externally editable", 100);
  doc::viewer_t* v = open_with("external_string_editor");
  doc::tool_t* tool = v->current_tool();
  v->rebuild_if_needed();
  // A near miss of the station text passes the click on and asks nobody.
  EXPECT_EQ(tool->on_left_double(v->find_graphic(db.find_all("object_base").back()), 110, 20, false, false).code,
            doc::tool_result_t::not_handled);
  EXPECT_EQ(tool->on_left_double(nullptr, 110, 20, false, false).code, doc::tool_result_t::not_handled);

  emulate(false);
  // Queued before the click, since the box is answered while the message is being handled; an
  // empty unused_answers() then proves it appeared.
  kit.expect_message_box(" Live Python Editor", "Live Python editing is only possible while you are connected, or emulating",
                         IDOK);
  send(v, WM_LBUTTONDBLCLK, 20, 20, MK_LBUTTON);
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(recorded(), "");

  emulate(true);
  send(v, WM_LBUTTONDBLCLK, 20, 20, MK_LBUTTON);
  // The 39 and 19 are one less than the control's 40 by 20.
  EXPECT_EQ(recorded(), "on_start_editor ctl_oxcman_control script 10 10 39 19 20 20 20 20 page\n");
  emulate(false);
}

}  // namespace
}  // namespace doc_test
