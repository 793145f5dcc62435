// Layers of a viewer and the layer editor that shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "doc/layers.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/testkit.h"
#include "win/factory.h"
#include "win/idle.h"

namespace {

class counting_manager_t : public doc::layer_manager_t {
public:
  void layers_changed() override { ++rebuilds; }
  int rebuilds = 0;
};

// Constructing a watcher is enough to sign it up: the tests make one and it is told.
class recording_watcher_t : public doc::layer_watcher_t {
public:
  void on_layers_changed(doc::layer_manager_t* m) override { log.push_back(m ? "changed" : "null"); }
  void on_manager_destroyed(doc::layer_manager_t*) override { log.push_back("destroyed"); }
  std::vector<std::string> log;
};

TEST(layer_manager, set_layer_visibility_rebuilds_only_on_change_and_tells_watchers_of_new_layers) {
  counting_manager_t m;
  recording_watcher_t w;
  // The counts run on from row to row, so the rows depend on their order. Mode 1 shows a layer, 2
  // hides it and 3 toggles it; the result is the state after the call.
  const struct {
    const char* name;
    int mode;
    bool visible;
    int rebuilds;   // in all, afterwards
    std::size_t told;  // watcher calls in all, afterwards
  } steps[] = {
      {"a", 0, true, 0, 1},   // a query of a new name adds it, visible, without rebuilding
      {"a", 0, true, 0, 1},   // asking again tells nobody
      {"a", 2, false, 1, 2},  // hiding rebuilds
      {"a", 2, false, 1, 2},  // hiding again changes nothing
      {"a", 3, true, 2, 3},   // toggling
      {"a", 7, true, 2, 3},   // unknown modes only ask
      {"b", 2, false, 3, 4},  // a new layer hidden at once: one rebuild, one notice
      {"b", 1, true, 4, 5},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(m.set_layer_visibility(s.name, s.mode), s.visible) << s.name << " " << s.mode;
    EXPECT_EQ(m.rebuilds, s.rebuilds) << s.name << " " << s.mode;
    EXPECT_EQ(w.log.size(), s.told) << s.name << " " << s.mode;
  }
}

TEST(layer_manager, an_object_is_visible_while_any_of_its_layers_is) {
  counting_manager_t m;
  EXPECT_TRUE(m.is_any_layer_visible(""));        // objects without layers always show
  EXPECT_EQ(m.get_layer_name(0), "");
  EXPECT_TRUE(m.is_any_layer_visible("wiring"));  // named: known and visible
  EXPECT_EQ(m.get_layer_name(0), "wiring");
  EXPECT_FALSE(m.is_any_layer_visible(" \t "));   // blanks name no layer
  m.set_layer_visibility("wiring", 2);
  EXPECT_FALSE(m.is_any_layer_visible("wiring"));
  EXPECT_TRUE(m.is_any_layer_visible("wiring  labels"));  // labels is new, hence visible
  m.set_layer_visibility("labels", 2);
  EXPECT_FALSE(m.is_any_layer_visible("\twiring labels\n"));
  // Called for its effect on the list, not for its answer: the later names must be added too,
  // although Zeta alone already settles the result.
  m.is_any_layer_visible("Zeta alpha Beta");
  doc::layer_list_t list;
  // This entry must be gone afterwards, as get_layer_names replaces what the list held.
  list.push_back({"stale", true});
  m.get_layer_names(list);
  EXPECT_EQ(list, (doc::layer_list_t{{"Beta", true},
                                     {"Zeta", true},
                                     {"alpha", true},
                                     {"labels", false},
                                     {"wiring", false}}));  // byte order: capitals first
  EXPECT_EQ(m.get_layer_name(0), "Beta");
  // Five layers make 0 to 4 the valid indexes; outside them the name is empty.
  EXPECT_EQ(m.get_layer_name(5), "");
  EXPECT_EQ(m.get_layer_name(-1), "");
}

// A watcher that deletes another one when a manager dies.
class remover_t : public doc::layer_watcher_t {
public:
  void on_layers_changed(doc::layer_manager_t*) override {}
  void on_manager_destroyed(doc::layer_manager_t*) override {
    delete target;
    target = nullptr;
  }
  recording_watcher_t* target = nullptr;
};

TEST(layer_manager, a_dying_manager_tells_each_live_watcher_once) {
  recording_watcher_t first;
  remover_t remover;  // told before the watcher it deletes
  // The target is last in line, so it is deleted while the manager is still going through its
  // watchers. The manager must then skip it, since a call to it would touch freed memory.
  remover.target = new recording_watcher_t;
  {
    counting_manager_t m;
  }
  EXPECT_EQ(remover.target, nullptr);
  EXPECT_EQ(first.log, (std::vector<std::string>{"destroyed"}));
}

class layer_editor_test : public ::testing::Test {
protected:
  layer_editor_test() {
    win::register_messages();
    win::register_control_classes();
    parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 600, nullptr,
                             nullptr, nullptr, nullptr);
    win::window_spec_t request;
    request.parent = parent;
    request.width = 200;
    request.height = 500;
    editor_hwnd = win::create_window_from_xml("win::layer_editor_t", request);
    // The factory is asked by a class name in text, so the cast checks that the expected type came
    // back; a null stops the test before a method uses it.
    editor = dynamic_cast<doc::layer_editor_t*>(win::find_window_by_handle(editor_hwnd));
    if (!editor) throw std::runtime_error("no layer editor");
    ShowWindow(editor_hwnd, SW_SHOW);
  }
  ~layer_editor_test() override {
    // Destroying a parent window also destroys its children, so the editor and its boxes go with
    // the host.
    DestroyWindow(parent);
    win::delete_condemned();
  }
  void paint() {
    UpdateWindow(editor_hwnd);
    kit.pump_until_idle();
  }
  // IsWindowVisible is false when a parent is hidden, so this relies on the host and the editor
  // both being shown. The texts come back in box order.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (win::subclass_t* b : editor->buttons())
      if (IsWindowVisible(b->hwnd())) out.push_back(b->get_text());
    return out;
  }
  bool checked(int i) { return SendMessageA(editor->buttons()[i]->hwnd(), BM_GETCHECK, 0, 0) == 1; }

  // As a member it is set up before the constructor body makes windows, and it still lives when
  // the destructor body closes them.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND parent = nullptr;
  HWND editor_hwnd = nullptr;
  doc::layer_editor_t* editor = nullptr;
};

