// Project properties: the template's descriptors, the silent store of "precompile" and the
// "Project Properties" dialog, in the fake host with the dialog answered by the test kit.
#include "project/properties.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "plugin/registry.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "odb3/value.h"
#include "ox/console.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using fake_host::string_map_t;

// ---- descriptors --------------------------------------------------------------------------------

project::property_descriptor_list_t read(const std::string& properties) {
  // The fragment becomes the body of project_settings, so it has to be well-formed XML. An
  // exception from the reader passes straight through to the caller, which the refusal test below
  // relies on.
  project::property_descriptor_list_t list;
  project::read_settings_template_text("<t><project_settings>" + properties + "</project_settings></t>", list);
  return list;
}

TEST(property_descriptor, defaults_and_what_each_element_gives) {
  // With nothing but a ruid, the label falls back to that ruid and the remaining fields take their
  // defaults.
  auto plain = read("<property ruid='r'/>");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].label, "r");
  EXPECT_EQ(plain[0].mode, project::property_mode_t::write);
  EXPECT_EQ(plain[0].visibility, project::property_visibility_t::standard);
  EXPECT_TRUE(plain[0].used_by_presentation);
  EXPECT_FALSE(plain[0].user_override);

  auto full = read(
      "<property ruid='r' type='time' label='L' default='5'><mode value=''/><visibility value='advanced'/>"
      "<user_override value='true'/><used_by_presentation value='0'/><help>Some help</help>"
      "<restriction><min value='1'/><max value='9'/><enum value='x'/><enumeration value='a'/>"
      "<enumeration value='b' name='Bee'/><enum_function name='f'/></restriction></property>"
      "<property ruid='s'><mode value='read_write'/><user_override value='1'/></property>");
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0].label, "L");
  EXPECT_EQ(full[0].mode, project::property_mode_t::write);
  EXPECT_EQ(full[0].visibility, project::property_visibility_t::advanced);
  // The text 'true' is expected to leave this flag off, while '1' on the second property turns it
  // on. A template has to write the number.
  EXPECT_FALSE(full[0].user_override);
  EXPECT_FALSE(full[0].used_by_presentation);
  EXPECT_EQ(full[0].help, "Some help");
  EXPECT_EQ(full[0].min, "1");
  EXPECT_EQ(full[0].max, "9");
  // Each pair holds the shown name first and the stored value second. Value 'a' has no name and so
  // stands for both, 'b' named 'Bee' gives {"Bee", "b"}, and the enum element with 'x' adds no
  // entry.
  EXPECT_EQ(full[0].enumeration, (std::vector<std::pair<std::string, std::string>>{{"a", "a"}, {"Bee", "b"}}));
  EXPECT_EQ(full[0].enumeration_function, "f");
  EXPECT_EQ(full[1].mode, project::property_mode_t::read_write);
  EXPECT_TRUE(full[1].user_override);

  // An empty project_settings element and a missing one both count as no properties, not as an
  // error.
  EXPECT_TRUE(read("").empty());
  project::property_descriptor_list_t none;
  project::read_settings_template_text("<t><other/></t>", none);
  EXPECT_TRUE(none.empty());
}

TEST(property_descriptor, refuses_unknown_modes_and_visibilities) {
  // Matching is case-sensitive, so 'Write' and 'Standard' are refused although their lowercase
  // forms exist. The last row puts the bad element behind a good one, to show that a valid first
  // property does not hide it.
  struct row_t {
    const char* xml;
    const char* error;
  } rows[] = {{"<property><mode value='Write'/></property>", "invalid property mode: Write"},
              {"<property><visibility value='Standard'/></property>", "invalid property visibility: Standard"},
              {"<property ruid='a'/><property><mode value='rw'/></property>", "invalid property mode: rw"}};
  for (const row_t& row : rows) {
    try {
      read(row.xml);
      // Reached only when read() did not throw. The failure is recorded without leaving the loop,
      // so the remaining rows are still tried.
      ADD_FAILURE() << row.xml;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), row.error);
    }
  }
}

TEST(property_descriptor, kinds_of_types) {
  for (const char* type : {"int", "integer", "positive_int", "select"}) EXPECT_EQ(project::kind_of(type), "int");
  for (const char* type : {"frequency", "time", "double", "float"}) EXPECT_EQ(project::kind_of(type), "double");
  // The type name in a template is 'boolean' and the kind it maps to is 'bool'. Written as a type,
  // 'bool' is expected to be treated as a plain string.
  EXPECT_EQ(project::kind_of("boolean"), "bool");
  EXPECT_EQ(project::kind_of("bool"), "string");
  EXPECT_EQ(project::kind_of(""), "string");
}

