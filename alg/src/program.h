// A token tree of numbers, variables, operators and the numeric built-ins compiled into postfix
// instructions over a fixed stack of numbers: evaluating it calls no virtual function, builds no
// value with a text and allocates nothing. The instructions run in the order the tree evaluates its
// tokens (right operand before left, arguments in written order), so every error comes from the
// same place with the same message as the tree's.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ox/alg/token.h"
#include "ox/alg/value.h"

namespace ox::alg {

// The numeric built-ins the program calls directly; a prototype that names none is called through
// its routine by the tree.
enum class numeric_builtin_t : std::uint8_t {
  none,
  abs,
  sqrt,
  sin,
  cos,
  tan,
  log,
  log10,
  floor,
  ceil,
  max,
  min,
  pow,
  quad
};

class program_t {
public:
  enum class op_t : std::uint8_t {
    constant,
    load,
    negate,
    positive,
    logical_not,
    multiply,
    divide,
    modulo,
    add,
    subtract,
    shift_left,
    shift_right,
    less,
    less_equal,
    greater,
    greater_equal,
    equal,
    not_equal,
    bit_and,
    bit_or,
    logical_and,
    logical_or,
    call,
    jump_if_false,  // pops the test
    jump,
  };

  // The deepest stack a program may need, and the most variables it may read; other trees are
  // left to the tree.
  static constexpr int max_depth = 32;
  static constexpr std::size_t max_slots = 255;

  // The program of the tree under `root`, or an empty one when the tree holds anything else
  // (texts, assignments, functions written in the language, host functions).
  static program_t compile(token_t& root);

  bool empty() const { return code_.empty(); }
  // Evaluates into `out`. False, with nothing evaluated and nothing changed, when a variable holds
  // a text or is not defined: the caller evaluates the tree instead, which fails where it should.
  bool run(algebra_t& algebra, value_t& out) const;

  struct number_t {
    std::int32_t type;  // value_t::type_int or value_t::type_float
    std::int32_t i;     // an int's value
    float f;            // a float's value
  };

  // ---- used by the tokens while compiling
  void emit_constant(const value_t& v);
  void emit_load(label_t* label);
  // An operator; a two-operand one takes in the constants and variables pushed just before it.
  void emit(op_t op);
  void emit_call(numeric_builtin_t builtin, int arguments);
  // A forward jump whose target is set by `land`.
  std::size_t emit_jump(op_t op);
  void land(std::size_t jump);

private:
  enum class source_t : std::uint8_t { stack, constant, variable };
  struct operand_t {
    source_t source = source_t::stack;
    std::uint8_t slot = 0;  // constant, variable: its number in numbers_
  };
  struct instruction_t {
    explicit instruction_t(op_t op_) : op(op_) {}
    op_t op;
    numeric_builtin_t builtin = numeric_builtin_t::none;
    std::uint32_t target = 0;  // jumps: the instruction to go on at
    operand_t left;            // constant, load: what is pushed
    operand_t right;
  };
  void push(int delta);
  std::uint8_t slot_new();
  bool foldable(std::size_t at) const;

  std::vector<instruction_t> code_;
  // The constants and the variables' numbers of the run, by slot. The variables read, one label
  // per name, are read once per run into their slots, before the first instruction.
  mutable std::vector<number_t> numbers_;
  std::vector<std::pair<label_t*, std::uint8_t>> variables_;
  std::size_t barrier_ = 0;  // the last jump target: nothing before it is folded into what follows
  int depth_ = 0;
  bool too_deep_ = false;  // or holds too many constants and variables
};

}  // namespace ox::alg