TEST_F(layer_editor_test, is_made_by_the_factory_with_sixteen_hidden_check_boxes_laid_out_in_a_column) {
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(GetWindowLongA(editor_hwnd, GWL_STYLE) & 0x46000000, 0x46000000);
  ASSERT_EQ(editor->buttons().size(), 16u);
  paint();
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(editor->dirty());

  LOGFONTA font{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // lfHeight can be negative, hence the absolute value. For -11, a is 13 and b is 6: boxes are 19
  // high and start 25 apart, so the tops run 13, 38, 63 and the gap between two boxes is b.
  const int a = std::abs(static_cast<int>(font.lfHeight)) + 2, b = a / 2;
  const DWORD style = static_cast<DWORD>(GetWindowLongA(editor->buttons()[0]->hwnd(), GWL_STYLE));
  EXPECT_EQ(style & 0x0FFF, BS_CHECKBOX | BS_LEFTTEXT | BS_RIGHT);
  for (int i : {0, 1, 15}) {
    RECT r{};
    GetWindowRect(editor->buttons()[i]->hwnd(), &r);
    MapWindowPoints(nullptr, editor_hwnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, b) << i;
    EXPECT_EQ(r.right, 200 - b) << i;
    EXPECT_EQ(r.top, a + i * (a + 2 * b)) << i;
    EXPECT_EQ(r.bottom - r.top, a + b) << i;
  }
}

TEST_F(layer_editor_test, shows_the_first_sixteen_layers_and_a_click_toggles_one_in_the_focused_viewer) {
  auto* m = new counting_manager_t;
  // Two digits make byte order the same as number order; without the zero, layer10 would come
  // before layer2. Twenty names exceed the sixteen boxes, so the last four stay out.
  for (int i = 0; i < 20; ++i) m->is_any_layer_visible("layer" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  m->set_layer_visibility("layer03", 2);
  m->notify_watchers();  // the viewer got the focus
  paint();
  const std::vector<std::string> names = shown();
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names.front(), "layer00");
  EXPECT_EQ(names.back(), "layer15");
  EXPECT_FALSE(checked(3));
  EXPECT_TRUE(checked(4));

  HWND box = editor->buttons()[4]->hwnd();
  // The editor has to know the box by the handle in the last argument, as the control id is 0
  // here. A BS_CHECKBOX does not switch its own mark, so the click changes the layer and the mark
  // waits for a paint.
  SendMessageA(editor_hwnd, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(box));
  EXPECT_FALSE(m->set_layer_visibility("layer04", 0));
  // One rebuild came from hiding layer03 and one from the click; the query just above adds none.
  EXPECT_EQ(m->rebuilds, 2);
  EXPECT_TRUE(checked(4));  // the mark follows on the next paint
  paint();
  EXPECT_FALSE(checked(4));

  delete m;  // the viewer closes
  EXPECT_EQ(editor->manager(), nullptr);
  paint();
  EXPECT_TRUE(shown().empty());
  // a click without a manager does nothing
  SendMessageA(editor_hwnd, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

}  // namespace
