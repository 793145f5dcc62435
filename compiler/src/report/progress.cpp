/*
 * Reports compile stages as text, and also as tagged records when another program is reading.
 * Beginning a stage prints its title, restarts the stopwatch and stores the fraction; ending it
 * prints a summary with the new errors and warnings and the time taken. In tagged mode each text
 * goes out twice, once inside a tag and once as escaped plain output.
 */
#include "ox/pdd/progress.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

namespace ox::pdd {

progress_reporter_t progress;

// Standard output that is not a terminal, such as a pipe or a file, switches tagging on.
progress_reporter_t::progress_reporter_t() : out_(&std::cout), tagged_(::isatty(STDOUT_FILENO) == 0) {}

progress_reporter_t::progress_reporter_t(std::ostream& out, bool tagged) : out_(&out), tagged_(tagged) {}

void progress_reporter_t::plain(const std::string& text) {
  *out_ << (tagged_ ? progress_text_escape(text) : text);
  out_->flush();
}

void progress_reporter_t::text_append(const std::string& text) {
  if (tagged_) *out_ << "<append_text>" << progress_text_escape(text) << "</append_text>";
  plain(text);
}

void progress_reporter_t::percent_set(const std::string& text) {
  if (!tagged_) return;  // a person reads the plain title and summary
  // A stream of its own keeps the default double format whatever the output stream's flags.
  std::ostringstream percent;
  percent << percent_;
  *out_ << "<append_text>" << progress_text_escape(text) << "</append_text>"
        << "<percent>" << percent.str() << "</percent>";
  out_->flush();
}

void progress_reporter_t::stage_begin(double fraction, const std::string& text) {
  plain(text);
  stopwatch_.restart();
  // Has to be set before percent_set, which prints the stored value; stage_end sends the same
  // fraction again.
  percent_ = fraction;
  percent_set(text);
}

void progress_reporter_t::stage_end(std::uint32_t errors, std::uint32_t warnings, const std::string& text) {
  // The caller passes running totals: with 3 errors seen before and 5 now, this stage reports 2.
  const std::uint32_t new_errors = errors - errors_seen_;
  const std::uint32_t new_warnings = warnings - warnings_seen_;
  errors_seen_ = errors;
  warnings_seen_ = warnings;

  std::string summary = " " + text;
  if (new_errors != 0) summary += ", " + std::to_string(new_errors) + " error(s)";
  if (new_warnings != 0) summary += ", " + std::to_string(new_warnings) + " warning(s)";

  percent_set(summary + "\n");
  const auto elapsed = static_cast<std::uint64_t>(stopwatch_.elapsed_ms());
  plain(summary + " (" + std::to_string(elapsed) + "ms)\n");
}

}  // namespace ox::pdd
