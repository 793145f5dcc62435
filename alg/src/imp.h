// The state behind ox::alg::algebra_t: tables, the tokenizer and the parser.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ox/alg/algebra.h"

namespace ox::alg {

// Limits that keep hostile texts from exhausting the stack: the height of one tree, and the depth of
// nested evaluation across function bodies, evaluate() and assign() texts. Running a text costs
// about as much stack as ten tree levels, so such calls count ten.
inline constexpr int max_tree_height = 1000;
inline constexpr int max_nesting = 2000;
inline constexpr int call_weight = 10;

using variables_t = std::map<std::string, value_t, std::less<>>;
using prototypes_t = std::map<std::string, prototype_t, std::less<>>;

class algebra_t::imp_t {
public:
  // Raised by the built-in return; the innermost list evaluation takes its value.
  struct return_exception_t {
    value_t value;
  };

  explicit imp_t(algebra_t& owner) : owner(owner), epoch(epoch_next()) {}
  // Copies the tables; the parsed tree is cloned only `with_tokens`, since a copy made to run a
  // function body replaces it at once.
  void copy_from(const imp_t& other, bool with_tokens);

  // A number no other variables map has had in this process. Lookups cached by the tree stay valid
  // while it lasts: inserting keeps map nodes in place, so only replacing or erasing starts a new
  // epoch.
  static unsigned long long epoch_next();
  void variables_replace(variables_t v) {
    variables = std::move(v);
    epoch = epoch_next();
    recent = {};
  }
  // The stored value of the variable, created as the int 0 when absent; found through `recent`
  // when it was reached by name lately.
  value_t& variable_slot(std::string_view name) {
    recent_t& r = recent[recent_index(name)];
    if (r.name && r.name->size() == name.size() && std::memcmp(r.name->data(), name.data(), name.size()) == 0)
        [[likely]]
      return *r.value;
    return variable_slot_remembered(name, r);
  }
  // The slot of a name in `recent`: its length and first, middle and last characters mixed, which
  // tells apart the short names hosts use.
  static std::size_t recent_index(std::string_view name) {
    std::uint32_t h = static_cast<std::uint32_t>(name.size());
    if (!name.empty()) {
      const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])); };
      h ^= at(0) << 8 ^ at(name.size() / 2) << 16 ^ at(name.size() - 1) << 24;
    }
    return (h * 0x9E3779B1u) >> 28;
  }

  // ---- statement reader and macros
  void statement_get(std::string_view text, std::string& statement);
  void macro_substitution(std::string& text) const;

  // ---- character cursor
  void nextc_get();
  void nextc_putback();
  bool nextc_more() const { return position < end; }

  // ---- parser
  bool parse(std::string_view text, token_list_t& list);
  bool line_parse();
  value_t evaluate(token_list_t& list);

  // ---- tokenizer states
  enum class state_t { none, unknown, decimal, fraction, exponent, radix, hexadecimal, octal, quoted, identifier };
  bool step();
  bool unknown();
  bool decimal();
  bool fraction();
  bool exponent();
  bool radix();
  bool hexadecimal();
  bool octal();
  bool quoted();
  bool identifier();
  bool integer_conversion();
  bool float_conversion();
  void append(token_ptr_t token, int kind);

  algebra_t& owner;
  std::string line;
  token_list_t tokens;
  variables_t variables;
  // Variables reached by name lately, by a hash of the name: a host that sets the same few
  // variables before every evaluation finds them without walking the map. The entries point into
  // the map (its nodes stay in place while it is only added to) and go when it is replaced.
  struct recent_t {
    const std::string* name = nullptr;
    value_t* value = nullptr;
  };
  std::array<recent_t, 16> recent{};
  // variable_slot past `recent`: the map's variable, remembered in `r`.
  value_t& variable_slot_remembered(std::string_view name, recent_t& r);
  std::deque<variables_t> memory;
  std::map<std::string, std::string> macros;
  std::vector<std::pair<std::string, std::string>> macro_definitions;
  std::map<std::string, function_definition_ptr_t, std::less<>> internal_functions;
  std::vector<std::pair<std::string, function_definition_ptr_t>> function_definitions;
  // Shared by copies of an evaluator, and by every new one with the built-ins, until one of them
  // registers a function of its own.
  std::shared_ptr<const prototypes_t> external_functions;
  void external_function_store(prototype_t prototype);
  unsigned long long epoch;
  std::string error;
  // The last parse found nothing but white space (and left the error text as it was).
  bool blank_statement = false;
  // Evaluations in progress on this thread of control, counted from the outermost evaluator.
  int nesting = 0;

  std::size_t position = 0;
  std::size_t end = 0;
  char current = 0;
  std::string token_text;
  char quote = '"';
  int previous = 0;
  state_t state = state_t::none;
  token_list_t* output = nullptr;
};

// Counts `weight` levels of nested evaluation for as long as it lives.
class nesting_guard_t {
public:
  explicit nesting_guard_t(algebra_t& algebra, int weight = 1);
  ~nesting_guard_t() { count_ -= weight_; }
  nesting_guard_t(const nesting_guard_t&) = delete;
  nesting_guard_t& operator=(const nesting_guard_t&) = delete;

private:
  int& count_;
  int weight_;
};

// The built-in functions, built once.
const std::shared_ptr<const prototypes_t>& builtin_prototypes();

}  // namespace ox::alg