// ---- stores in the fake host ---------------------------------------------------------------------

class console_capture_t {
public:
  // rdbuf() with an argument installs the new buffer and returns the previous one, so a single
  // call both redirects the console and saves what has to be restored.
  console_capture_t() : saved_(ox::console.rdbuf(text_.rdbuf())) {}
  // Runs before text_ is destroyed, so the console is not left pointing at a dead buffer, also
  // when a failed ASSERT leaves the test early.
  ~console_capture_t() { ox::console.rdbuf(saved_); }
  std::string text() const { return text_.str(); }

private:
  // Has to stay declared before saved_: members are built in declaration order, and the
  // initializer of saved_ already uses this stream's buffer.
  std::ostringstream text_;
  std::streambuf* saved_;
};

// Gives each test its own kit, fake host and template file. A test writes the template, fills the
// document with add_argument(), runs an event through call() and compares the result by way of
// stored().
class properties_test : public ::testing::Test {
protected:
  properties_test() {
    odb3::context_t& c = host.context();
    odb3::class_t* argument = c.get_class("device_argument");
    // The presence of "mode" stands for the whole group below, so members and monitor are added
    // once even if the context already has the class set up.
    if (!argument->find_member("mode")) {
      for (const char* name : {"type", "data_type", "mode", "label"}) argument->add_member_string(name, "", 0);
      argument->add_member_int("override", 0, 0);
      c.get_class("settings")->add_monitor(c.create_table("settings"));
    }
    // The same file name as in write_template(), which puts the file into the host's program
    // folder. Change both together.
    app::personality.items()["project_settings_template"] = "settings.xml";
  }

  void write_template(const std::string& properties) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and complete before an event reads it. The name is appended directly, so program_folder()
    // has to end with a separator.
    std::ofstream(host.program_folder() + "settings.xml")
        << "<t><project_settings>" << properties << "</project_settings></t>";
  }

  odb3::instance_t* settings() {
    // The loop returns on its first pass: it yields the first settings instance, or null when
    // there is none.
    for (odb3::instance_t* s : host.context().find_all("settings")) return s;
    return nullptr;
  }

  // Stored arguments as ruid -> "value|override|mode|label".
  std::map<std::string, std::string> stored() {
    // Keyed by ruid, so two arguments with the same ruid would show up as one entry, the later one
    // found.
    std::map<std::string, std::string> out;
    for (odb3::instance_t* a : host.context().find_all("device_argument"))
      out[a->get_string("ruid")] = a->get_string("value") + "|" + std::to_string(a->get_int("override")) + "|" +
                                   a->get_string("mode") + "|" + a->get_string("label");
    return out;
  }

  // Stores one argument as its own committed operation, creating the settings parent if needed.
  // Mode and label are left unset, which is why an untouched argument reads back as "x|0||". Tests
  // that count undo steps take their starting count after these calls.
  void add_argument(const std::string& ruid, const std::string& value, int override = 0) {
    odb3::context_t& c = host.context();
    c.begin_operation("setup");
    odb3::instance_t* s = settings();
    if (!s) {
      s = c.create_instance("settings");
      s->set("parent", odb3::value_t(c.root));
      s->insert();
    }
    odb3::instance_t* a = c.create_instance("device_argument");
    a->set("parent", odb3::value_t(s));
    a->set("ruid", odb3::value_t(ruid));
    a->set("value", odb3::value_t(value));
    a->set("override", odb3::value_t(override));
    a->insert();
    c.commit_operation();
  }

  bool call(const std::string& name, fun::event_t& event) {
    host.prepare(event);
    kiv::event_func_t function = plugin::cpp_func_registry_t::get().event_func_get(name);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so do
    // not compile in a function returning bool. The check below does the early return instead.
    EXPECT_NE(function, nullptr) << name;
    if (!function) return false;
    function(&event);
    // Pushes out whatever the handler wrote, so that a console_capture_t in the test sees it as
    // soon as call() returns.
    ox::console.flush();
    return event.result;
  }

  // Has to precede host, whose constructor takes kit.folder(). Destruction runs the other way
  // round, so the folder's owner outlives the host. The callback turns each message from the kit
  // into a test failure.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {}};
};

