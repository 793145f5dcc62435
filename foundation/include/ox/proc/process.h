// Child processes: the hidden runner with piped standard output, programs in a console, shell
// operations, exit-code texts and command-line quoting.
#pragma once

#include "plat/types.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ox {

// A heap array of characters with its size: the writable copy of a command line.
class char_array_t {
public:
  explicit char_array_t(std::size_t size) : data_(new char[size]()), size_(size) {}
  char* get() const { return data_.get(); }
  std::size_t size() const { return size_; }

private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

}  // namespace ox

namespace ox::proc {

// Receives the child's output and may cancel it. The progress window plugs in here with its own
// subclass; these defaults ignore the output and never cancel.
class create_process_callback_t {
public:
  // One chunk of standard output; characters[length] is a NUL beyond the counted bytes.
  virtual void on_output(const char* characters, std::size_t length);
  virtual bool cancel_requested();

protected:
  ~create_process_callback_t() = default;
};

// Runs the program hidden and returns its exit code, or -1 when it was not started (also when
// the pipe for its output could not be made). With a callback, the child's standard output is
// delivered in chunks of at most 512 bytes until the child ended and the pipe is drained; a
// callback that asks to cancel ends the child with exit code -2. An exit code that cannot be read
// raises exception_t, as does an unexpected wait result.
int create_process(const std::string& program, const std::string& command_line,
                   create_process_callback_t* callback = nullptr);

// Starts the program in a console of its own; 0 when started, -1 when not. With wait set, waits
// for it to end.
int run_in_console(const std::string& program, const std::string& command_line, bool wait);

// true for 0, false for 100; throws ox::exception_t with the code's text for every other code.
bool check_exit_code(int exit_code);

// Asks the shell to perform the operation on the file; throws ox::exception_t with the shell's
// text on failure.
void shell_execute(const std::string& operation, const std::string& file, const std::string& parameters);

// The argument in double quotes, followed by one blank, escaped so that a command-line split
// gives it back unchanged: quotes inside it and backslashes before a quote (or before the
// closing quote) are escaped.
std::string quote_argument(const std::string& argument);

}  // namespace ox::proc
