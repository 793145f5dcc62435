// The tool bar: buttons from a button file, shared bitmaps, image lists, the state that command
// windows give the buttons at idle time, and command routing.
#include "shell_fixture.h"

#include "image_files.h"

#include "cmd/manager.h"
#include "win/command_window.h"
#include "win/toolbar.h"

#include "gdi/hdc.h"

#include <filesystem>
#include <fstream>

namespace {

using shell_test::fixture_t;

// Serves both as the parent window of the tool bar and as the command window that answers for its
// buttons. It knows a single command, the id in `known`, and a test can set that only after the
// bar has given its buttons their ids. The fixture holds the object as a plain member, so it must
// not be deleted along with its window.
class handler_t : public win::command_window_t<win::window_t> {
public:
  handler_t() : command_window_t<win::window_t>(false) {}
  const char* get_class_name() const override { return "oxw::toolbar_host"; }
  bool has_command(int id) override { return id == known; }
  void update_command(int id, HMENU, int) override {
    cmd::item_t* item = cmd::get_manager().get_item(id);
    // Both bits are set so that the routing test can see each of them go from clear to set.
    item->enable(true);
    item->check(true);
  }
  void execute_command(int id) override { ran.push_back(id); }
  // While this is zero it matches no button in the routing test, which relies on that for its
  // first, disabled state.
  int known = 0;
  std::vector<int> ran;
};

// Gives each test a visible parent window, an image folder of its own and a button file path. The
// image settings are global to the program, so they are set here and undone afterwards.
class toolbar_test : public fixture_t {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.create(nullptr, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 400, 100, nullptr));
    std::filesystem::create_directories(kit.folder() + "/images");
    // The folder ends in a slash and the search path is `images/`, so a plain `tb_mix.bmp` in a
    // button file leads to the bitmap written below.
    gdi::set_program_folder(kit.folder() + "/");
    gdi::set_image_path_source([] { return std::vector<std::string>{"images/"}; });
    shell_test::write_bitmap(kit.folder() + "/images/tb_mix.bmp", 16, 16, [](int, int) { return 0x00FF00u; });
    buttons = kit.folder() + "/buttons.xml";
  }
  // Destroying the host also destroys the tool bar windows, which are its children. The bitmaps
  // are freed after that, when no window draws with them any more.
  void TearDown() override {
    DestroyWindow(host.hwnd());
    gdi::free_bitmaps();
    gdi::set_image_path_source(nullptr);
    gdi::set_program_folder("");
  }
  win::toolbar_t* make(const std::string& xml, bool large, bool image_list, const std::string& images = "") {
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the tool bar gets its path.
    std::ofstream(buttons) << xml;
    auto* toolbar = new win::toolbar_t(buttons, large, image_list);
    // Image lists have to be named before `create`, because the buttons are made against them.
    if (!images.empty()) toolbar->set_image_lists(images, "", "");
    toolbar->create(host.hwnd(), "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 400, 30, nullptr);
    return toolbar;
  }
  // Asks the inner tool bar control, not the window around it. The structure starts zeroed, so a
  // failed request yields an empty button.
  static TBBUTTON button(win::toolbar_t* t, int index) {
    TBBUTTON b{};
    SendMessageA(t->control(), TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b));
    return b;
  }
  // TB_GETSTATE wants a command id where TB_GETBUTTON wants a position, hence the detour through
  // `button`.
  static int state(win::toolbar_t* t, int index) {
    return static_cast<int>(SendMessageA(t->control(), TB_GETSTATE, static_cast<WPARAM>(button(t, index).idCommand), 0));
  }

  handler_t host;
  std::string buttons;
};

TEST_F(toolbar_test, buttons_separators_and_shared_bitmaps) {
  win::toolbar_t* t = make(
      "<buttons>"
      "<button text='Redo' function='@KIV:redo' bitmap='STD_REDOW'/>"
      "<button/>"
      "<button text='Mix' function='@KIV:mix' bitmap='tb_mix.bmp'/>"
      "<button text='Mix again' function='@KIV:mix2' bitmap='tb_mix.bmp' show_text='true'/>"
      "<button text='No function' bitmap='STD_CUT'/>"
      "</buttons>",
      false, false);
  // The separator and the incomplete entry count too: five elements make five buttons.
  ASSERT_EQ(SendMessageA(t->control(), TB_BUTTONCOUNT, 0, 0), 5);
  // 4 is the value of STD_REDOW in the common controls' standard bitmap, so a standard name turns
  // straight into its index.
  EXPECT_EQ(t->bitmap_indexes().at("STD_REDOW"), 4);
  EXPECT_EQ(button(t, 0).iBitmap, 4);
  EXPECT_EQ(button(t, 1).fsStyle & BTNS_SEP, BTNS_SEP);
  EXPECT_EQ(button(t, 4).fsStyle & BTNS_SEP, BTNS_SEP);  // a required attribute is missing
  // The standard images run from STD_CUT at 0 to STD_PRINT at 14, so an image loaded from a file
  // can start at 15 at the earliest.
  EXPECT_GE(button(t, 2).iBitmap, 15);
  EXPECT_EQ(button(t, 2).iBitmap, button(t, 3).iBitmap);  // one image for both
  EXPECT_EQ(t->bitmap_indexes().at("tb_mix.bmp"), button(t, 2).iBitmap);
  EXPECT_EQ(button(t, 2).fsStyle & BTNS_SHOWTEXT, 0);
  EXPECT_EQ(button(t, 3).fsStyle & BTNS_SHOWTEXT, BTNS_SHOWTEXT);

  const TBBUTTON redo = button(t, 0);
  cmd::item_t* item = cmd::get_manager().get_item(redo.idCommand);
  ASSERT_NE(item, nullptr);
  // The button carries a pointer to the manager's own item, not to a second one with equal
  // contents.
  EXPECT_EQ(reinterpret_cast<cmd::item_t*>(redo.dwData), item);
  EXPECT_EQ(item->text, "Redo");
  EXPECT_EQ(item->function, "@KIV:redo");
  EXPECT_EQ(item->get_arg("bitmap", ""), "STD_REDOW");
  // Sharing an image does not merge the commands; each button keeps its own id.
  EXPECT_NE(button(t, 2).idCommand, button(t, 3).idCommand);
}

