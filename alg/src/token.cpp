// Evaluating, assigning through and cloning tokens.
#include "ox/alg/token.h"

#include "imp.h"
#include "ox/exception.h"
#include "program.h"

namespace ox::alg {

// The limit is tested before the count rises, so a guard that throws leaves the count as it was;
// its destructor does not run either. A sum equal to max_nesting still passes.
nesting_guard_t::nesting_guard_t(algebra_t& algebra, int weight)
    : count_(algebra.state().nesting), weight_(weight) {
  if (count_ + weight_ > max_nesting) throw exception_t("algebra_t::evaluate() -- expression nested too deeply");
  count_ += weight_;
}

// The first inline_.size() values go into inline_ and the rest into more_, so the value at index k
// past the inline part is more_[k - inline_.size()].
void argument_list_t::push_back(value_t v) {
  if (size_ < inline_.size())
    inline_[size_] = std::move(v);
  else
    more_.push_back(std::move(v));
  // Raised last, so a push that throws leaves the size unchanged.
  ++size_;
}

std::vector<value_t> argument_list_t::to_vector() const {
  std::vector<value_t> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
  return out;
}

// By default a token yields exactly one argument, its value; sequencer_t overrides this to yield
// those of both its sides.
void token_t::argument_push(algebra_t& algebra, argument_list_t& arguments) {
  arguments.push_back(evaluate(algebra));
}

token_t::~token_t() = default;

// Deleting needs the complete program_t, which program.h provides here; code that sees only the
// declaration can still destroy a token.
void token_t::program_delete_t::operator()(program_t* program) const { delete program; }

// A token without a compile of its own refuses, and since every parent below passes a false on,
// one such token leaves the whole tree to evaluate.
bool token_t::compile(program_t&) { return false; }

// The count rises before the compile, so after a failure it means nothing;
// external_function_t::compile returns without reading it.
bool token_t::compile_arguments(program_t& program, int& count) {
  ++count;
  return compile(program);
}

const program_t* token_t::compiled() {
  // The first call only counts to 1, and the second reaches 2 and compiles. From then on the left
  // test fails, so nothing is compiled again, even when the tree turned out to have no program. A
  // tree evaluated once never pays for compiling.
  if (evaluations_ < 2 && ++evaluations_ == 2) {
    program_t p = program_t::compile(*this);
    // An empty program is dropped, so a caller has only null to test for.
    if (!p.empty()) program_.reset(new program_t(std::move(p)));
  }
  return program_.get();
}

// The program and the evaluation count are not copied: a program refers to the label tokens of the
// tree it was compiled from, so a clone has to earn its own.
token_ptr_t token_t::copy_state(token_ptr_t into) const {
  into->pending_ = pending_;
  into->precedence_ = precedence_;
  into->level_ = level_;
  into->height_ = height_;
  return into;
}

namespace {

[[noreturn]] void non_lvalue() { throw exception_t("non lvalue"); }

// An operator or call used as an assignment target names the variable its string result spells.
void assign_through_result(token_t& token, algebra_t& algebra, const value_t& value) {
  // The target is evaluated as an ordinary expression, with all its side effects. If it yields the
  // text "x", the variable x is assigned; a number is refused before anything is stored.
  value_t target = token.evaluate(algebra);
  if (!target.is_string()) non_lvalue();
  algebra.variable_ref(target.string_get()) = value;
}

token_ptr_t clone_of(const token_ptr_t& token) { return token ? token->clone() : nullptr; }

}  // namespace

// ---- terms

token_ptr_t blank_token_t::clone() const { return copy_state(std::make_unique<blank_token_t>(name())); }
bool blank_token_t::compile(program_t& program) {
  program.emit_constant(value_t());
  return true;
}

void int_t::assign(algebra_t&, const value_t&) { non_lvalue(); }
token_ptr_t int_t::clone() const { return copy_state(std::make_unique<int_t>(name(), value_)); }
bool int_t::compile(program_t& program) {
  program.emit_constant(value_t(value_));
  return true;
}

void float_t::assign(algebra_t&, const value_t&) { non_lvalue(); }
token_ptr_t float_t::clone() const { return copy_state(std::make_unique<float_t>(name(), value_)); }
bool float_t::compile(program_t& program) {
  program.emit_constant(value_t(value_));
  return true;
}

// A text literal used as a target names a variable: assigning to "x" sets x.
void string_t::assign(algebra_t& algebra, const value_t& value) { algebra.variable_ref(content_) = value; }
token_ptr_t string_t::clone() const { return copy_state(std::make_unique<string_t>(content_)); }

unsigned long long algebra_t::imp_t::epoch_next() {
  // One counter serves the whole process and is atomic, so no two draws give the same number,
  // whichever algebra or thread asks. The first is 1. label_t::lookup relies on this, since it
  // compares epochs without checking which algebra they belong to.
  static std::atomic<unsigned long long> last{0};
  return ++last;
}

const value_t& label_t::lookup(algebra_t& algebra) {
  const auto& state = algebra.state();
  // The cached pointer is good only while the epoch stands, so anything that moves or removes a
  // variable's value must change the epoch. A new value written in place needs no change, because
  // it is read through the pointer.
  if (cached_epoch_ == state.epoch) return *cached_;
  const value_t* v = algebra.variable_find(name());
  if (!v) throw exception_t("label_t::evaluate() -- access to undefined term, '%s'", name().c_str());
  // Pointer and epoch are set together and only after a successful find, so an undefined name is
  // looked up again the next time.
  cached_ = v;
  cached_epoch_ = state.epoch;
  return *v;
}
value_t label_t::evaluate(algebra_t& algebra) { return lookup(algebra); }
bool label_t::compile(program_t& program) {
  // The program keeps this pointer, so it must not outlive the label.
  program.emit_load(this);
  return true;
}
void label_t::assign(algebra_t& algebra, const value_t& value) { algebra.variable_ref(name()) = value; }
token_ptr_t label_t::clone() const { return copy_state(std::make_unique<label_t>(name())); }

// ---- operators

void unary_t::assign(algebra_t& algebra, const value_t& value) { assign_through_result(*this, algebra, value); }

// The cast is unchecked: the caller must pass a new token that really is a unary_t. The operand is
// cloned deeply, so the two trees share no tokens.
token_ptr_t unary_t::clone_into(token_ptr_t into) const {
  static_cast<unary_t&>(*into).operand_ = clone_of(operand_);
  return copy_state(std::move(into));
}

void binary_t::assign(algebra_t& algebra, const value_t& value) { assign_through_result(*this, algebra, value); }

token_ptr_t binary_t::clone_into(token_ptr_t into) const {
  auto& b = static_cast<binary_t&>(*into);
  b.left_ = clone_of(left_);
  b.right_ = clone_of(right_);
  return copy_state(std::move(into));
}

template <class Derived, value_t (*Operation)(const value_t&)>
value_t unary_operator_T<Derived, Operation>::evaluate(algebra_t& algebra) {
  nesting_guard_t guard(algebra);
  return Operation(operand_->evaluate(algebra));
}

template <class Derived, value_t (*Operation)(const value_t&, const value_t&)>
value_t binary_operator_T<Derived, Operation>::evaluate(algebra_t& algebra) {
  nesting_guard_t guard(algebra);
  // Right before left is visible when an operand assigns: with a at 1, in a + (a = 2) the left a
  // already reads 2. Both sides are evaluated for every operator, so logical_and and logical_or do
  // not short-circuit.
  value_t r = right_->evaluate(algebra);
  value_t l = left_->evaluate(algebra);
  return Operation(l, r);
}

namespace {

using op_t = program_t::op_t;

// The instruction of each operator, chosen by specialisation; `none` for one that has none.
template <value_t (*Operation)(const value_t&)>
struct unary_op_of {
  static constexpr op_t op = op_t::none;
};
template <value_t (*Operation)(const value_t&, const value_t&)>
struct binary_op_of {
  static constexpr op_t op = op_t::none;
};
#define OX_ALG_UNARY_OP(function, instruction) \
  template <>                                 \
  struct unary_op_of<function> {              \
    static constexpr op_t op = instruction;   \
  };
#define OX_ALG_BINARY_OP(function, instruction) \
  template <>                                  \
  struct binary_op_of<function> {              \
    static constexpr op_t op = instruction;    \
  };
// These specialisations must stand before the instantiations further down that use them. The entry
// for positive is needed although it yields no instruction: without it the operator would count as
// none and its whole tree would be refused.
OX_ALG_UNARY_OP(negate, op_t::negate)
OX_ALG_UNARY_OP(positive, op_t::positive)
OX_ALG_UNARY_OP(logical_not, op_t::logical_not)
OX_ALG_BINARY_OP(multiply, op_t::multiply)
OX_ALG_BINARY_OP(divide, op_t::divide)
OX_ALG_BINARY_OP(modulo, op_t::modulo)
OX_ALG_BINARY_OP(add, op_t::add)
OX_ALG_BINARY_OP(subtract, op_t::subtract)
OX_ALG_BINARY_OP(shift_left, op_t::shift_left)
OX_ALG_BINARY_OP(shift_right, op_t::shift_right)
OX_ALG_BINARY_OP(less, op_t::less)
OX_ALG_BINARY_OP(less_equal, op_t::less_equal)
OX_ALG_BINARY_OP(greater, op_t::greater)
OX_ALG_BINARY_OP(greater_equal, op_t::greater_equal)
OX_ALG_BINARY_OP(equal, op_t::equal)
OX_ALG_BINARY_OP(not_equal, op_t::not_equal)
OX_ALG_BINARY_OP(bit_and, op_t::bit_and)
OX_ALG_BINARY_OP(bit_or, op_t::bit_or)
OX_ALG_BINARY_OP(logical_and, op_t::logical_and)
OX_ALG_BINARY_OP(logical_or, op_t::logical_or)
#undef OX_ALG_UNARY_OP
#undef OX_ALG_BINARY_OP

}  // namespace

template <class Derived, value_t (*Operation)(const value_t&)>
bool unary_operator_T<Derived, Operation>::compile(program_t& program) {
  constexpr op_t op = unary_op_of<Operation>::op;
  // Instructions emitted before a refusal are not taken back, so a false must reach the root and
  // the program be given up.
  if (op == op_t::none || !operand_->compile(program)) return false;
  program.emit(op);
  return true;
}

// The right operand is evaluated first, as in evaluate.
template <class Derived, value_t (*Operation)(const value_t&, const value_t&)>
bool binary_operator_T<Derived, Operation>::compile(program_t& program) {
  constexpr op_t op = binary_op_of<Operation>::op;
  // Compiling the left operand last puts it on top of the stack, where emit expects it: for 7 - 2
  // the 2 goes on first, then the 7, and subtract takes 7 as its left.
  if (op == op_t::none || !right_->compile(program) || !left_->compile(program)) return false;
  program.emit(op);
  return true;
}

// The member bodies are visible only in this file, so every operator class needs its line here for
// other files to link. A new operator also needs an entry in the table above if it is to compile
// into programs.
template class unary_operator_T<negate_t, negate>;
template class unary_operator_T<positive_t, positive>;
template class unary_operator_T<not_t, logical_not>;
template class binary_operator_T<multiply_t, multiply>;
template class binary_operator_T<divide_t, divide>;
template class binary_operator_T<modulo_t, modulo>;
template class binary_operator_T<add_t, add>;
template class binary_operator_T<subtract_t, subtract>;
template class binary_operator_T<leftshift_t, shift_left>;
template class binary_operator_T<rightshift_t, shift_right>;
template class binary_operator_T<less_t, less>;
template class binary_operator_T<less_equal_t, less_equal>;
template class binary_operator_T<greater_t, greater>;
template class binary_operator_T<greater_equal_t, greater_equal>;
template class binary_operator_T<equal_t, equal>;
template class binary_operator_T<not_equal_t, not_equal>;
template class binary_operator_T<bitand_t, bit_and>;
template class binary_operator_T<bitor_t, bit_or>;
template class binary_operator_T<and_t, logical_and>;
template class binary_operator_T<or_t, logical_or>;

void sequencer_t::argument_push(algebra_t& algebra, argument_list_t& arguments) {
  nesting_guard_t guard(algebra);
  // Left before right keeps the written order, and nested sequencers flatten: both (1, 2), 3 and
  // 1, (2, 3) push 1, 2, 3.
  left_->argument_push(algebra, arguments);
  right_->argument_push(algebra, arguments);
}

bool sequencer_t::compile_arguments(program_t& program, int& count) {
  return left_->compile_arguments(program, count) && right_->compile_arguments(program, count);
}

// A list has no value of its own; it is usable only through argument_push and compile_arguments.
value_t sequencer_t::evaluate(algebra_t&) { throw exception_t("sequencer_t::evaluate() -- syntax error"); }
void sequencer_t::assign(algebra_t&, const value_t&) { non_lvalue(); }

value_t conditional_assignment_t::evaluate(algebra_t& algebra) {
  nesting_guard_t guard(algebra);
  // Only the chosen branch is evaluated, so errors and assignments in the other one do not happen.
  return test_->evaluate(algebra).int_get() != 0 ? first_->evaluate(algebra) : second_->evaluate(algebra);
}

void conditional_assignment_t::assign(algebra_t&, const value_t&) { non_lvalue(); }

// The code is laid out as test, jump_if_false to the second branch, first branch, jump to the end,
// second branch.
bool conditional_assignment_t::compile(program_t& program) {
  if (!test_->compile(program)) return false;
  const std::size_t to_second = program.emit_jump(program_t::op_t::jump_if_false);
  if (!first_->compile(program)) return false;
  const std::size_t to_end = program.emit_jump(program_t::op_t::jump);
  // Landed after the jump to the end is emitted, so that a false test arrives at the second
  // branch; one step earlier it would arrive at that jump and skip the branch.
  program.land(to_second);
  if (!second_->compile(program)) return false;
  program.land(to_end);
  return true;
}

token_ptr_t conditional_assignment_t::clone() const {
  auto c = std::make_unique<conditional_assignment_t>();
  c->test_ = clone_of(test_);
  c->first_ = clone_of(first_);
  c->second_ = clone_of(second_);
  return copy_state(std::move(c));
}

value_t assign_t::evaluate(algebra_t& algebra) {
  nesting_guard_t guard(algebra);
  // The value comes before the target, so a target that is itself an expression sees the effects
  // of the value. Returning v lets assignments chain: in a = (b = 3) both get 3.
  value_t v = value_->evaluate(algebra);
  target_->assign(algebra, v);
  return v;
}

void assign_t::assign(algebra_t&, const value_t&) { non_lvalue(); }

token_ptr_t assign_t::clone() const {
  auto c = std::make_unique<assign_t>();
  c->target_ = clone_of(target_);
  c->value_ = clone_of(value_);
  return copy_state(std::move(c));
}

// ---- calls

internal_function_t::internal_function_t(function_definition_ptr_t definition)
    : token_t(definition->name, 3, 1), definition_(std::move(definition)) {}

value_t internal_function_t::evaluate(algebra_t& algebra) {
  nesting_guard_t guard(algebra, call_weight);
  argument_list_t arguments;
  const auto& parameters = definition_->parameters;
  // A function without parameters never evaluates what stands in its parentheses, so the count
  // stays 0 and passes the check below.
  if (!parameters.empty() && argument_) argument_->argument_push(algebra, arguments);
  if (arguments.size() != parameters.size())
    throw exception_t("internal function %s -- %d arguments found, %d expected", name().c_str(),
                      static_cast<int>(arguments.size()), static_cast<int>(parameters.size()));
  // The body runs in a copy, so its assignments never reach the caller's variables.
  algebra_t callee;
  callee.state().copy_from(algebra.state(), false);
  // Each call runs in a new algebra, so the count is carried over; otherwise recursion would start
  // afresh every time and never reach max_nesting.
  callee.state().nesting = algebra.state().nesting;
  // Set after the copy, so a parameter hides a caller's variable of the same name.
  for (std::size_t i = 0; i < parameters.size(); ++i) callee.variable_set_value(parameters[i], arguments[i]);
  return callee.evaluate(definition_->body);
}

void internal_function_t::assign(algebra_t& algebra, const value_t& value) {
  assign_through_result(*this, algebra, value);
}

token_ptr_t internal_function_t::clone() const {
  // The clone uses the same definition; only the argument tree is duplicated.
  auto c = std::make_unique<internal_function_t>(definition_);
  c->argument_ = clone_of(argument_);
  return copy_state(std::move(c));
}

external_function_t::external_function_t(prototype_t prototype)
    : token_t(prototype.name, 3, 1), prototype_(std::move(prototype)) {}

value_t external_function_t::evaluate(algebra_t& algebra) {
  nesting_guard_t guard(algebra);
  argument_list_t arguments;
  if (prototype_.argument_count != 0 && argument_) argument_->argument_push(algebra, arguments);
  if (static_cast<long>(arguments.size()) != prototype_.argument_count)
    throw exception_t("external function %s -- %d arguments found, %d expected", name().c_str(),
                      static_cast<int>(arguments.size()), prototype_.argument_count);
  const prototype_t& p = prototype_;
  // The first routine that is set wins. The check above compares only with argument_count, so a
  // prototype must pair each fixed routine with its own count, as routine2 with 2, or the indexing
  // here would not match the arguments.
  if (p.routine0) return p.routine0(algebra);
  if (p.routine1) return p.routine1(algebra, arguments[0]);
  if (p.routine2) return p.routine2(algebra, arguments[0], arguments[1]);
  if (p.routine3) return p.routine3(algebra, arguments[0], arguments[1], arguments[2]);
  if (p.routine_list) return p.routine_list(algebra, arguments.to_vector());
  throw exception_t("external_function_t::evaluate() -- no prototype for function '%s'", name().c_str());
}

// Only the built-ins on numbers compile, and only with as many arguments as they take.
bool external_function_t::compile(program_t& program) {
  // Zero is numeric_builtin_t::none, the first enumerator; such a function can only be called
  // through its routine.
  if (prototype_.numeric == 0) return false;
  int count = 0;
  if (argument_ && !argument_->compile_arguments(program, count)) return false;
  // A wrong count refuses instead of throwing, so the error is raised by evaluate, when the call
  // is actually reached.
  if (count != prototype_.argument_count) return false;
  program.emit_call(static_cast<numeric_builtin_t>(prototype_.numeric), count);
  return true;
}

void external_function_t::assign(algebra_t& algebra, const value_t& value) {
  assign_through_result(*this, algebra, value);
}

token_ptr_t external_function_t::clone() const {
  auto c = std::make_unique<external_function_t>(prototype_);
  c->argument_ = clone_of(argument_);
  return copy_state(std::move(c));
}

}  // namespace ox::alg
