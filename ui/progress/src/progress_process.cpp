/*
 * Connects a child program's output to a progress window and an ordinary stream. Each chunk goes
 * through the tag reader, which applies the tags and returns the plain text to be written. The
 * reader keeps its state between chunks, so one callback serves one run and must be finished after
 * the last chunk.
 */
#include "ox/progress_process.h"

#include "ox/console.h"

namespace ox::proc {

create_process_callback_to_progress_t::create_process_callback_to_progress_t(progress_if_t* progress)
    : create_process_callback_to_progress_t(progress, ox::console) {}

create_process_callback_to_progress_t::create_process_callback_to_progress_t(progress_if_t* progress,
                                                                             std::ostream& plain_output)
    : progress_(progress), reader_(progress), plain_output_(plain_output) {}

create_process_callback_to_progress_t::~create_process_callback_to_progress_t() = default;

void create_process_callback_to_progress_t::on_output(const char* characters, std::size_t length) {
  // Uses the given length, so the characters need no terminating zero.
  const std::string plain = reader_.process(std::string(characters, length));
  if (!plain.empty()) plain_output_ << plain << std::flush;
}

bool create_process_callback_to_progress_t::cancel_requested() {
  // Without a window nothing can ask for cancellation, so the answer is false.
  return progress_ && progress_->is_canceled(true);
}

void create_process_callback_to_progress_t::finish() {
  const std::string rest = reader_.flush();
  if (!rest.empty()) plain_output_ << rest << std::flush;
}

int create_process_with_progress(const std::string& program, const std::string& command_line,
                                 progress_if_t* progress) {
  return create_process_with_progress(program, command_line, progress, ox::console);
}

int create_process_with_progress(const std::string& program, const std::string& command_line,
                                 progress_if_t* progress, std::ostream& plain_output) {
  create_process_callback_to_progress_t callback(progress, plain_output);
  const int exit_code = create_process(program, command_line, &callback);
  // Has to follow the run: output ending in a bare "&" would otherwise lose that character.
  callback.finish();
  return exit_code;
}

}  // namespace ox::proc