TEST_F(toolbar_test, buttons_follow_the_command_window_that_knows_them) {
  win::toolbar_t* t = make(
      "<buttons><button text='Redo' function='@KIV:redo' bitmap='STD_REDOW'/>"
      "<button text='Cut' function='@KIV:cut' bitmap='STD_CUT'/></buttons>",
      false, false);
  win::run_idle_actions();
  EXPECT_EQ(state(t, 0) & (TBSTATE_ENABLED | TBSTATE_CHECKED), 0);  // nobody knows them
  EXPECT_EQ(state(t, 1) & TBSTATE_ENABLED, 0);
  // Only the second button becomes known, so the first shows that one command's update leaves its
  // neighbour alone.
  host.known = button(t, 1).idCommand;
  win::run_idle_actions();
  EXPECT_EQ(state(t, 1) & (TBSTATE_ENABLED | TBSTATE_CHECKED), TBSTATE_ENABLED | TBSTATE_CHECKED);
  EXPECT_EQ(state(t, 0) & TBSTATE_ENABLED, 0);

  // Sent to the tool bar's outer window, where the control's own notifications arrive; the host
  // has to receive the id from there.
  SendMessageA(t->hwnd(), WM_COMMAND, static_cast<WPARAM>(button(t, 1).idCommand), 0);
  EXPECT_EQ(host.ran, std::vector<int>{button(t, 1).idCommand});
  SendMessageA(t->hwnd(), WM_COMMAND, static_cast<WPARAM>(button(t, 0).idCommand), 0);
  // The id nobody knows is dropped, so the count stays at one.
  EXPECT_EQ(host.ran.size(), 1u);

  MINMAXINFO info{};
  SendMessageA(t->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  RECT last{};
  SendMessageA(t->control(), TB_GETRECT, static_cast<WPARAM>(button(t, 1).idCommand), reinterpret_cast<LPARAM>(&last));
  EXPECT_GT(last.bottom, 0);
  // Minimum and maximum are both the bottom edge of the last button, which fixes the height of the
  // bar to its buttons.
  EXPECT_EQ(info.ptMinTrackSize.y, last.bottom);
  EXPECT_EQ(info.ptMaxTrackSize.y, last.bottom);
}

TEST_F(toolbar_test, with_image_lists_the_bitmap_is_an_index_and_large_buttons_take_24_pixels) {
  // 72 by 24 pixels cut into squares of 24 gives the three images counted below.
  shell_test::write_bitmap(kit.folder() + "/images/tb_strip.bmp", 72, 24, [](int x, int) { return x * 3u; });
  win::toolbar_t* t = make(
      "<buttons><button text='A' function='@KIV:a' bitmap='2'/>"
      "<button text='B' function='@KIV:b' bitmap='two'/></buttons>",
      true, true, "tb_strip.bmp");
  // With image lists the attribute is already an index, so no bitmap is loaded by name and the map
  // stays empty.
  EXPECT_TRUE(t->bitmap_indexes().empty());
  EXPECT_EQ(button(t, 0).iBitmap, 2);
  // `two` is not a number and falls back to image 0.
  EXPECT_EQ(button(t, 1).iBitmap, 0);
  auto list = reinterpret_cast<HIMAGELIST>(SendMessageA(t->control(), TB_GETIMAGELIST, 0, 0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 24);
  EXPECT_EQ(cy, 24);
}

TEST_F(toolbar_test, a_broken_button_file_keeps_the_buttons_made_before) {
  win::toolbar_t* t = make("<buttons><button text='A' function='@KIV:a' bitmap='STD_CUT'/></buttons>", false, false);
  // Opening the stream empties the old file, and the new text ends inside a tag, so the parse must
  // fail.
  std::ofstream(buttons) << "<buttons><button";
  const std::string out = console_of([&] { t->handle_string(buttons); });
  EXPECT_NE(out.find("toolbar error : "), std::string::npos) << out;
  // The one button from the first, valid file is still there, so a failed read must not clear the
  // bar beforehand.
  EXPECT_EQ(SendMessageA(t->control(), TB_BUTTONCOUNT, 0, 0), 1);
}

}  // namespace
