// Specialising a program for the types of its variables, and running the result.
#include <vector>

#include "number_ops.h"
#include "program.h"

namespace ox::alg {
namespace {

// Types change rarely; a tree whose variables keep changing type runs unspecialised after this.
constexpr int max_specialisations = 8;

constexpr std::int8_t type_unknown = -1;
constexpr std::int8_t type_int = value_t::type_int;
constexpr std::int8_t type_float = value_t::type_float;

using op_t = program_t::op_t;

}  // namespace

const program_t::typed_t* program_t::typed_for(std::uint64_t floats) const {
  if (variables_.size() > 64) return nullptr;
  if (!typed_.made || typed_.floats != floats) {
    if (specialisations_ >= max_specialisations) return nullptr;
    ++specialisations_;
    specialise(floats);
  }
  return typed_.usable ? &typed_ : nullptr;
}

void program_t::specialise(std::uint64_t floats) const {
  using T = typed_op_t;
  // How a two-operand instruction specialises: on two ints, or on floats after converting an int
  // operand; or, for the operators that take the int view of their operands, on ints after
  // converting a float operand.
  struct form_t {
    op_t op;
    T on_ints;
    T on_floats;
    bool int_view;
    bool gives_int;
  };
  static const form_t forms[] = {
      {op_t::multiply, T::i_multiply, T::f_multiply, false, false},
      {op_t::divide, T::i_divide, T::f_divide, false, false},
      {op_t::modulo, T::i_modulo, T::i_modulo, true, true},
      {op_t::add, T::i_add, T::f_add, false, false},
      {op_t::subtract, T::i_subtract, T::f_subtract, false, false},
      {op_t::shift_left, T::i_shift_left, T::i_shift_left, true, true},
      {op_t::shift_right, T::i_shift_right, T::i_shift_right, true, true},
      {op_t::less, T::i_less, T::f_less, false, true},
      {op_t::less_equal, T::i_less_equal, T::f_less_equal, false, true},
      {op_t::greater, T::i_greater, T::f_greater, false, true},
      {op_t::greater_equal, T::i_greater_equal, T::f_greater_equal, false, true},
      {op_t::equal, T::i_equal, T::f_equal, false, true},
      {op_t::not_equal, T::i_not_equal, T::f_not_equal, false, true},
      {op_t::bit_and, T::i_bit_and, T::i_bit_and, true, true},
      {op_t::bit_or, T::i_bit_or, T::i_bit_or, true, true},
      {op_t::logical_and, T::i_logical_and, T::i_logical_and, true, true},
      {op_t::logical_or, T::i_logical_or, T::i_logical_or, true, true},
  };

  numbers_.resize(generic_slots_);
  typed_ = typed_t{};
  typed_.made = true;
  typed_.floats = floats;
  typed_t& t = typed_;

  // The type of every slot as the instructions go: constants and variables keep theirs, a place
  // has the type of what was written into it last.
  std::vector<std::int8_t> types(numbers_.size());
  for (std::size_t s = 0; s < numbers_.size(); ++s) types[s] = static_cast<std::int8_t>(numbers_[s].type);
  for (std::size_t k = 0; k < variables_.size(); ++k)
    types[variables_[k].second] = (floats >> k & 1) ? type_float : type_int;
  for (std::uint8_t place : places_) types[place] = type_unknown;

  bool ok = true;
  auto instruction = [&](T op, std::initializer_list<std::uint8_t> operands) -> typed_instruction_t& {
    typed_instruction_t in{op};
    std::size_t k = 0;
    for (std::uint8_t operand : operands) {
      if (types[operand] == type_unknown) ok = false;
      in.operands[k++] = operand;
    }
    t.code.push_back(in);
    return t.code.back();
  };
  // An instruction writing a result of the type.
  auto emit = [&](T op, std::uint8_t result, std::int8_t type, std::initializer_list<std::uint8_t> operands) {
    typed_instruction_t& in = instruction(op, operands);
    in.result = result;
    types[result] = type;
    return &in;
  };
  // The slot holding the operand as the type wanted: its own, or a new one it is converted into.
  auto as = [&](std::int8_t type, std::uint8_t slot) {
    if (types[slot] == type || types[slot] == type_unknown) return slot;
    if (numbers_.size() >= max_slots) {
      ok = false;
      return slot;
    }
    const auto converted = static_cast<std::uint8_t>(numbers_.size());
    numbers_.push_back(number_t{type, {0}});
    types.push_back(type_unknown);
    emit(type == type_float ? T::to_float : T::to_int, converted, type, {slot});
    return converted;
  };

  // Where each instruction's typed code begins, and the results that both branches of a
  // conditional must leave with one type: at the end of the first, the slot and its type.
  std::vector<std::uint32_t> at(code_.size() + 1);
  struct merge_t {
    std::uint32_t target;
    std::uint8_t slot;
    std::int8_t type;
  };
  std::vector<merge_t> merges;
  for (std::size_t i = 0; ok; ++i) {
    at[i] = static_cast<std::uint32_t>(t.code.size());
    for (const merge_t& m : merges)
      if (m.target == i && types[m.slot] != m.type) ok = false;
    if (i == code_.size()) break;
    const instruction_t& in = code_[i];
    const std::uint8_t a = in.operands[0], b = in.operands[1], c = in.operands[2];
    switch (in.op) {
      case op_t::negate:
        emit(types[a] == type_int ? T::i_negate : T::f_negate, in.result, types[a], {a});
        break;
      case op_t::logical_not: emit(T::i_not, in.result, type_int, {as(type_int, a)}); break;
      case op_t::call:
        switch (in.builtin) {
          case numeric_builtin_t::abs: emit(types[a] == type_int ? T::i_abs : T::f_abs, in.result, types[a], {a}); break;
          case numeric_builtin_t::max:
          case numeric_builtin_t::min: {
            // The chosen argument keeps its type: with two types the result's is the values' choice.
            if (types[a] != types[b]) ok = false;
            const bool is_max = in.builtin == numeric_builtin_t::max;
            const T op = types[a] == type_int ? (is_max ? T::i_max : T::i_min) : (is_max ? T::f_max : T::f_min);
            emit(op, in.result, types[a], {a, b});
            break;
          }
          case numeric_builtin_t::pow:
            emit(T::f_pow, in.result, type_float, {as(type_float, a), as(type_float, b)});
            break;
          case numeric_builtin_t::quad:
            emit(T::f_quad, in.result, type_float, {as(type_float, a), as(type_float, b), as(type_float, c)});
            break;
          default:
            if (!numbers::is_math(in.builtin)) ok = false;
            emit(T::f_math, in.result, type_float, {as(type_float, a)})->builtin = in.builtin;
            break;
        }
        break;
      case op_t::jump_if_false: instruction(T::i_jump_if_false, {as(type_int, a)}).target = in.target; break;
      case op_t::jump:
        merges.push_back({in.target, a, types[a]});
        instruction(T::jump, {}).target = in.target;
        break;
      case op_t::move: emit(T::move, in.result, types[a], {a}); break;
      case op_t::none:
      case op_t::positive: ok = false; break;
      default: {
        const form_t* form = nullptr;
        for (const form_t& f : forms)
          if (f.op == in.op) form = &f;
        if (!form) {
          ok = false;
          break;
        }
        const bool ints = types[a] == type_int && types[b] == type_int;
        if (ints || form->int_view) {
          emit(form->on_ints, in.result, type_int, {as(type_int, a), as(type_int, b)});
        } else {
          emit(form->on_floats, in.result, form->gives_int ? type_int : type_float,
               {as(type_float, a), as(type_float, b)});
        }
        break;
      }
    }
  }
  if (!ok || types[result_] == type_unknown) {
    numbers_.resize(generic_slots_);
    t.code.clear();
    return;
  }
  for (typed_instruction_t& in : t.code)
    if (in.op == T::jump || in.op == T::i_jump_if_false) in.target = at[in.target];
  t.float_result = types[result_] == type_float;
  t.usable = true;
}

// One dispatch per instruction, each on the field its operands' types name. A two-operand one
// reads both operands before it writes, since its result may take the place of either.
#define OX_ALG_UNARY(op, field, from, expression) \
  case typed_op_t::op: {                          \
    const auto l = n[in->operands[0]].from;       \
    n[in->result].field = (expression);           \
    continue;                                     \
  }
#define OX_ALG_TYPED(op, field, from, expression) \
  case typed_op_t::op: {                          \
    const auto l = n[in->operands[0]].from;       \
    const auto r = n[in->operands[1]].from;       \
    n[in->result].field = (expression);           \
    continue;                                     \
  }

void program_t::run_typed(const typed_t& typed, value_t& out) const {
  using namespace numbers;
  num_t* const n = numbers_.data();
  const typed_instruction_t* const code = typed.code.data();
  const typed_instruction_t* const end = code + typed.code.size();
  for (const typed_instruction_t* in = code; in != end; ++in) {
    switch (in->op) {
      OX_ALG_UNARY(i_negate, i, i, negate_int(l))
      OX_ALG_UNARY(i_not, i, i, l == 0)
      OX_ALG_TYPED(i_multiply, i, i, wrap(static_cast<std::int64_t>(l) * r))
      OX_ALG_TYPED(i_divide, i, i, divide_int(l, r))
      OX_ALG_TYPED(i_modulo, i, i, modulo_int(l, r))
      OX_ALG_TYPED(i_add, i, i, wrap(static_cast<std::int64_t>(l) + r))
      OX_ALG_TYPED(i_subtract, i, i, wrap(static_cast<std::int64_t>(l) - r))
      OX_ALG_TYPED(i_shift_left, i, i, shift_left_int(l, r))
      OX_ALG_TYPED(i_shift_right, i, i, shift_right_int(l, r))
      OX_ALG_TYPED(i_less, i, i, l < r)
      OX_ALG_TYPED(i_less_equal, i, i, l <= r)
      OX_ALG_TYPED(i_greater, i, i, l > r)
      OX_ALG_TYPED(i_greater_equal, i, i, l >= r)
      OX_ALG_TYPED(i_equal, i, i, l == r)
      OX_ALG_TYPED(i_not_equal, i, i, l != r)
      OX_ALG_TYPED(i_bit_and, i, i, l & r)
      OX_ALG_TYPED(i_bit_or, i, i, l | r)
      OX_ALG_TYPED(i_logical_and, i, i, l != 0 && r != 0)
      OX_ALG_TYPED(i_logical_or, i, i, l != 0 || r != 0)
      OX_ALG_UNARY(i_abs, i, i, abs_int(l))
      // max and min: the second argument when it compares so, else the first.
      OX_ALG_TYPED(i_max, i, i, r > l ? r : l)
      OX_ALG_TYPED(i_min, i, i, r < l ? r : l)
      OX_ALG_UNARY(f_negate, f, f, -l)
      OX_ALG_TYPED(f_multiply, f, f, l * r)
      OX_ALG_TYPED(f_divide, f, f, divide_float(l, r))
      OX_ALG_TYPED(f_add, f, f, l + r)
      OX_ALG_TYPED(f_subtract, f, f, l - r)
      OX_ALG_TYPED(f_less, i, f, l < r)
      OX_ALG_TYPED(f_less_equal, i, f, l <= r)
      OX_ALG_TYPED(f_greater, i, f, l > r)
      OX_ALG_TYPED(f_greater_equal, i, f, l >= r)
      OX_ALG_TYPED(f_equal, i, f, l == r)
      OX_ALG_TYPED(f_not_equal, i, f, l != r)
      OX_ALG_UNARY(f_abs, f, f, std::fabs(l))
      OX_ALG_TYPED(f_max, f, f, r > l ? r : l)
      OX_ALG_TYPED(f_min, f, f, r < l ? r : l)
      OX_ALG_UNARY(f_math, f, f, math(in->builtin, l))
      OX_ALG_TYPED(f_pow, f, f, pow_float(l, r))
      OX_ALG_TYPED(f_quad, f, f, quad_float(l, r, n[in->operands[2]].f))
      OX_ALG_UNARY(to_float, f, i, static_cast<float>(l))
      OX_ALG_UNARY(to_int, i, f, float_to_int(l))
      case typed_op_t::i_jump_if_false:
        if (n[in->operands[0]].i == 0) in = code + in->target - 1;
        continue;
      case typed_op_t::move: n[in->result] = n[in->operands[0]]; continue;
      case typed_op_t::jump: in = code + in->target - 1; continue;
    }
  }
  const num_t& result = n[result_];
  if (typed.float_result)
    out.assign(result.f);
  else
    out.assign(result.i);
}

#undef OX_ALG_UNARY
#undef OX_ALG_TYPED

}  // namespace ox::alg
