// The accelerator texts of menu files: the code and display text each gives.
#include "cmd/item.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::uint32_t ctrl = cmd::accel_ctrl;
constexpr std::uint32_t alt = cmd::accel_alt;
constexpr std::uint32_t shift = cmd::accel_shift;

struct case_t {
  const char* text;
  std::uint32_t code;
  const char* display;
};

const case_t cases[] = {
    // modifiers, in display order whatever the order written
    {"ctrl+shift+x", ctrl | shift | 'X', "Ctrl+Shift+X"},
    {"shift+ctrl+x", ctrl | shift | 'X', "Ctrl+Shift+X"},
    {"alt+shift+ctrl+s", ctrl | alt | shift | 'S', "Ctrl+Alt+Shift+S"},
    {"ctrl+shift+s", ctrl | shift | 83, "Ctrl+Shift+S"},
    // named keys are searched before the last character
    {"alt+del", alt | 46, "Alt+Del"},
    {"ctrl+ins", ctrl | 45, "Ctrl+Ins"},
    {"tab", 9, "Tab"},
    {"ctrl+pageup", ctrl | 33, "Ctrl+PageUp"},
    {"pagedown", 34, "PageDown"},
    {"home", 36, "Home"},
    {"ctrl+space", ctrl | 32, "Ctrl+Space"},
    {"enter", 13, "Enter"},
    {"ctrl+shift+;", ctrl | shift | 186, "Ctrl+Shift+;"},
    {"ctrl+=", ctrl | 187, "Ctrl+="},
    {"ctrl+,", ctrl | 188, "Ctrl+,"},
    {"ctrl+-", ctrl | 189, "Ctrl+-"},
    {"ctrl+.", ctrl | 190, "Ctrl+."},
    {"ctrl+/", ctrl | 191, "Ctrl+/"},
    {"ctrl+`", ctrl | 192, "Ctrl+`"},
    {"ctrl+[", ctrl | 219, "Ctrl+["},
    {"ctrl+\\", ctrl | 220, "Ctrl+\\"},
    {"ctrl+]", ctrl | 221, "Ctrl+]"},
    {"ctrl+'", ctrl | 222, "Ctrl+'"},
    // function keys and single characters at the end
    {"ctrl+f5", ctrl | 116, "Ctrl+F5"},
    {"f1", 112, "F1"},
    {"ctrl+f12", ctrl | 123, "Ctrl+F12"},
    {"f10", 121, "F10"},
    {"ctrl+f", ctrl | 'F', "Ctrl+F"},
    {"ctrl+1", ctrl | '1', "Ctrl+1"},
    {"q", 'Q', "Q"},
    // upper-case words are no modifiers
    {"CTRL+S", 'S', "S"},
    // keys without a name before: "ctrl+end" no longer binds Ctrl+D
    {"ctrl+end", ctrl | 35, "Ctrl+End"},
    {"esc", 27, "Esc"},
    {"backspace", 8, "Backspace"},
    {"ctrl+backspace", ctrl | 8, "Ctrl+Backspace"},
    {"alt+left", alt | 37, "Alt+Left"},
    {"shift+up", shift | 38, "Shift+Up"},
    {"ctrl+right", ctrl | 39, "Ctrl+Right"},
    {"down", 40, "Down"},
    {"ctrl+pageup", ctrl | 33, "Ctrl+PageUp"},  // not "up"
};

TEST(accelerator_test, texts_give_their_codes_and_display_texts) {
  for (const case_t& c : cases) {
    std::string text = c.text;
    std::uint32_t code = 1;
    EXPECT_TRUE(cmd::parse_accelerator(text, code)) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(text, c.display) << c.text;
  }
}

TEST(accelerator_test, a_text_that_names_no_key_gives_nothing) {
  for (const char* bad : {"", "ctrl+\x01", "ctrl+\xC3\xA9", "alt+\x7F"}) {
    std::string text = bad;
    std::uint32_t code = 7;
    EXPECT_FALSE(cmd::parse_accelerator(text, code)) << bad;
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(text, "");
  }
}

}  // namespace
