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

// Bounds of one process call, so that no template can hang, exhaust memory or overflow the stack:
// the rounds of all "for" and "repeat" loops together, the elements expanded (inserts can multiply
// without any loop), and the nesting of the expansion (elements, instructions, inserts and
// includes together).
inline constexpr long default_loop_limit = 1000000;
inline constexpr long default_expansion_limit = 10000000;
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

// A file name from a template with "\" read as a folder separator, as the path helpers read it.
std::string native_path(std::string path);

// The pieces of a "specify" values text: the text with "," appended, cut at every ",".
std::vector<std::string> specify_pieces(const std::string& values);

// Counts loop rounds and expanded elements of one process call against their limits; throws
// "template loops ran more than <n> rounds" or "template expansion made more than <n> elements".
class budget_t {
public:
  void reset() { rounds_ = elements_ = 0; }
  void rounds(long count);  // count rounds about to run
  void element();
  long loop_limit = default_loop_limit;
  long expansion_limit = default_expansion_limit;

private:
  long rounds_ = 0;
  long elements_ = 0;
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