TEST_F(properties_test, precompile_brings_the_document_in_line_with_the_template) {
  write_template(
      "<property ruid='gain' type='int' default='5'><restriction><max value='100'/></restriction></property>"
      "<property ruid='big' type='double'/>"
      "<property ruid='negative' type='double'/>"
      "<property ruid='odd' type='int'/>"
      "<property ruid='name' type='string' default='n'/>"
      "<property ruid='hidden_rw' type='int'><mode value='read_write'/><visibility value='hidden'/></property>"
      "<property ruid='fixed' type='int' default='7'><mode value='fixed'/></property>"
      "<property ruid='read' type='int' default='8' label='Read'><mode value='read'/></property>"
      "<property ruid='flag' type='boolean' default='yes'/>");
  // Above the template's max of 100, so it is expected back as 100, with a console line naming the
  // old value.
  add_argument("gain", "500");
  // Seven digits: a conversion through default stream formatting would give 1.23457e+06, so the
  // unchanged text shows that the value is not rewritten.
  add_argument("big", "1234567");
  add_argument("negative", "-2.5");
  // Not a clean integer, yet expected back exactly as stored, leading space included.
  add_argument("odd", " 12abc");
  // The value 33 survives, but the override of 1 is expected to be reset to 0 for this hidden
  // property.
  add_argument("hidden_rw", "33", 1);
  // A stored value wins over the default even in mode 'fixed': 70 stays, not 7.
  add_argument("fixed", "70");
  // No descriptor has this ruid, so the argument is removed and its value is reported on the
  // console.
  add_argument("gone", "old value");
  const std::int32_t undo_before = host.context().get_undo_count();

  console_capture_t console;
  fun::event_t event;
  ASSERT_TRUE(call("precompile", event)) << event.environment["error"];
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{
                          {"gain", "100|0|write|gain"},
                          {"big", "1234567|0|write|big"},
                          {"negative", "-2.5|0|write|negative"},
                          {"odd", " 12abc|0|write|odd"},
                          {"name", "n|0|write|name"},
                          {"hidden_rw", "33|0|read_write|hidden_rw"},
                          {"fixed", "70|0|fixed|fixed"},
                          {"read", "8|0|read|Read"},
                          {"flag", "yes|0|write|flag"},
                      }));
  EXPECT_NE(console.text().find("'gain' value '500'"), std::string::npos) << console.text();
  EXPECT_NE(console.text().find("'gone' with value 'old value'"), std::string::npos) << console.text();
  // One undoable step, and a second run changes nothing more.
  EXPECT_EQ(host.context().get_undo_count(), undo_before + 1);
  const auto first = stored();
  ASSERT_TRUE(call("precompile", event));
  EXPECT_EQ(stored(), first);
}

TEST_F(properties_test, without_properties_both_events_keep_only_the_settings_instance) {
  write_template("");
  add_argument("gone", "x");
  for (const char* name : {"precompile", "settings"}) {
    fun::event_t event;
    EXPECT_TRUE(call(name, event)) << name;
    EXPECT_TRUE(stored().empty()) << name;
    EXPECT_NE(settings(), nullptr) << name;
  }
  // Takes the settings instance away as well, so the next run has to create it from nothing.
  host.context().remove_all();
  fun::event_t event;
  EXPECT_TRUE(call("precompile", event));
  EXPECT_NE(settings(), nullptr);
}

TEST_F(properties_test, a_bad_template_fails_before_the_document_changes) {
  write_template("<property ruid='a'/><property ruid='b'><visibility value='Standard'/></property>");
  add_argument("gone", "x");
  fun::event_t event;
  EXPECT_FALSE(call("precompile", event));
  EXPECT_EQ(event.environment["error"], "invalid property visibility: Standard");
  EXPECT_EQ(stored().size(), 1u);
}

// Finds the first direct child of the given class whose caption equals text, or the first of that
// class when text is null. Grandchildren are not searched, and captions are compared up to 127
// characters. Class names are compared without case because Windows reports "Edit" and "Button"
// with capitals.
HWND child_with_text(HWND dialog, const char* class_name, const char* text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = {}, caption[128] = {};
    GetClassNameA(child, name, sizeof name);
    GetWindowTextA(child, caption, sizeof caption);
    if (::strcasecmp(name, class_name) == 0 && (!text || std::string(caption) == text)) return child;
  }
  return nullptr;
}

