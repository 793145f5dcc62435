// The console: the one diagnostic stream of the program. Text goes to standard output when the
// process has one, else to the debugger output, in pieces of at most 80 characters. Threads may
// write to it at once: each piece of text written goes in whole, between others' pieces.
#pragma once

#include <iostream>
#include <mutex>
#include <streambuf>

namespace ox {

class console_streambuf_t : public std::streambuf {
public:
  static constexpr int area_size = 80;

  // fd is the output to use when it is open; standard output by default. Tests pass a pipe, or
  // -1 for a process without standard output.
  explicit console_streambuf_t(int fd = 1);
  ~console_streambuf_t() override;

protected:
  // No put area: every write comes here, under the lock, so the text of threads writing at once
  // is neither lost nor written twice.
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

private:
  void append_locked(const char* text, std::size_t count);
  void send_locked();
  void send(const char* text, std::size_t count);

  int fd_;
  std::mutex mutex_;
  char area_[area_size];
  std::size_t used_ = 0;
};

class console_t : public std::iostream {
public:
  explicit console_t(int fd = 1);
  ~console_t() override;

private:
  console_streambuf_t buffer_;
};

extern console_t console;

}  // namespace ox
