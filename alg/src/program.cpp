// Compiling token trees into programs and running them. The operators repeat, for numbers, the
// semantics of the value operations in value.cpp; the tests compare both on a table of cases.
#include "program.h"

#include "imp.h"
#include "number_ops.h"

namespace ox::alg {
// ---- compiling

std::uint8_t program_t::slot_new() {
  // Instructions store slot numbers in 8 bits, so the count has to be limited. The 0 returned here
  // is only a placeholder: too_deep_ makes compile discard the whole program.
  if (numbers_.size() >= max_slots) {
    too_deep_ = true;
    return 0;
  }
  numbers_.push_back(number_t{value_t::type_int, {0}});
  return static_cast<std::uint8_t>(numbers_.size() - 1);
}

// Gives the slot for results at one stack depth, made on first need and reused by every later
// result at that depth. Constants and variables have slots of their own, so no instruction
// overwrites them.
std::uint8_t program_t::place(std::size_t depth) {
  while (places_.size() <= depth) places_.push_back(slot_new());
  return places_[depth];
}

// A constant costs no instruction: its value is put into its slot at compile time and stays there
// for every run. The value must be an int or a float, since whatever is not an int is read as a
// float.
void program_t::emit_constant(const value_t& v) {
  const std::uint8_t slot = slot_new();
  number_t& n = numbers_[slot];
  n.type = v.type_;
  if (v.type_ == value_t::type_int) n.i = v.int_;
  else n.f = v.float_;
  stack_.push_back(slot);
  if (stack_.size() > max_depth) too_deep_ = true;
}

// Loads of one name share a slot, so x * x reads x once per run. The label pointer is kept for
// run, so the tree must outlive the program.
void program_t::emit_load(label_t* label) {
  std::size_t k = 0;
  while (k < variables_.size() && variables_[k].first->name() != label->name()) ++k;
  if (k == variables_.size()) variables_.emplace_back(label, slot_new());
  stack_.push_back(variables_[k].second);
  if (stack_.size() > max_depth) too_deep_ = true;
}

// The top of the stack becomes operands[0], the left side, so the left operand must be emitted
// last: for 7 - 2 first 2, then 7.
void program_t::emit(op_t op) {
  if (op == op_t::positive) return;  // the operand is its own result
  // Relies on the order of op_t: the operators up to logical_not take one operand and those after
  // it take two.
  const std::size_t operands = op > op_t::logical_not ? 2 : 1;
  if (stack_.size() < operands) {
    too_deep_ = true;
    return;
  }
  instruction_t in(op);
  in.operands[0] = stack_.back();
  if (operands == 2) {
    stack_.pop_back();
    in.operands[1] = stack_.back();
  }
  // The depth is taken after the pop, so the result goes to the place of the lower of the two
  // operands.
  in.result = place(stack_.size() - 1);
  stack_.back() = in.result;
  code_.push_back(in);
}

// Arguments are taken in the order they were pushed, the first one deepest, unlike the operands of
// emit. They are replaced by one entry for the result.
void program_t::emit_call(numeric_builtin_t builtin, int arguments) {
  if (arguments < 1 || arguments > 3 || stack_.size() < std::size_t(arguments)) {
    too_deep_ = true;
    return;
  }
  instruction_t in(op_t::call);
  in.builtin = builtin;
  const std::size_t first = stack_.size() - std::size_t(arguments);
  for (int k = 0; k < arguments; ++k) in.operands[k] = stack_[first + std::size_t(k)];
  stack_.resize(first + 1);
  in.result = place(first);
  stack_.back() = in.result;
  code_.push_back(in);
}

// Moves the top value into the place for its depth unless it is there already. Both branches of a
// conditional must leave their result in the same slot, but a constant or variable lies in its
// own.
void program_t::settle_top() {
  const std::uint8_t slot = place(stack_.size() - 1);
  if (stack_.back() == slot) return;
  instruction_t in(op_t::move);
  in.operands[0] = stack_.back();
  in.result = slot;
  stack_.back() = slot;
  code_.push_back(in);
}

// Returns the index of the jump, whose target is still open, for land to fill in. An index stays
// valid when code_ grows; a pointer would not.
std::size_t program_t::emit_jump(op_t op) {
  if (stack_.empty()) {
    too_deep_ = true;
    return 0;
  }
  if (op == op_t::jump) settle_top();
  instruction_t in(op);
  in.operands[0] = stack_.back();  // the test, or the first branch's result
  // The test is used up; the first branch's result stands for the one the second branch leaves.
  stack_.pop_back();
  code_.push_back(in);
  return code_.size() - 1;
}

// Points the jump at the next instruction to be emitted. With the test, jump_if_false, x, jump and
// 1 emitted in turn for c ? x : 1, the code is 0 jump_if_false, 1 move x, 2 jump, 3 move 1; the
// targets are 3 and 4.
void program_t::land(std::size_t jump) {
  if (too_deep_) return;
  // The second branch's move must come before the target is taken, or the first branch would jump
  // onto it and overwrite its own result.
  if (code_[jump].op == op_t::jump) settle_top();
  code_[jump].target = static_cast<std::uint32_t>(code_.size());
}

program_t program_t::compile(token_t& root) {
  program_t p;
  // Any failure while emitting gives an empty program with compiled_ not set. A complete one
  // leaves exactly one entry on the stack, its result.
  if (root.pending() || !root.compile(p) || p.too_deep_ || p.stack_.size() != 1) return program_t();
  p.result_ = p.stack_.front();
  p.stack_ = {};
  p.generic_slots_ = p.numbers_.size();
  p.compiled_ = true;
  return p;
}

// ---- running

// One dispatch per instruction; a two-operand one reads both operands before it writes, since its
// result may take the place of either.
#define OX_ALG_BINARY(op, expression)       \
  case op_t::op: {                          \
    const num_t l = n[in->operands[0]];     \
    const num_t r = n[in->operands[1]];     \
    n[in->result] = (expression);           \
    continue;                               \
  }

// Returns false, with `out` untouched and no instruction run, if a variable is missing or is not a
// number. Although const, it uses numbers_ as working memory, so one program must not run twice at
// the same time.
bool program_t::run(algebra_t& algebra, value_t& out) const {
  using namespace numbers;
  // Nothing a program runs assigns a variable, so the variables stay those of one epoch and are
  // read once, up front.
  const unsigned long long epoch = algebra.state().epoch;
  num_t* n = numbers_.data();
  // Bit k is set when variable k holds a float: an int x followed by a float y gives binary 10.
  // The mask selects the typed form.
  std::uint64_t floats = 0;
  std::size_t k = 0;
  for (const auto& [variable, slot] : variables_) {
    label_t& label = *variable;
    if (label.cached_epoch_ != epoch) {
      // Only a variable that was found is cached, so a missing name is looked up again on the next
      // run.
      const value_t* found = algebra.variable_find(label.name());
      if (!found) return false;
      label.cached_ = found;
      label.cached_epoch_ = epoch;
    }
    const value_t& v = *label.cached_;
    if (v.type_ == value_t::type_int) {
      n[slot] = make_int(v.int_);
    } else if (v.type_ == value_t::type_float) {
      n[slot] = make_float(v.float_);
      floats |= std::uint64_t(1) << (k & 63);
    } else {
      return false;
    }
    ++k;
  }
  if (const typed_t* typed = typed_for(floats)) {
    run_typed(*typed, out);
    return true;
  }
  // typed_for ran in between, and a vector that grows moves its elements, so the pointer is taken
  // again.
  n = numbers_.data();
  const instruction_t* const code = code_.data();
  const instruction_t* const end = code + code_.size();
  for (const instruction_t* in = code; in != end; ++in) {
    switch (in->op) {
      case op_t::negate: {
        const num_t a = n[in->operands[0]];
        n[in->result] = a.type == value_t::type_int ? make_int(negate_int(a.i)) : make_float(-a.f);
        continue;
      }
      case op_t::logical_not: n[in->result] = make_bool(int_of(n[in->operands[0]]) == 0); continue;
      // On ints the lambda gets 64-bit operands and arithmetic wraps the result: 65536 * 65536 is
      // 4294967296, which becomes 0.
      OX_ALG_BINARY(multiply, arithmetic(l, r, [](auto a, auto b) { return a * b; }, [](float a, float b) { return a * b; }))
      OX_ALG_BINARY(divide, divide(l, r))
      OX_ALG_BINARY(modulo, make_int(modulo_int(int_of(l), int_of(r))))
      OX_ALG_BINARY(add, arithmetic(l, r, [](auto a, auto b) { return a + b; }, [](float a, float b) { return a + b; }))
      OX_ALG_BINARY(subtract, arithmetic(l, r, [](auto a, auto b) { return a - b; }, [](float a, float b) { return a - b; }))
      OX_ALG_BINARY(shift_left, make_int(shift_left_int(int_of(l), int_of(r))))
      OX_ALG_BINARY(shift_right, make_int(shift_right_int(int_of(l), int_of(r))))
      OX_ALG_BINARY(less, compare(l, r, [](auto a, auto b) { return a < b; }))
      OX_ALG_BINARY(less_equal, compare(l, r, [](auto a, auto b) { return a <= b; }))
      OX_ALG_BINARY(greater, compare(l, r, [](auto a, auto b) { return a > b; }))
      OX_ALG_BINARY(greater_equal, compare(l, r, [](auto a, auto b) { return a >= b; }))
      OX_ALG_BINARY(equal, compare(l, r, [](auto a, auto b) { return a == b; }))
      OX_ALG_BINARY(not_equal, compare(l, r, [](auto a, auto b) { return a != b; }))
      OX_ALG_BINARY(bit_and, make_int(int_of(l) & int_of(r)))
      OX_ALG_BINARY(bit_or, make_int(int_of(l) | int_of(r)))
      OX_ALG_BINARY(logical_and, make_bool(int_of(l) != 0 && int_of(r) != 0))
      OX_ALG_BINARY(logical_or, make_bool(int_of(l) != 0 || int_of(r) != 0))
      case op_t::call: {
        // Copied before the write, since the result may take the first argument's slot. All three
        // operands are read whatever the count; numbers::call uses only those its built-in needs.
        const num_t a[3] = {n[in->operands[0]], n[in->operands[1]], n[in->operands[2]]};
        n[in->result] = call(in->builtin, a);
        continue;
      }
      case op_t::jump_if_false:
        // The loop's ++in follows, hence the -1. A target equal to the code size ends the loop.
        if (int_of(n[in->operands[0]]) == 0) in = code + in->target - 1;
        continue;
      case op_t::jump: in = code + in->target - 1; continue;
      case op_t::move: n[in->result] = n[in->operands[0]]; continue;
      case op_t::none:
      case op_t::positive: continue;
    }
  }
  // For a program that is just x there is no code at all, and result_ is the slot of the variable
  // itself.
  const num_t& result = n[result_];
  if (result.type == value_t::type_int)
    out.assign(result.i);
  else
    out.assign(result.f);
  return true;
}

#undef OX_ALG_BINARY

}  // namespace ox::alg
