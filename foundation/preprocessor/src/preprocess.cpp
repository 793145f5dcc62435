/*
 * Supports template expansion with expression evaluation, path and value-list handling, and limits
 * on loop rounds, elements made and nesting depth. Going past a limit throws, which ends the
 * expansion.
 */
#include "ox/preprocess.h"

#include "ox/exception.h"

namespace ox::preprocess {

std::string evaluator_t::text(const std::string& expression) {
  return algebra_.evaluate_or_string(expression).string_get();
}

int evaluator_t::integer(const std::string& expression) { return algebra_.evaluate(expression).int_get(); }

void evaluator_t::statement(const std::string& expression) { algebra_.evaluate(expression); }

std::string native_path(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::vector<std::string> specify_pieces(const std::string& values) {
  std::vector<std::string> pieces;
  // The extra comma closes the last piece: "4,5" gives 4 and 5, and an empty input gives one empty
  // piece.
  std::string text = values + ",";
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

void budget_t::rounds(long count) {
  // Comparing with the remainder avoids overflow from adding a huge count first.
  if (count > loop_limit - rounds_) throw exception_t("template loops ran more than %ld rounds", loop_limit);
  rounds_ += count;
}

void budget_t::element() {
  if (++elements_ > expansion_limit) throw exception_t("template expansion made more than %ld elements", expansion_limit);
}

depth_guard_t::depth_guard_t(int& depth) : depth_(depth) {
  if (++depth_ > max_depth) {
    // A constructor that throws gets no destructor call, so the level taken above is given back
    // here.
    --depth_;
    throw exception_t("templates nested deeper than %d levels", max_depth);
  }
}

}  // namespace ox::preprocess
