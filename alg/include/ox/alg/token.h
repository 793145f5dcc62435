// The expression tree. The tokenizer makes one token per lexical item; the parser lets each pending
// operator take its operands out of the token list (construct) until one token, the root, is left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ox/alg/value.h"

namespace ox::alg {

class algebra_t;
class program_t;
class token_t;
using token_ptr_t = std::unique_ptr<token_t>;
using token_list_t = std::list<token_ptr_t>;

// The argument values of one function call. The usual few live inline, so that a call on numbers
// allocates nothing.
class argument_list_t {
public:
  std::size_t size() const { return size_; }
  const value_t& operator[](std::size_t i) const { return i < inline_.size() ? inline_[i] : more_[i - inline_.size()]; }
  void push_back(value_t v);
  std::vector<value_t> to_vector() const;

private:
  std::array<value_t, 4> inline_;
  std::vector<value_t> more_;
  std::size_t size_ = 0;
};

// A function implemented outside the language; exactly one routine is set.
struct prototype_t {
  using routine0_t = std::function<value_t(algebra_t&)>;
  using routine1_t = std::function<value_t(algebra_t&, value_t)>;
  using routine2_t = std::function<value_t(algebra_t&, value_t, value_t)>;
  using routine3_t = std::function<value_t(algebra_t&, value_t, value_t, value_t)>;
  using routine_list_t = std::function<value_t(algebra_t&, std::vector<value_t>)>;

  std::string name;
  int argument_count = 0;
  // For the built-ins on numbers: which one, so that a compiled tree calls it directly (0: none).
  std::uint8_t numeric = 0;
  routine0_t routine0;
  routine1_t routine1;
  routine2_t routine2;
  routine3_t routine3;
  routine_list_t routine_list;
};

// A function written in the language. Shared, so that trees cloned from one another and trees that
// outlive their evaluator keep the definition they were parsed with.
struct function_definition_t {
  std::string name;
  std::string body;
  std::vector<std::string> parameters;
};
using function_definition_ptr_t = std::shared_ptr<const function_definition_t>;

class token_t {
public:
  virtual ~token_t();
  token_t(const token_t&) = delete;
  token_t& operator=(const token_t&) = delete;

  virtual bool is_string() const { return false; }
  // Takes the operands out of the list around `position`; on failure writes the reason into
  // `error` and leaves the list as it was.
  virtual bool construct(token_list_t& list, token_list_t::iterator position, std::string& error);
  virtual void argument_push(algebra_t& algebra, argument_list_t& arguments);
  virtual value_t evaluate(algebra_t& algebra) = 0;
  virtual void assign(algebra_t& algebra, const value_t& value) = 0;
  virtual token_ptr_t clone() const = 0;
  // Appends the instructions that evaluate this subtree; false when it has no compiled form.
  virtual bool compile(program_t& program);
  // As compile, for the argument term of a call: appends one instruction sequence per argument
  // the call would be given and counts them.
  virtual bool compile_arguments(program_t& program, int& count);
  // The compiled form of the tree under this root, made when the tree is evaluated a second time
  // (a tree evaluated once is not worth compiling); null while there is none.
  const program_t* compiled();

  bool pending() const { return pending_ != 0; }
  int precedence() const { return precedence_; }
  const std::string& name() const { return name_; }
  int level() const { return level_; }
  void level_set(int level) { level_ = level; }
  bool name_is(const std::string& s) const { return name_ == s; }
  bool name_is_not(const std::string& s) const { return name_ != s; }
  // Operator nodes on the longest path down from here, counting this one.
  int height() const { return height_; }

protected:
  token_t(std::string name, int precedence, int pending)
      : pending_(pending), name_(std::move(name)), precedence_(precedence) {}