// Cancel leaves the document as it was, no step recorded: not even a value out of the template is
// dropped nor a missing one added before OK.
TEST_F(properties_test, the_dialog_stores_on_ok_only) {
  write_template(
      "<property ruid='gain' type='int' default='5'><restriction><max value='100'/></restriction></property>"
      "<property ruid='mode' type='int' default='1'><mode value='read_write'/></property>");
  add_argument("gone", "x");
  // The rows run in order on one document, so each starts from what the previous one left. The
  // third row cancels an edit to 70 and therefore still expects the 50 stored by the second.
  struct row_t {
    INT_PTR button;
    const char* gain;
    bool uncheck;
    std::map<std::string, std::string> after;
  } rows[] = {
      {IDCANCEL, "50", true, {{"gone", "x|0||"}}},
      {IDOK, "50", false, {{"gain", "50|0|write|gain"}, {"mode", "1|0|read_write|mode"}}},
      {IDCANCEL, "70", true, {{"gain", "50|0|write|gain"}, {"mode", "1|0|read_write|mode"}}},
      {IDOK, "60", true, {{"gain", "60|0|write|gain"}, {"mode", "1|1|read_write|mode"}}},
  };
  for (const row_t& row : rows) {
    const std::int32_t undo_before = host.context().get_undo_count();
    plat::wnd::modal_answer_t answer;
    answer.action = [&](HWND dialog) {
      // While nothing is stored, the gain field shows its default of 5. Once 50 has been stored
      // that text no longer matches, and the first edit control is taken instead.
      HWND edit = child_with_text(dialog, "edit", "5");
      if (!edit) edit = child_with_text(dialog, "edit", nullptr);
      ASSERT_NE(edit, nullptr);
      SetWindowTextA(edit, row.gain);
      if (row.uncheck) {
        // A checked box corresponds to override 0 and an unchecked one to override 1, as the last
        // row shows for the read_write property 'mode'.
        HWND box = child_with_text(dialog, "button", "system assigned");
        ASSERT_NE(box, nullptr);
        // BM_SETCHECK changes the state without sending the parent a BN_CLICKED, unlike a real
        // click.
        SendMessageA(box, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      SendMessageA(dialog, WM_COMMAND, row.button, 0);
    };
    // Registered before the event, because the dialog is opened and answered inside call(), which
    // returns only after it has closed.
    kit.expect_modal("dialog", "^Project Properties$", "", answer);
    fun::event_t event;
    EXPECT_TRUE(call("settings", event)) << event.environment["error"];
    EXPECT_EQ(stored(), row.after) << row.button;
    // Cancel still counts as a successful event, so the undo count is what tells the two buttons
    // apart here.
    EXPECT_EQ(host.context().get_undo_count(), undo_before + (row.button == IDOK ? 1 : 0)) << row.button;
  }
  // An answer left over would mean that an expected dialog was never opened.
  EXPECT_TRUE(kit.unused_answers().empty());
}

// A document without a settings record, as a design made elsewhere may be: Cancel makes none and
// records no step; OK makes it, with the values, in one step.
TEST_F(properties_test, without_a_settings_record_cancel_makes_none_and_ok_makes_it) {
  write_template("<property ruid='gain' type='int' default='5'/>");
  ASSERT_EQ(settings(), nullptr);
  // Cancel has to come first: OK creates the record, and it would still be there for a following
  // Cancel.
  for (const INT_PTR button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    const std::int32_t undo_before = host.context().get_undo_count();
    plat::wnd::modal_answer_t answer;
    answer.action = [&](HWND dialog) { SendMessageA(dialog, WM_COMMAND, button, 0); };
    kit.expect_modal("dialog", "^Project Properties$", "", answer);
    fun::event_t event;
    EXPECT_TRUE(call("settings", event)) << event.environment["error"];
    EXPECT_EQ(settings() != nullptr, button == IDOK);
    // The outer parentheses keep the commas inside the braces and template arguments from being
    // read as separators of macro arguments.
    EXPECT_EQ(stored(), (button == IDOK ? std::map<std::string, std::string>{{"gain", "5|0|write|gain"}}
                                        : std::map<std::string, std::string>{}));
    EXPECT_EQ(host.context().get_undo_count(), undo_before + (button == IDOK ? 1 : 0));
  }
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(properties_test, the_advanced_dialog_keeps_its_values_only_through_both_oks) {
  write_template(
      "<property ruid='gain' type='int' default='5'/>"
      "<property ruid='trace' type='int' default='1'><visibility value='advanced'/></property>");
  struct row_t {
    INT_PTR advanced;
    INT_PTR main;
    const char* trace;
  } rows[] = {
      {IDCANCEL, IDOK, "1"},  // the advanced dialog cancelled: its edit is dropped
      {IDOK, IDCANCEL, "1"},  // its OK alone stores nothing
      {IDOK, IDOK, "7"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.advanced) + " " + std::to_string(row.main));
    plat::wnd::modal_answer_t advanced;
    advanced.action = [&](HWND dialog) {
      // 'trace' is the only advanced property in the template, so the first edit control found
      // here is its field.
      HWND edit = child_with_text(dialog, "edit", nullptr);
      ASSERT_NE(edit, nullptr);
      SetWindowTextA(edit, "7");
      SendMessageA(dialog, WM_COMMAND, row.advanced, 0);
    };
    plat::wnd::modal_answer_t main;
    main.action = [&](HWND dialog) {
      HWND launch = child_with_text(dialog, "button", "Advanced...");
      ASSERT_NE(launch, nullptr);
      // Queued from within the main dialog's answer, just before the click that opens the second
      // dialog, so the expectations arise in the order in which the windows appear.
      kit.expect_modal("dialog", "^Advanced properties$", "", advanced);
      // SendMessage is synchronous: the nested dialog is answered and closed within this call, and
      // only then does the main dialog receive its own button.
      SendMessageA(launch, BM_CLICK, 0, 0);
      SendMessageA(dialog, WM_COMMAND, row.main, 0);
    };
    kit.expect_modal("dialog", "^Project Properties$", "", main);
    fun::event_t event;
    EXPECT_TRUE(call("settings", event)) << event.environment["error"];
    // stored() builds a fresh map on each call, so indexing a missing ruid yields an empty string
    // and fails the comparison without touching the document.
    EXPECT_EQ(stored()["trace"], std::string(row.trace) + "|0|write|trace");
    EXPECT_EQ(stored()["gain"], "5|0|write|gain");
  }
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(properties_test, all_hidden_shows_the_blank_text) {
  write_template("<property ruid='a'><visibility value='hidden'/></property>");
  bool blank = false;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    // Only recorded here and checked after the call, so the dialog is closed in either case.
    blank = child_with_text(dialog, "static", "This space intentionally left blank.") != nullptr;
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  };
  kit.expect_modal("dialog", "^Project Properties$", "", answer);
  fun::event_t event;
  EXPECT_TRUE(call("settings", event));
  EXPECT_TRUE(blank);
  // Hidden only means not shown: OK still stores the property, with an empty value as it has no
  // default.
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"a", "|0|write|a"}}));
}

