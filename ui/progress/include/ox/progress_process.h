// Running a child program whose tagged output drives a progress window.
#pragma once

#include "ox/proc/process.h"
#include "ox/progress.h"

#include <ostream>

namespace ox::proc {

// Applies the progress tags of each chunk to the window, writes the rest of the output to the
// given stream (the console by default) and cancels the child once Cancel was pressed.
class create_process_callback_to_progress_t : public create_process_callback_t {
public:
  explicit create_process_callback_to_progress_t(progress_if_t* progress);
  create_process_callback_to_progress_t(progress_if_t* progress, std::ostream& plain_output);
  ~create_process_callback_to_progress_t();

  void on_output(const char* characters, std::size_t length) override;
  bool cancel_requested() override;
  // Writes out what was held back as the possible start of a tag, once the output has ended.
  void finish();

private:
  progress_if_t* progress_;
  progress_tag_reader_t reader_;
  std::ostream& plain_output_;
};

// Runs the program with its output shown in the progress window; returns the exit code as
// create_process does.
int create_process_with_progress(const std::string& program, const std::string& command_line,
                                 progress_if_t* progress);
int create_process_with_progress(const std::string& program, const std::string& command_line,
                                 progress_if_t* progress, std::ostream& plain_output);

}  // namespace ox::proc
