// The compiler's progress channel: stage titles and summaries on standard output, each message
// once inside "<append_text>" tags for a reading progress window and once plain for a person,
// with the stage's fraction inside "<percent>" tags.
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
  // Writes to standard output.
  progress_reporter_t();
  // Writes to the stream, which must outlive the reporter.
  explicit progress_reporter_t(std::ostream& out);

  void text_append(const std::string& text);
  void percent_set(const std::string& text);
  void stage_begin(double fraction, const std::string& text);
  void stage_end(std::uint32_t errors, std::uint32_t warnings, const std::string& text);

  double percent_get() const { return percent_; }

 private:
  std::ostream* out_;
  stopwatch_t stopwatch_;
  std::uint32_t errors_seen_ = 0;
  std::uint32_t warnings_seen_ = 0;
  double percent_ = 0.0;
};

// The one reporter of the compiler process.
extern progress_reporter_t progress;

}  // namespace ox::pdd