// One property of each kind, compared with the reviewed fixtures/properties_dialog.png.
TEST_F(properties_test, the_dialog_draws_as_kept) {
  write_template(
      "<property ruid='gain' type='int' label='Gain' default='5'><restriction><min value='0'/>"
      "<max value='100'/></restriction></property>"
      "<property ruid='rate' type='frequency' label='Sample rate' default='48000'><mode value='read_write'/>"
      "</property>"
      "<property ruid='mute' type='boolean' label='Mute on start' default='1'/>"
      "<property ruid='clock' type='select' label='Clock source' default='2'><restriction>"
      "<enumeration value='1' name='Internal'/><enumeration value='2' name='Word clock'/></restriction></property>"
      "<property ruid='name' label='System name' default='Hall A'/>"
      "<property ruid='serial' label='Serial number' default='0042'><mode value='read'/></property>"
      "<property ruid='trace' type='boolean' label='Trace'><visibility value='advanced'/></property>");
  const std::string actual = kit.folder() + "/properties_dialog.png";
  bool written = false;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    // RDW_UPDATENOW paints the window and its children before the call returns, so the picture
    // does not depend on when paint messages would have arrived.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
    kit.pump_until_idle();
    written = plat::testkit::snapshot(dialog, actual);
    // Cancel is enough, since the picture has been taken and nothing needs storing.
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  kit.expect_modal("dialog", "^Project Properties$", "", answer);
  fun::event_t event;
  EXPECT_TRUE(call("settings", event)) << event.environment["error"];
  // Stops here if no picture was written, as the comparison would have no file to read.
  ASSERT_TRUE(written);

  // The path is joined from adjacent string literals at compile time, so OX_TEST_SOURCE_DIR has to
  // be defined as a quoted string.
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/properties_dialog.png", 8, 199);
  EXPECT_TRUE(kept.same) << kept.message;
}

}  // namespace
