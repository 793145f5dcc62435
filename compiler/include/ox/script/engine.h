// A JScript engine for the compiler's cost and latency scripts: a counted handle over the
// platform's script control, cheap to copy (copies share one engine). COM must be initialised on
// the thread. Creation failures are raised as _com_error; failures of added code and of
// evaluations as ox::exception_t "ox::script::engine_t::add: <text>" and
// "ox::script::engine_t::eval: <text>", the text being the engine's description of the error.
#pragma once

#include <cstdint>
#include <string>

#include "plat/script_control.h"

namespace ox::script {

// The bytes an engine's heap may hold unless heap_limit_set says otherwise: far more than any
// cost or latency script needs, so a runaway script fails instead of taking the machine's memory.
inline constexpr std::int32_t heap_limit_default = 64 << 20;

class engine_t {
public:
  explicit engine_t(const std::string& language = "JScript", bool allow_ui = false);

  void timeout_set(std::int32_t milliseconds);
  // A script that needs more fails with "... heap limit of <bytes> bytes".
  void heap_limit_set(std::int32_t bytes);
  // Runs the code in the global scope; what it declares stays for later calls.
  void add(const std::string& code);
  // Adds the file's text, every line ending in "\n"; false, adding nothing, when it cannot be read.
  bool file_add(const std::string& path);
  // The value of an expression or statement as text; undefined gives "".
  std::string eval(const std::string& text);
  // The value as a 32-bit integer (halves round to even, true is -1); null gives the default,
  // undefined 0; a value that is no number fails.
  std::int32_t eval(const std::string& text, std::int32_t default_value);

private:
  IScriptControlPtr control_;
};

}  // namespace ox::script
