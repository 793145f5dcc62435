// The compiler's progress channel: stage titles and summaries on standard output. For a reading
// program (standard output a pipe or a file) each message goes once inside "<append_text>" tags
// for its progress window and once plain, with the stage's fraction inside "<percent>" tags; a
// terminal gets the plain text alone, unescaped.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "ox/progress_text.h"
#include "ox/stopwatch.h"

namespace ox::pdd {

// Text written to the progress channel, tagged or plain, is escaped as the progress window's reader
// expects.
using ox::progress_text_escape;
using ox::progress_text_unescape;

class progress_reporter_t {
 public:
  // Writes to standard output: tagged unless it is a terminal.
  progress_reporter_t();
  // Writes to the stream, which must outlive the reporter: tagged, or plain alone.
  explicit progress_reporter_t(std::ostream& out, bool tagged = true);

  void text_append(const std::string& text);
  void percent_set(const std::string& text);
  void stage_begin(double fraction, const std::string& text);
  void stage_end(std::uint32_t errors, std::uint32_t warnings, const std::string& text);

  // Text for a person, outside any tag: escaped as the progress window's reader expects when
  // tagged, as it is for a terminal.
  void plain(const std::string& text);

  double percent_get() const { return percent_; }
  bool tagged() const { return tagged_; }

 private:
  std::ostream* out_;
  bool tagged_;
  stopwatch_t stopwatch_;
  std::uint32_t errors_seen_ = 0;
  std::uint32_t warnings_seen_ = 0;
  double percent_ = 0.0;
};

// The one reporter of the compiler process.
extern progress_reporter_t progress;

}  // namespace ox::pdd
