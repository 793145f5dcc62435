// Every window title that any client of an X server sets while the recorder lives, from the
// server's record (`x11_record.h`): a window shown for a moment and gone before anyone could look
// at it still told the server its title. A look (`seen`) covers everything the server had done
// when it was asked, so a test can rule out a window by a state instead of by catching it on the
// screen.
#pragma once

#include "x11_record.h"

#include <optional>
#include <string>
#include <vector>

namespace e2e {

class x11_titles_t {
 public:
  explicit x11_titles_t(const std::string& display) : record_(display) {}

  bool recording() const { return record_.recording(); }

  // Whether some client set a title (any property) holding the text before this call; false too
  // when the record did not catch up within the time.
  bool seen(const std::string& text, int seconds = 60) {
    const std::optional<std::vector<x11_recorded_t>> all = record_.until_now(seconds);
    if (!all) return false;
    for (const x11_recorded_t& r : *all)
      if (r.kind == x11_recorded_t::kind_t::property && r.text.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  x11_record_t record_;
};

}  // namespace e2e
