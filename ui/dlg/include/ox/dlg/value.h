// The value of a list entry: a bool, an integer, a double or a text, with conversions.
#pragma once

#include <string>

namespace ox::dlg {

class value_t {
public:
  enum tag_t : int { tag_bool = 0, tag_int = 1, tag_double = 2, tag_text = 3 };

  value_t() : value_t(0) {}
  explicit value_t(bool b) : tag_(tag_bool) { payload_.b = b; }
  explicit value_t(int i) : tag_(tag_int) { payload_.i = i; }
  explicit value_t(double d) : tag_(tag_double) { payload_.d = d; }
  explicit value_t(std::string text) : text_(std::move(text)), tag_(tag_text) {}
  explicit value_t(const char* text) : value_t(std::string(text ? text : "")) {}

  // Doubles truncate toward zero; texts read a leading decimal number, 0 when there is none.
  int as_int() const;
  double as_double() const;
  // "true"/"false", decimal, six significant digits, or the text itself.
  std::string as_text() const;
  int tag() const { return tag_; }

private:
  union {
    bool b;
    int i;
    double d;
  } payload_{};
  std::string text_;
  int tag_;
};

struct list_entry_t {
  std::string label;
  value_t value;
};

}  // namespace ox::dlg
