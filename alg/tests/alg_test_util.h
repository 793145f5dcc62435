// Shared helpers of the expression-language tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ox/alg/algebra.h"
#include "ox/alg/number_text.h"
#include "ox/exception.h"

namespace ox::alg::test {

// "i:3", "f:3.5" or "s:text": type and value in one comparable text.
inline std::string show(const value_t& v) {
  if (v.is_int()) return "i:" + v.string_get();
  if (v.is_float()) return "f:" + v.string_get();
  if (v.is_string()) return "s:" + v.string_get();
  return "?:" + std::to_string(v.type_get());
}

// The result of evaluating the text, or "error:" and the message.
inline std::string outcome(algebra_t& algebra, const std::string& text) {
  try {
    return show(algebra.evaluate(text));
  } catch (const ox::exception_t& e) {
    return std::string("error:") + e.what();
  }
}

inline std::string outcome(const std::string& text) {
  algebra_t algebra;
  return outcome(algebra, text);
}

struct case_t {
  const char* text;
  const char* expected;
};

}  // namespace ox::alg::test
