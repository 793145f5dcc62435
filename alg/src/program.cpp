// Compiling token trees into programs and running them. The operators repeat, for numbers, the
// semantics of the value operations in value.cpp; the tests compare both on a table of cases.
#include "program.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "imp.h"
#include "ox/exception.h"

namespace ox::alg {
// ---- compiling

void program_t::push(int delta) {
  depth_ += delta;
  if (depth_ > max_depth) too_deep_ = true;
}

std::uint8_t program_t::slot_new() {
  if (numbers_.size() >= max_slots) too_deep_ = true;
  numbers_.push_back(number_t{value_t::type_int, 0, 0.0f});
  return static_cast<std::uint8_t>(numbers_.size() - 1);
}

void program_t::emit_constant(const value_t& v) {
  instruction_t in(op_t::constant);
  in.left.source = source_t::constant;
  in.left.slot = slot_new();
  numbers_[in.left.slot] = number_t{v.type_, v.int_, v.float_};
  code_.push_back(in);
  push(1);
}

void program_t::emit_load(label_t* label) {
  instruction_t in(op_t::load);
  in.left.source = source_t::variable;
  std::size_t k = 0;
  while (k < variables_.size() && variables_[k].first->name() != label->name()) ++k;
  if (k == variables_.size()) variables_.emplace_back(label, slot_new());
  in.left.slot = variables_[k].second;
  code_.push_back(in);
  push(1);
}

// A push at `at` may become an operand of the instruction emitted next unless a jump lands after it.
bool program_t::foldable(std::size_t at) const {
  return at >= barrier_ && (code_[at].op == op_t::constant || code_[at].op == op_t::load);
}

void program_t::emit(op_t op) {
  instruction_t in(op);
  if (op > op_t::logical_not) {
    push(-1);  // two operands give one result
    // The left operand is pushed last; the right one may join only when it was pushed just before,
    // so that the operands are still fetched in the tree's order.
    const std::size_t n = code_.size();
    if (n >= 1 && foldable(n - 1)) {
      in.left = code_[n - 1].left;
      code_.pop_back();
      if (n >= 2 && foldable(n - 2)) {
        in.right = code_[n - 2].left;
        code_.pop_back();
      }
    }
  }
  code_.push_back(in);
}

void program_t::emit_call(numeric_builtin_t builtin, int arguments) {
  instruction_t in(op_t::call);
  in.builtin = builtin;
  code_.push_back(in);
  push(1 - arguments);
}

std::size_t program_t::emit_jump(op_t op) {
  code_.push_back(instruction_t(op));
  // A test is popped; a jump past the other branch leaves its result to stand for the one the
  // other branch pushes.
  push(-1);
  return code_.size() - 1;
}

void program_t::land(std::size_t jump) {
  barrier_ = code_.size();
  code_[jump].target = static_cast<std::uint32_t>(barrier_);
}

program_t program_t::compile(token_t& root) {
  program_t p;
  if (root.pending() || !root.compile(p) || p.too_deep_ || p.depth_ != 1) return program_t();
  return p;
}

// ---- running

namespace {

using num_t = program_t::number_t;

// A number has the field of its type set; int_of and float_of give the other view as
// value_t::int_get and float_get do.
inline int int_of(const num_t& n) { return n.type == value_t::type_int ? n.i : float_to_int(n.f); }
inline float float_of(const num_t& n) { return n.type == value_t::type_int ? static_cast<float>(n.i) : n.f; }
inline num_t make_int(int i) { return num_t{value_t::type_int, i, 0.0f}; }
inline num_t make_float(float f) { return num_t{value_t::type_float, 0, f}; }
inline num_t make_bool(bool b) { return make_int(b ? 1 : 0); }
inline int wrap(std::int64_t x) { return static_cast<int>(static_cast<std::uint32_t>(x)); }

inline num_t from_double(double x) {
  if (x > FLT_MAX) return make_float(HUGE_VALF);
  if (x < -FLT_MAX) return make_float(-HUGE_VALF);
  return make_float(static_cast<float>(x));
}

inline bool both_int(const num_t& l, const num_t& r) { return (l.type | r.type) == value_t::type_int; }

template <class Test>
inline num_t compare(const num_t& l, const num_t& r, Test test) {
  if (both_int(l, r)) return make_bool(test(l.i, r.i));
  return make_bool(test(float_of(l), float_of(r)));
}

num_t divide(const num_t& l, const num_t& r) {
  if (both_int(l, r)) {
    if (r.i == 0) throw exception_t("divide by zero");
    if (l.i == INT_MIN && r.i == -1) throw exception_t("divide overflow");
    return make_int(l.i / r.i);
  }
  const float d = float_of(r);
  if (d == 0.0f) throw exception_t("divide by zero");
  return make_float(float_of(l) / d);
}

num_t modulo(const num_t& l, const num_t& r) {
  const int a = int_of(l), b = int_of(r);
  if (b == 0) throw exception_t("modulo by zero");
  if (a == INT_MIN && b == -1) throw exception_t("modulo overflow");
  return make_int(a % b);
}

num_t call(numeric_builtin_t builtin, const num_t* a) {
  switch (builtin) {
    case numeric_builtin_t::abs:
      if (a[0].type == value_t::type_float) return make_float(std::fabs(a[0].f));
      return make_int(a[0].i < 0 ? wrap(-static_cast<std::int64_t>(a[0].i)) : a[0].i);
    case numeric_builtin_t::sqrt: return from_double(std::sqrt(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::sin: return from_double(std::sin(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::cos: return from_double(std::cos(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::tan: return from_double(std::tan(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::log: return from_double(std::log(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::log10: return from_double(std::log10(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::floor: return from_double(std::floor(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::ceil: return from_double(std::ceil(static_cast<double>(float_of(a[0]))));
    case numeric_builtin_t::max:
      return compare(a[1], a[0], [](auto x, auto y) { return x > y; }).i ? a[1] : a[0];
    case numeric_builtin_t::min:
      return compare(a[1], a[0], [](auto x, auto y) { return x < y; }).i ? a[1] : a[0];
    case numeric_builtin_t::pow:
      return from_double(std::pow(static_cast<double>(float_of(a[0])), static_cast<double>(float_of(a[1]))));
    case numeric_builtin_t::quad: {
      const float qa = float_of(a[0]), qb = float_of(a[1]), qc = float_of(a[2]);
      const float d = qb * qb - (qa * 4.0f) * qc;
      if (d < 0.0f) throw exception_t("quadratic -- non-real result");
      const float r = static_cast<float>(std::sqrt(static_cast<double>(d)));
      return make_float((r - qb) / (qa + qa));
    }
    case numeric_builtin_t::none: break;
  }
  return make_int(0);
}

int arity(numeric_builtin_t builtin) {
  switch (builtin) {
    case numeric_builtin_t::max:
    case numeric_builtin_t::min:
    case numeric_builtin_t::pow: return 2;
    case numeric_builtin_t::quad: return 3;
    default: return 1;
  }
}

}  // namespace

// One dispatch per instruction. A two-operand instruction takes its operands from the stack or
// from its own constants and variables, the right one first as the tree does; the left one on the
// stack lies on top. The result takes the right operand's place.
#define OX_ALG_BINARY(op, expression)                      \
  case op_t::op: {                                         \
    num_t l, r;                                            \
    if (in->left.source == source_t::stack) {              \
      l = *top--;                                          \
      r = *top;                                            \
    } else {                                               \
      if (in->right.source == source_t::stack) {           \
        r = *top;                                          \
      } else {                                             \
        if (!fetch(in->right, r)) return false;            \
        ++top;                                             \
      }                                                    \
      if (!fetch(in->left, l)) return false;               \
    }                                                      \
    *top = (expression);                                   \
    continue;                                              \
  }

bool program_t::run(algebra_t& algebra, value_t& out) const {
  // Nothing a program runs assigns a variable, so the variables stay those of one epoch and are
  // read once, up front.
  const unsigned long long epoch = algebra.state().epoch;
  num_t* const numbers = numbers_.data();
  for (const auto& [variable, slot] : variables_) {
    label_t& label = *variable;
    if (label.cached_epoch_ != epoch) {
      const value_t* found = algebra.variable_find(label.name());
      if (!found) return false;
      label.cached_ = found;
      label.cached_epoch_ = epoch;
    }
    const value_t& v = *label.cached_;
    if (v.type_ != value_t::type_int && v.type_ != value_t::type_float) return false;
    numbers[slot] = num_t{v.type_, v.int_, v.float_};
  }
  auto fetch = [numbers](const operand_t& o, num_t& into) {
    into = numbers[o.slot];
    return true;
  };
  // stack[0] is never used, so that `top` can point at the last pushed from the start.
  num_t stack[max_depth + 1];
  num_t* top = stack;
  const instruction_t* const code = code_.data();
  const instruction_t* const end = code + code_.size();
  for (const instruction_t* in = code; in != end; ++in) {
    switch (in->op) {
      case op_t::constant: *++top = numbers[in->left.slot]; continue;
      case op_t::load:
        if (!fetch(in->left, *++top)) return false;
        continue;
      case op_t::negate:
        *top = top->type == value_t::type_int ? make_int(wrap(-static_cast<std::int64_t>(top->i)))
                                              : make_float(-top->f);
        continue;
      case op_t::positive: continue;
      case op_t::logical_not: *top = make_bool(int_of(*top) == 0); continue;
      OX_ALG_BINARY(multiply, both_int(l, r) ? make_int(wrap(static_cast<std::int64_t>(l.i) * r.i))
                                             : make_float(float_of(l) * float_of(r)))
      OX_ALG_BINARY(divide, divide(l, r))
      OX_ALG_BINARY(modulo, modulo(l, r))
      OX_ALG_BINARY(add, both_int(l, r) ? make_int(wrap(static_cast<std::int64_t>(l.i) + r.i))
                                        : make_float(float_of(l) + float_of(r)))
      OX_ALG_BINARY(subtract, both_int(l, r) ? make_int(wrap(static_cast<std::int64_t>(l.i) - r.i))
                                             : make_float(float_of(l) - float_of(r)))
      OX_ALG_BINARY(shift_left, make_int(static_cast<int>(static_cast<std::uint32_t>(int_of(l)) << (int_of(r) & 31))))
      OX_ALG_BINARY(shift_right, make_int(int_of(l) >> (int_of(r) & 31)))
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
      case op_t::call:
        // The arguments lie in written order, the last on top.
        top -= arity(in->builtin) - 1;
        *top = call(in->builtin, top);
        continue;
      case op_t::jump_if_false:
        if (int_of(*top--) == 0) in = code + in->target - 1;
        continue;
      case op_t::jump: in = code + in->target - 1; continue;
    }
  }
  if (top->type == value_t::type_int)
    out.assign(top->i);
  else
    out.assign(top->f);
  return true;
}

#undef OX_ALG_BINARY

}  // namespace ox::alg
