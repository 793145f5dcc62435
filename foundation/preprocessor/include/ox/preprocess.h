// What the two template preprocessors share: the namespaces, the mode word, the evaluation of
// attribute texts through the expression language, and the bounds that keep a template from
// running without end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ox/alg/algebra.h"

namespace ox::preprocess {

inline const std::string default_namespace = "http://www.quorin.com/xmlns/xmlpreprocessor";
inline const std::string default_evaluator_namespace = default_namespace + "/expressionevaluator";

// Mode word bits.
inline constexpr std::int32_t include_comments = 1;
inline constexpr std::int32_t process_include = 2;

// A "for" or "repeat" stops with an error after this many rounds, and the expansion (elements,
// instructions, inserts and includes together) may not nest deeper than max_depth: a template
// cannot hang or overflow the stack.
inline constexpr long default_loop_limit = 1000000;
inline constexpr int max_depth = 1024;

class evaluator_t {
public:
  // Text evaluation never fails: a text that is not an expression yields itself.
  std::string text(const std::string& expression);
  // Integer, condition and statement evaluation throw the evaluator's exception.
  int integer(const std::string& expression);
  bool condition(const std::string& expression) { return integer(expression) != 0; }
  void statement(const std::string& expression);

  ox::alg::algebra_t& algebra() { return algebra_; }

private:
  ox::alg::algebra_t algebra_;
};

// The pieces of a "specify" values text: the text with "," appended, cut at every ",".
std::vector<std::string> specify_pieces(const std::string& values);

// Counts the rounds of one loop against the limit; throws "<what> ran more than <n> times".
class loop_guard_t {
public:
  loop_guard_t(const char* what, long limit) : what_(what), limit_(limit) {}
  void next();

private:
  const char* what_;
  long limit_;
  long rounds_ = 0;
};

// Counts nesting; throws "templates nested deeper than <n> levels" beyond max_depth.
class depth_guard_t {
public:
  explicit depth_guard_t(int& depth);
  ~depth_guard_t() { --depth_; }
  depth_guard_t(const depth_guard_t&) = delete;
  depth_guard_t& operator=(const depth_guard_t&) = delete;

private:
  int& depth_;
};

}  // namespace ox::preprocess
