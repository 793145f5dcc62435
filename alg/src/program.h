// A token tree of numbers, variables, operators and the numeric built-ins compiled into
// instructions over a fixed array of numbers: evaluating it calls no virtual function, builds no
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
    none,  // for an operator that has no instruction
    negate,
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
    jump_if_false,
    jump,
    move,
    positive,  // compiles to nothing: the operand stands for the result
  };

  // The deepest stack a program may need, and the most constants, variables and stack places it
  // may hold; other trees are left to the tree.
  static constexpr int max_depth = 32;
  static constexpr std::size_t max_slots = 255;

  // The program of the tree under `root`, or an empty one when the tree holds anything else
  // (texts, assignments, functions written in the language, host functions).
  static program_t compile(token_t& root);

  bool empty() const { return !compiled_; }
  // Evaluates into `out`. False, with nothing evaluated and nothing changed, when a variable holds
  // a text or is not defined: the caller evaluates the tree instead, which fails where it should.
  bool run(algebra_t& algebra, value_t& out) const;

  struct number_t {
    std::int32_t type;  // value_t::type_int or value_t::type_float
    union {
      std::int32_t i;  // an int's value
      float f;         // a float's value
    };
  };

  // ---- used by the tokens while compiling, in the order the tree evaluates them
  void emit_constant(const value_t& v);
  void emit_load(label_t* label);
  // An operator on the operands on the stack; the left one of two lies on top.
  void emit(op_t op);
  void emit_call(numeric_builtin_t builtin, int arguments);
  // A forward jump whose target is set by `land`: jump_if_false takes the test off the stack; jump
  // ends the first branch of a conditional, whose result the second branch leaves in the same
  // place.
  std::size_t emit_jump(op_t op);
  void land(std::size_t jump);

private:
  // The stack lives in slots: a place on it is the slot of a constant or a variable until an
  // instruction writes the place's own slot. So an operand is read where it is, with no
  // instruction to push it, and every instruction names the slots it reads and writes.
  struct instruction_t {
    explicit instruction_t(op_t op_) : op(op_) {}
    op_t op;
    numeric_builtin_t builtin = numeric_builtin_t::none;
    std::uint8_t result = 0;
    // Unary operators and move: [0]; two operands: [0] the left, [1] the right; calls: the
    // arguments in written order; jump_if_false: [0] the test.
    std::uint8_t operands[3] = {};
    std::uint32_t target = 0;  // jumps: the instruction to go on at
  };
  // The program again for one assignment of types to its variables, in which every slot's type
  // is known, so that each instruction does one thing to one field without looking at types; ints
  // that an operator takes as floats, or floats it takes as ints, are converted by instructions of
  // their own. Made when a run meets variable types other than the last ones (a few times at
  // most); a tree whose result type depends on the values (a conditional or max of an int and a
  // float) has none and runs as it is.
  enum class typed_op_t : std::uint8_t {
    i_negate,
    i_not,
    i_multiply,
    i_divide,
    i_modulo,
    i_add,
    i_subtract,
    i_shift_left,
    i_shift_right,
    i_less,
    i_less_equal,
    i_greater,
    i_greater_equal,
    i_equal,
    i_not_equal,
    i_bit_and,
    i_bit_or,
    i_logical_and,
    i_logical_or,
    i_abs,
    i_max,
    i_min,
    i_jump_if_false,
    f_negate,
    f_multiply,
    f_divide,
    f_add,
    f_subtract,
    f_less,
    f_less_equal,
    f_greater,
    f_greater_equal,
    f_equal,
    f_not_equal,
    f_abs,
    f_max,
    f_min,
    f_math,
    f_pow,
    f_quad,
    to_float,
    to_int,
    move,
    jump,
  };
  struct typed_instruction_t {
    typed_op_t op;
    numeric_builtin_t builtin = numeric_builtin_t::none;  // f_math: which one
    std::uint8_t result = 0;
    std::uint8_t operands[3] = {};
    std::uint32_t target = 0;
  };
  struct typed_t {
    bool made = false;
    bool usable = false;
    bool float_result = false;
    std::uint64_t floats = 0;  // bit k: variables_[k] holds a float
    std::vector<typed_instruction_t> code;
  };
  // The typed program for these variable types, made when it is time to; null when there is none.
  const typed_t* typed_for(std::uint64_t floats) const;
  void specialise(std::uint64_t floats) const;
  void run_typed(const typed_t& typed, value_t& out) const;

  std::uint8_t slot_new();
  // The slot of the stack place `depth` (0 the bottom).
  std::uint8_t place(std::size_t depth);
  // Writes the top of the stack into its place's slot, so that both branches of a conditional
  // leave their result where the code after it reads it.
  void settle_top();

  std::vector<instruction_t> code_;
  // Constants, variables and stack places by slot. The variables read, one label per name, are
  // read once per run into their slots, before the first instruction.
  mutable std::vector<number_t> numbers_;
  std::vector<std::pair<label_t*, std::uint8_t>> variables_;
  std::vector<std::uint8_t> places_;  // by depth
  std::vector<std::uint8_t> stack_;   // while compiling: the slot standing for each place
  std::uint8_t result_ = 0;
  std::size_t generic_slots_ = 0;  // numbers_ without the typed program's conversions
  mutable typed_t typed_;
  mutable int specialisations_ = 0;
  bool compiled_ = false;
  bool too_deep_ = false;  // or holds too many slots
};

}  // namespace ox::alg