  // Turns a pending operator into a term once it holds its operands.
  void constructed(int height);
  // Copies pending flag, precedence, level and height into a clone.
  token_ptr_t copy_state(token_ptr_t into) const;

private:
  int pending_;
  std::string name_;
  int precedence_;
  int level_ = 0;
  int height_ = 1;
  int evaluations_ = 0;
  struct program_delete_t {
    void operator()(program_t* program) const;
  };
  std::unique_ptr<program_t, program_delete_t> program_;
};

// True when a ranks below b in the parser's choice of the next operator.
bool token_less(const token_t& a, const token_t& b);

// ---- terms

class blank_token_t final : public token_t {
public:
  explicit blank_token_t(std::string name) : token_t(std::move(name), -15, 0) {}
  value_t evaluate(algebra_t&) override { return value_t(); }
  void assign(algebra_t&, const value_t&) override {}
  token_ptr_t clone() const override;
  bool compile(program_t& program) override;
};

class int_t final : public token_t {
public:
  int_t(std::string text, int value) : token_t(std::move(text), -15, 0), value_(value) {}
  value_t evaluate(algebra_t&) override { return value_t(value_); }
  void assign(algebra_t&, const value_t&) override;
  token_ptr_t clone() const override;
  bool compile(program_t& program) override;

private:
  int value_;
};

class float_t final : public token_t {
public:
  float_t(std::string text, float value) : token_t(std::move(text), -15, 0), value_(value) {}
  value_t evaluate(algebra_t&) override { return value_t(value_); }
  void assign(algebra_t&, const value_t&) override;
  token_ptr_t clone() const override;
  bool compile(program_t& program) override;

private:
  float value_;
};

class string_t final : public token_t {
public:
  explicit string_t(std::string content) : token_t(content, -15, 0), content_(std::move(content)) {}
  bool is_string() const override { return true; }
  value_t evaluate(algebra_t&) override { return value_t(content_); }
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override;

private:
  std::string content_;
};

class label_t final : public token_t {
public:
  explicit label_t(std::string name) : token_t(std::move(name), -15, 0) {}
  value_t evaluate(algebra_t& algebra) override;
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override;
  bool compile(program_t& program) override;
  // The variable's stored value; throws when it is not defined.
  const value_t& lookup(algebra_t& algebra);

private:
  friend class program_t;  // checks the cache itself
  // The variable found last time, valid while the evaluator's variables keep the same epoch.
  unsigned long long cached_epoch_ = 0;
  const value_t* cached_ = nullptr;
};

// ---- operators

class unary_t : public token_t {
public:
  bool construct(token_list_t& list, token_list_t::iterator position, std::string& error) override;
  void assign(algebra_t& algebra, const value_t& value) override;

protected:
  using token_t::token_t;
  token_ptr_t clone_into(token_ptr_t into) const;
  token_ptr_t operand_;
};

class binary_t : public token_t {
public:
  bool construct(token_list_t& list, token_list_t::iterator position, std::string& error) override;
  void assign(algebra_t& algebra, const value_t& value) override;

protected:
  using token_t::token_t;
  token_ptr_t clone_into(token_ptr_t into) const;
  token_ptr_t left_;
  token_ptr_t right_;
};

// A unary operator applying one value operation to its operand.
template <class Derived, value_t (*Operation)(const value_t&)>
class unary_operator_T : public unary_t {
public:
  value_t evaluate(algebra_t& algebra) override;
  token_ptr_t clone() const override { return clone_into(std::make_unique<Derived>()); }
  bool compile(program_t& program) override;

protected:
  explicit unary_operator_T(const char* symbol) : unary_t(symbol, 2, 1) {}
};

// A two-operand operator applying one value operation; the right operand is evaluated first.
template <class Derived, value_t (*Operation)(const value_t&, const value_t&)>
class binary_operator_T : public binary_t {
public:
  value_t evaluate(algebra_t& algebra) override;
  token_ptr_t clone() const override { return clone_into(std::make_unique<Derived>()); }
  bool compile(program_t& program) override;

protected:
  binary_operator_T(const char* symbol, int precedence) : binary_t(symbol, precedence, 1) {}
};

class negate_t final : public unary_operator_T<negate_t, negate> {
public:
  negate_t() : unary_operator_T("-") {}
};
class positive_t final : public unary_operator_T<positive_t, positive> {
public:
  positive_t() : unary_operator_T("+") {}
};
class not_t final : public unary_operator_T<not_t, logical_not> {
public:
  not_t() : unary_operator_T("!") {}
};

class multiply_t final : public binary_operator_T<multiply_t, multiply> {
public:
  multiply_t() : binary_operator_T("*", 0) {}
};
class divide_t final : public binary_operator_T<divide_t, divide> {
public:
  divide_t() : binary_operator_T("/", 0) {}
};
class modulo_t final : public binary_operator_T<modulo_t, modulo> {
public:
  modulo_t() : binary_operator_T("%", 0) {}
};
class add_t final : public binary_operator_T<add_t, add> {
public:
  add_t() : binary_operator_T("+", -1) {}
};
class subtract_t final : public binary_operator_T<subtract_t, subtract> {
public:
  subtract_t() : binary_operator_T("-", -1) {}
};
class leftshift_t final : public binary_operator_T<leftshift_t, shift_left> {
public:
  leftshift_t() : binary_operator_T("<<", -2) {}
};
class rightshift_t final : public binary_operator_T<rightshift_t, shift_right> {
public:
  rightshift_t() : binary_operator_T(">>", -2) {}
};
class less_t final : public binary_operator_T<less_t, less> {
public:
  less_t() : binary_operator_T("<", -3) {}
};
class less_equal_t final : public binary_operator_T<less_equal_t, less_equal> {
public:
  less_equal_t() : binary_operator_T("<=", -3) {}
};
class greater_t final : public binary_operator_T<greater_t, greater> {
public:
  greater_t() : binary_operator_T(">", -3) {}
};
class greater_equal_t final : public binary_operator_T<greater_equal_t, greater_equal> {
public:
  greater_equal_t() : binary_operator_T(">=", -3) {}
};
class equal_t final : public binary_operator_T<equal_t, equal> {
public:
  equal_t() : binary_operator_T("==", -4) {}
};
class not_equal_t final : public binary_operator_T<not_equal_t, not_equal> {
public:
  not_equal_t() : binary_operator_T("!=", -4) {}
};
class bitand_t final : public binary_operator_T<bitand_t, bit_and> {
public:
  bitand_t() : binary_operator_T("&", -5) {}
};
class bitor_t final : public binary_operator_T<bitor_t, bit_or> {
public:
  bitor_t() : binary_operator_T("|", -7) {}
};
class and_t final : public binary_operator_T<and_t, logical_and> {
public:
  and_t() : binary_operator_T("&&", -8) {}
};
class or_t final : public binary_operator_T<or_t, logical_or> {
public:
  or_t() : binary_operator_T("||", -9) {}
};

// The comma: only meaningful as the argument term of a call, where it yields its operands in
// written order.
class sequencer_t final : public binary_t {
public:
  sequencer_t() : binary_t(",", -13, 1) {}
  void argument_push(algebra_t& algebra, argument_list_t& arguments) override;
  value_t evaluate(algebra_t& algebra) override;
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override { return clone_into(std::make_unique<sequencer_t>()); }
  bool compile_arguments(program_t& program, int& count) override;
};

class conditional_assignment_t final : public token_t {
public:
  conditional_assignment_t() : token_t("?:", -10, 1) {}
  bool construct(token_list_t& list, token_list_t::iterator position, std::string& error) override;
  value_t evaluate(algebra_t& algebra) override;
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override;
  bool compile(program_t& program) override;

private:
  token_ptr_t test_, first_, second_;
};

class assign_t final : public token_t {
public:
  assign_t() : token_t("=", -11, 1) {}
  bool construct(token_list_t& list, token_list_t::iterator position, std::string& error) override;
  value_t evaluate(algebra_t& algebra) override;
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override;

private:
  token_ptr_t target_, value_;
};

// A call of a function written in the language: the body runs in a copy of the calling evaluator.
class internal_function_t final : public token_t {
public:
  explicit internal_function_t(function_definition_ptr_t definition);
  bool construct(token_list_t& list, token_list_t::iterator position, std::string& error) override;
  value_t evaluate(algebra_t& algebra) override;
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override;

private:
  function_definition_ptr_t definition_;
  token_ptr_t argument_;
};

// A call of a function implemented outside the language (the built-ins among them).
class external_function_t final : public token_t {
public:
  explicit external_function_t(prototype_t prototype);
  bool construct(token_list_t& list, token_list_t::iterator position, std::string& error) override;
  value_t evaluate(algebra_t& algebra) override;
  void assign(algebra_t& algebra, const value_t& value) override;
  token_ptr_t clone() const override;
  bool compile(program_t& program) override;

private:
  prototype_t prototype_;
  token_ptr_t argument_;
};

}  // namespace ox::alg
