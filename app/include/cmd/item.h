// Command items: what every menu entry, key and button shows and runs, and the accelerator texts
// of configuration files ("ctrl+shift+s") with the key codes they stand for.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace cmd {

using args_t = std::map<std::string, std::string>;

// The text shown, the function reference run when the item is chosen and the item's arguments
// (for items from XML every attribute of the element, "text" and "function" among them).
class item_t {
public:
  item_t(const std::string& text, const std::string& function, const args_t& args);
  virtual ~item_t();                                  // slot 0
  virtual void enable(bool enabled);                  // 1: nothing here
  virtual void check(bool checked);                   // 2: nothing here
  virtual void set_text(const std::string& text);     // 3: replaces the text
  virtual bool is_checked() const;                    // 4: false
  virtual bool is_enabled() const;                    // 5: false

  // The argument, or the default when there is none.
  std::string get_arg(const std::string& name, const std::string& default_value) const;

  std::string text;
  std::string function;
  args_t args;
};

// Accelerator code: the virtual key in the low 16 bits and one bit per modifier; 0 is none.
inline constexpr std::uint32_t accel_shift = 1u << 29;
inline constexpr std::uint32_t accel_alt = 1u << 30;
inline constexpr std::uint32_t accel_ctrl = 1u << 31;

// Reads an accelerator text made of the lower-case words "ctrl", "alt" and "shift" anywhere in it
// and a key: a key name ("del", "pageup", "f5", ";" ...) or else one letter or digit at the end.
// On success the text becomes the display form ("Ctrl+Shift+S") and the result is true; a text
// that names no key gives code 0, an empty text and false.
bool parse_accelerator(std::string& text, std::uint32_t& code);

}  // namespace cmd
