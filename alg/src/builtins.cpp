// The functions every evaluator starts with.
#include <cmath>
#include <iostream>

#include "imp.h"
#include "ox/exception.h"
#include "program.h"

namespace ox::alg {
namespace {

// The mathematical routines compute in double and return a single-precision float.
template <double (*F)(double)>
value_t math1(algebra_t&, value_t x) {
  // An int argument passes through single precision before the double computation, so 16777217
  // enters F as 16777216.
  return value_t(F(static_cast<double>(x.float_get())));
}

// math1 needs a function of exactly double(double) as its template argument, and the std:: names
// are overloaded, so each routine gets a plain wrapper.
double sqrt_d(double x) { return std::sqrt(x); }
double sin_d(double x) { return std::sin(x); }
double cos_d(double x) { return std::cos(x); }
double tan_d(double x) { return std::tan(x); }
double log_d(double x) { return std::log(x); }
double log10_d(double x) { return std::log10(x); }
double floor_d(double x) { return std::floor(x); }
double ceil_d(double x) { return std::ceil(x); }

// Keeps the type of a number: abs(-2.5) gives the float 2.5 and abs(-3) the int 3. Whatever is not
// a float is read through int_get.
value_t abs_f(algebra_t&, value_t x) {
  if (x.is_float()) return value_t(std::fabs(x.float_get()));
  // The absolute value of the smallest int wraps to itself, as the int negation does.
  return value_t(x.int_get() < 0 ? negate(value_t(x.int_get())) : value_t(x.int_get()));
}

// The second argument wins only when it is strictly greater, so a tie returns the first. The
// chosen argument comes back with its own type: max(2, 2.0) is the int 2, max(1, 2.5) the float
// 2.5. numbers::call chooses the same way.
value_t max_f(algebra_t&, value_t a, value_t b) { return greater(b, a).int_get() ? b : a; }
value_t min_f(algebra_t&, value_t a, value_t b) { return less(b, a).int_get() ? b : a; }

// Even two ints are computed as floating-point numbers, so pow(2, 3) gives 8 as a float.
value_t pow_f(algebra_t&, value_t x, value_t y) {
  return value_t(std::pow(static_cast<double>(x.float_get()), static_cast<double>(y.float_get())));
}

// Gives the root of a*x*x + b*x + c that adds the square root; the other root is not computed. For
// a=1, b=-3, c=2: d = 9 - 8 = 1, s = 1 + 3 = 4, t = 2, and the result is 2.
value_t quad_f(algebra_t&, value_t av, value_t bv, value_t cv) {
  const float a = av.float_get(), b = bv.float_get(), c = cv.float_get();
  // These float steps match quad_float in number_ops.h, rounding included. Change both together,
  // or a compiled program and a tree walk may differ in the last digits.
  const float d = b * b - (a * 4.0f) * c;
  if (d < 0.0f) throw exception_t("quadratic -- non-real result");
  const float r = static_cast<float>(std::sqrt(static_cast<double>(d)));
  const float s = r - b;
  const float t = a + a;
  return value_t(s / t);
}

// Does not return. The text goes in as an argument of "%s", not as the format, so a percent sign
// in it is printed as it stands.
value_t func_error_f(algebra_t&, value_t x) {
  if (x.is_string()) throw exception_t("algebra evaluator -- %s", x.string_get().c_str());
  throw exception_t("algebra evaluator");
}

// Hands its argument back unchanged, so a call can be wrapped around any part of an expression to
// show that part's value. std::endl flushes, so the line is out even if a later step throws.
value_t func_output_f(algebra_t&, value_t x) {
  std::cout << x << std::endl;
  return x;
}

// Leaves by exception, so operators around the call do not run: in 1 + return(5) the addition
// never happens and 5 is the value of the list being evaluated.
value_t return_f(algebra_t&, value_t x) { throw algebra_t::imp_t::return_exception_t{std::move(x)}; }

value_t evaluate_f(algebra_t& caller, value_t text) {
  if (!text.is_string()) throw exception_t("algebra_t::evaluate_f() -- non-string argument to 'evaluate'");
  // A new evaluator with the caller's variables only: the text cannot change the caller.
  nesting_guard_t guard(caller, call_weight);
  // Functions and macros registered with the caller are not handed over; the inner evaluator
  // starts with the built-ins.
  algebra_t inner;
  inner.state().variables_replace(caller.state().variables);
  // Taken after the guard has counted this call, so the count goes on instead of starting at zero
  // in each inner evaluator. Without it a text that evaluates itself would never reach
  // max_nesting.
  inner.state().nesting = caller.state().nesting;
  return inner.evaluate(text.string_get());
}

// Unlike evaluate_f, this parses and runs the text in the calling evaluator itself, so variables
// that the text assigns stay assigned.
value_t assign_f(algebra_t& algebra, value_t name, value_t value) {
  if (!name.is_string()) throw exception_t("algebra_t::assign_f() -- non-string value in arg 1");
  const std::string text = value.string_get(false, 6);
  nesting_guard_t guard(algebra, call_weight);
  token_list_t list;
  // A text that does not parse is an error; a half-built tree is never evaluated.
  if (!algebra.parse(text, list)) {
    // A blank text leaves the previous error text in place, so error_get() could report an older
    // failure here; the blank case therefore needs its own message.
    if (algebra.state().blank_statement)
      throw exception_t("algebra_t::assign_f() -- nothing to evaluate in '%s'", text.c_str());
    throw exception_t(algebra.error_get());
  }
  value_t result = algebra.evaluate(list);
  list.clear();
  const std::string target = name.string_get();
  // Written only after the text has run, so the text still sees the old value: with x = 4,
  // assign("x", "x + 1") stores 5. If the evaluation throws, this write does not happen.
  algebra.variable_ref(target) = result;
  return algebra.variable_get(target);
}

// Counts bytes, not characters: a letter that takes two bytes in UTF-8 adds 2. A number is
// refused, not converted to text.
value_t strlen_f(algebra_t&, value_t text) {
  if (!text.is_string()) throw exception_t("algebra_t::strlen_f() -- non-string argument passed");
  return value_t(static_cast<int>(text.string_get().size()));
}

// The name comes as a string: defined("x") asks about x, while defined(x) asks about the variable
// whose name x holds.
value_t defined_f(algebra_t& algebra, value_t name) {
  if (!name.is_string()) throw exception_t("algebra_t::defined_f() -- non-string argument to 'defined'");
  return value_t(algebra.variable_defined(name.string_get()));
}

// A missing variable and one that holds the int 0 give the same result; defined tells them apart.
value_t exists_f(algebra_t& algebra, value_t name) {
  if (!name.is_string()) throw exception_t("algebra_t::exists_f() -- non-string argument to 'defined'");
  const value_t* v = algebra.variable_find(name.string_get());
  return v ? *v : value_t(0);
}

}  // namespace

// The static table is filled on the first call and is const from then on, so evaluators can share
// it. The returned reference stays valid until the program ends.
const std::shared_ptr<const prototypes_t>& builtin_prototypes() {
  static const std::shared_ptr<const prototypes_t> table = [] {
    auto t = std::make_shared<prototypes_t>();
    // `slot` is a pointer to the prototype_t member that receives the routine, and it must fit
    // `count`: routine2 goes with 2 arguments. A `numeric` other than none names the counterpart
    // in numbers::call, which must give the same results as the routine.
    auto add = [&t](const char* name, int count, auto slot, auto routine,
                    numeric_builtin_t numeric = numeric_builtin_t::none) {
      prototype_t p;
      p.name = name;
      p.argument_count = count;
      p.numeric = static_cast<std::uint8_t>(numeric);
      p.*slot = std::move(routine);
      (*t)[name] = std::move(p);
    };
    add("abs", 1, &prototype_t::routine1, prototype_t::routine1_t(abs_f), numeric_builtin_t::abs);
    add("sqrt", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<sqrt_d>), numeric_builtin_t::sqrt);
    add("sin", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<sin_d>), numeric_builtin_t::sin);
    add("cos", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<cos_d>), numeric_builtin_t::cos);
    add("tan", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<tan_d>), numeric_builtin_t::tan);
    add("max", 2, &prototype_t::routine2, prototype_t::routine2_t(max_f), numeric_builtin_t::max);
    add("min", 2, &prototype_t::routine2, prototype_t::routine2_t(min_f), numeric_builtin_t::min);
    add("pow", 2, &prototype_t::routine2, prototype_t::routine2_t(pow_f), numeric_builtin_t::pow);
    add("log", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<log_d>), numeric_builtin_t::log);
    add("log10", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<log10_d>), numeric_builtin_t::log10);
    add("floor", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<floor_d>), numeric_builtin_t::floor);
    add("ceil", 1, &prototype_t::routine1, prototype_t::routine1_t(math1<ceil_d>), numeric_builtin_t::ceil);
    add("quad", 3, &prototype_t::routine3, prototype_t::routine3_t(quad_f), numeric_builtin_t::quad);
    // The entries from here on keep numeric_builtin_t::none: they work on strings, print, throw or
    // need the evaluator, which numbers::call cannot do.
    add("func_error", 1, &prototype_t::routine1, prototype_t::routine1_t(func_error_f));
    add("func_output", 1, &prototype_t::routine1, prototype_t::routine1_t(func_output_f));
    add("return", 1, &prototype_t::routine1, prototype_t::routine1_t(return_f));
    add("evaluate", 1, &prototype_t::routine1, prototype_t::routine1_t(evaluate_f));
    add("assign", 2, &prototype_t::routine2, prototype_t::routine2_t(assign_f));
    add("strlen", 1, &prototype_t::routine1, prototype_t::routine1_t(strlen_f));
    add("defined", 1, &prototype_t::routine1, prototype_t::routine1_t(defined_f));
    add("exists", 1, &prototype_t::routine1, prototype_t::routine1_t(exists_f));
    return t;
  }();
  return table;
}

}  // namespace ox::alg
