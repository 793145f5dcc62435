// Command items and the accelerator texts of configuration files.
#include "cmd/item.h"

#include <cctype>
#include <iterator>

namespace cmd {

item_t::item_t(const std::string& text_, const std::string& function_, const args_t& args_)
    : text(text_), function(function_), args(args_) {}

item_t::~item_t() = default;

void item_t::enable(bool) {}
void item_t::check(bool) {}
void item_t::set_text(const std::string& text_) { text = text_; }
bool item_t::is_checked() const { return false; }
bool item_t::is_enabled() const { return false; }

std::string item_t::get_arg(const std::string& name, const std::string& default_value) const {
  auto it = args.find(name);
  return it == args.end() ? default_value : it->second;
}

namespace {

struct key_name_t {
  const char* searched;
  std::uint16_t code;
  const char* display;
};

// Searched in this order; the first found anywhere in the text is the key.
constexpr key_name_t key_names[] = {
    {"del", 46, "Del"},
    {"ins", 45, "Ins"},
    {"tab", 9, "Tab"},
    {"pageup", 33, "PageUp"},
    {"pagedown", 34, "PageDown"},
    {"home", 36, "Home"},
    {"backspace", 8, "Backspace"},  // before "space", which it contains
    {"space", 32, "Space"},
    {"enter", 13, "Enter"},
    {";", 186, ";"},
    {"=", 187, "="},
    {",", 188, ","},
    {"-", 189, "-"},
    {".", 190, "."},
    {"/", 191, "/"},
    {"`", 192, "`"},
    {"[", 219, "["},
    {"\\", 220, "\\"},
    {"]", 221, "]"},
    {"'", 222, "'"},
    // After all the others, so that no text that named a key before names another now.
    {"end", 35, "End"},
    {"esc", 27, "Esc"},
    {"left", 37, "Left"},
    {"up", 38, "Up"},
    {"right", 39, "Right"},
    {"down", 40, "Down"},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The key at the end of a text that names none: "f1" to "f9", "f10" and up, or one character.
std::uint32_t trailing_key(const std::string& text, std::string& display) {
  const std::size_t n = text.size();
  if (n >= 2 && text[n - 2] == 'f' && text[n - 1] >= '1' && text[n - 1] <= '9') {
    display += 'F';
    display += text[n - 1];
    return 111u + static_cast<std::uint32_t>(text[n - 1] - '0');
  }
  if (n >= 3 && text[n - 3] == 'f' && is_digit(text[n - 2]) && is_digit(text[n - 1])) {
    display += 'F';
    display += text.substr(n - 2);
    return 111u + 10u * static_cast<std::uint32_t>(text[n - 2] - '0') + static_cast<std::uint32_t>(text[n - 1] - '0');
  }
  if (n == 0) return 0;
  const auto last = static_cast<unsigned char>(text[n - 1]);
  if (last < 0x20 || last > 0x7E) return 0;  // no virtual key is a control or non-ASCII byte
  const char upper = static_cast<char>(std::toupper(last));
  display += upper;
  return static_cast<unsigned char>(upper);
}

}  // namespace

bool parse_accelerator(std::string& text, std::uint32_t& code) {
  std::uint32_t modifiers = 0;
  std::string display;
  if (text.find("ctrl") != std::string::npos) {
    modifiers |= accel_ctrl;
    display += "Ctrl+";
  }
  if (text.find("alt") != std::string::npos) {
    modifiers |= accel_alt;
    display += "Alt+";
  }
  if (text.find("shift") != std::string::npos) {
    modifiers |= accel_shift;
    display += "Shift+";
  }

  std::uint32_t key = 0;
  const key_name_t* named = std::end(key_names);
  for (const key_name_t* k = std::begin(key_names); k != std::end(key_names); ++k) {
    if (text.find(k->searched) != std::string::npos) {
      named = k;
      break;
    }
  }
  if (named != std::end(key_names)) {
    key = named->code;
    display += named->display;
  } else {
    key = trailing_key(text, display);
  }

  if (key == 0) {
    code = 0;
    text.clear();
    return false;
  }
  code = key | modifiers;
  text = display;
  return true;
}

}  // namespace cmd
