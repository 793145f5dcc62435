// Text typed beyond ASCII, headless: what a presenter says a key types becomes one WM_CHAR per
// character (UTF-8 packed into wParam), Ctrl keeps its control characters, and the edit control
// inserts, moves over and deletes whole characters.
#include "wnd_fixture.h"

#include "plat/controls.h"
#include "plat/x11_presenter.h"

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

using wnd_test::handlers;

class typed_text_test : public wnd_test::window_test {
protected:
  void type(int vk, const std::string& text) {
    plat::wnd::input_key(vk, true, text);
    plat::wnd::input_key(vk, false);
    kit.pump_until_idle();
  }
};

TEST_F(typed_text_test, a_key_s_text_arrives_one_character_per_wm_char) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  SetFocus(frame);
  std::vector<std::string> chars;
  handlers()[frame] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CHAR) chars.push_back(plat::wnd::char_text(w));
    return std::nullopt;
  };
  type('E', "é");            // a key of the keyboard map
  type(VK_PACKET, "ø€𝄞");    // a composed run, up to four bytes a character
  type('A', "");             // nothing known: the key's own character
  kit.key_down(VK_CONTROL);  // Ctrl with a key types the control character, whatever the text
  type('S', "s");
  kit.key_up(VK_CONTROL);
  kit.pump_until_idle();
  EXPECT_EQ(chars, (std::vector<std::string>{"é", "ø", "€", "𝄞", "a", "\x13"}));
  EXPECT_EQ(plat::wnd::char_param("a"), static_cast<WPARAM>('a'));
  EXPECT_EQ(plat::wnd::char_param("é"), static_cast<WPARAM>(0xA9C3));
}

TEST_F(typed_text_test, the_edit_control_handles_whole_characters) {
  plat::controls::register_classes();
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 24, frame, nullptr,
                              nullptr, nullptr);
  SetFocus(edit);
  type('E', "é");
  type('S', "ß");
  type(VK_PACKET, "€");
  auto text = [&] {
    char buffer[64] = {};
    GetWindowTextA(edit, buffer, sizeof buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(text(), "éß€");
  kit.press(VK_LEFT);  // before "€"
  kit.press(VK_BACK);  // "ß" goes whole
  kit.pump_until_idle();
  EXPECT_EQ(text(), "é€");
  kit.press(VK_HOME);
  kit.press(VK_DELETE);
  kit.pump_until_idle();
  EXPECT_EQ(text(), "€");
  DWORD from = 0, to = 0;
  kit.key_down(VK_SHIFT);
  kit.press(VK_RIGHT);
  kit.key_up(VK_SHIFT);
  kit.pump_until_idle();
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(to - from, 3u) << "a selection holds whole characters";
  // A limit cuts before a character, never inside it.
  SetWindowTextA(edit, "");
  SendMessageA(edit, EM_LIMITTEXT, 3, 0);
  SendMessageA(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("aéé"));
  EXPECT_EQ(text(), "aé");
}

TEST(x11_keys, key_symbols_type_their_characters) {
  struct {
    unsigned long sym;
    const char* text;
  } cases[] = {{XK_a, "a"},         {XK_eacute, "é"},  {XK_ssharp, "ß"}, {XK_EuroSign, "€"},
               {XK_Cyrillic_ya, "я"}, {0x100263A, "☺"}, {XK_F1, ""},      {XK_dead_acute, ""}};
  for (const auto& c : cases) EXPECT_EQ(plat::x11::keysym_text(c.sym), c.text) << c.sym;
}

}  // namespace
