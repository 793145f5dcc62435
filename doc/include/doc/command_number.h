// "auto_number" renumbers the labels of the selected items: it learns the steps between the first
// labels in page order (top, then bottom) and continues the sequence over all of them. "set_caret"
// moves the viewer's caret to the point of its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "doc/tool.h"

namespace doc {

// A label split into its text pieces and its runs of decimal digits; there are as many pieces as
// numbers, or one more. Numbers are 64-bit and saturate, on reading and in arithmetic.
struct auto_number_label_t {
  std::vector<std::string> texts;
  std::vector<std::int64_t> numbers;

  static auto_number_label_t parse(const std::string& text);
  std::string print() const;
  // Same text pieces and as many numbers.
  bool alike(const auto_number_label_t& other) const;
};

// Saturating 64-bit addition and subtraction.
std::int64_t saturated_add(std::int64_t a, std::int64_t b);
std::int64_t saturated_sub(std::int64_t a, std::int64_t b);

// The order in which auto_number visits graphics: by the top of the bounds, then by the bottom.
bool autonumber_less(const graphic_t* a, const graphic_t* b);

class command_autonumber_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_caret_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
