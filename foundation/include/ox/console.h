// The console: the one diagnostic stream of the program. Text goes to standard output when the
// process has one, else to the debugger output, in pieces of at most 80 characters.
#pragma once

#include <iostream>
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
  int_type overflow(int_type c) override;
  int sync() override;

private:
  void send(const char* text, std::size_t count);

  int fd_;
  char area_[area_size];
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
