// The evaluator of the expression language: variables, macros, functions written in the language
// and functions registered by the host; texts are parsed into token trees and evaluated.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ox/alg/token.h"
#include "ox/alg/value.h"

namespace ox::alg {

// A variable of one evaluator reached without looking its name up: bound to the stored value for
// as long as the evaluator keeps its variables (until memory_pop or memory_pop_diff replaces
// them), then found again by name. Made by algebra_t::variable_handle.
class variable_handle_t {
public:
  variable_handle_t() = default;
  const std::string& name() const { return name_; }

private:
  friend class algebra_t;
  explicit variable_handle_t(std::string name) : name_(std::move(name)) {}
  std::string name_;
  value_t* value_ = nullptr;
  unsigned long long epoch_ = 0;
};

class algebra_t {
public:
  class imp_t;

  // A new evaluator knows the built-in functions only.
  algebra_t();
  // Copies variables, memory stack, macros and functions, and clones the parsed tree.
  algebra_t(const algebra_t& other);
  algebra_t& operator=(const algebra_t& other);
  virtual ~algebra_t();

  // Parses the first statement of the text into the list (or the own list). False with error_get
  // set when the text does not parse; false with error_get unchanged when the statement is blank.
  bool parse(std::string_view text, token_list_t& list);
  bool parse(std::string_view text);
  // Evaluates the first token of the list (or the own list); an empty list gives the int 0.
  value_t evaluate(token_list_t& list);
  value_t evaluate();
  // Parses into the own list and evaluates; a text that does not parse throws the parse error.
  value_t evaluate(std::string_view text);
  // As evaluate, but any failure gives the text itself as a string value.
  value_t evaluate_or_string(std::string_view text);
  const std::string& error_get() const;

  // Setting a variable by name: the few names a host sets before every evaluation are found
  // again without a walk of the variables.
  void variable_set_int(std::string_view name, int value);
  void variable_set_long(std::string_view name, long value);
  void variable_set_float(std::string_view name, float value);
  void variable_set_double(std::string_view name, double value);
  void variable_set_string(std::string_view name, std::string value);
  void variable_set_value(std::string_view name, value_t value);
  value_t variable_get(const std::string& name) const;
  bool variable_defined(const std::string& name) const;
  // The stored value, created as the int 0 when absent.
  value_t& variable_ref(const std::string& name);
  // The stored value, or null when absent.
  const value_t* variable_find(std::string_view name) const;
  // A handle on the variable, which is created as the int 0 when absent; setting through it
  // costs no look-up while the evaluator keeps its variables.
  variable_handle_t variable_handle(const std::string& name);
  value_t& variable_ref(variable_handle_t& handle);
  void variable_set_int(variable_handle_t& handle, int value);
  void variable_set_float(variable_handle_t& handle, float value);

  // A stack of copies of the variables.
  void memory_push();
  // Restores the variables of the last push; nothing on an empty stack.
  void memory_pop();
  // Restores the variables that existed at the last push, keeping their present values.
  void memory_pop_diff();

  void external_function_define(const std::string& name, prototype_t::routine0_t routine);
  void external_function_define(const std::string& name, prototype_t::routine1_t routine);
  void external_function_define(const std::string& name, prototype_t::routine2_t routine);
  void external_function_define(const std::string& name, prototype_t::routine3_t routine);
  void external_function_define(const std::string& name, prototype_t::routine_list_t routine, int count);

  // A key of the form name(a, b) with a text that parses defines a function; any other key must be
  // a macro key (a letter, then letters, digits and "_") and defines a text macro.
  void macro_define(const std::string& key, const std::string& text);
  void macro_undefine(const std::string& key);
  void macro_expand(const std::string& text, std::string& out);
  // Appends (key, text) of every macro definition, then (head, body) of every function definition.
  void definitions_get(std::vector<std::pair<std::string, std::string>>& out) const;

  // The state behind the interface, for the tokens and built-ins of this library.
  imp_t& state() { return *imp_; }
  const imp_t& state() const { return *imp_; }

private:
  std::unique_ptr<imp_t> imp_;
};

// Evaluates a text in a new evaluator. On failure throws when `raise`, else returns false.
bool expression_evaluate(std::string_view text, value_t& out, bool raise);
// As expression_evaluate without raising; out receives the float view of the result.
bool expression_evaluate_float(std::string_view text, float& out);

}  // namespace ox::alg
