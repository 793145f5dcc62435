// How each token takes its operands out of the token list during parsing.
#include <algorithm>

#include "imp.h"
#include "ox/alg/token.h"

namespace ox::alg {
namespace {

// A missing operand counts as 0, so a function without arguments ends up with height 1.
int height_of(const token_ptr_t& t) { return t ? t->height() : 0; }

}  // namespace

// Orders tokens from weakest to strongest: finished terms first, then by parenthesis level, then
// by precedence. line_parse passes its arguments swapped to get the strongest first. In (1 + 2) *
// 3 the + has the deeper level and goes before the *, whatever their precedences.
bool token_less(const token_t& a, const token_t& b) {
  if (a.pending() != b.pending()) return !a.pending();
  if (a.level() != b.level()) return a.level() < b.level();
  return a.precedence() < b.precedence();
}

// Turns an operator that has its operands into a term: with pending_ at 0, a neighbour may now
// take it as an operand. Call it after the operands are stored, because `height` is computed from
// them and line_parse checks it against max_tree_height.
void token_t::constructed(int height) {
  pending_ = 0;
  precedence_ = -15;
  --level_;
  height_ = height;
}

// A term has nothing to take.
bool token_t::construct(token_list_t&, token_list_t::iterator, std::string&) {
  --level_;
  return true;
}

// Takes the token to the right: the list [-, x] becomes [-], with x held in operand_.
bool unary_t::construct(token_list_t& list, token_list_t::iterator position, std::string& error) {
  auto next = std::next(position);
  if (next == list.end()) {
    error = "unary_t::construct() -- expected right operand";
    return false;
  }
  // Stronger operators have been constructed by now, so a neighbour that is still pending is a
  // weaker or later operator and has no value to offer.
  if ((*next)->pending()) {
    error = "unary_t::construct() -- right operand does not evaluate to a term";
    return false;
  }
  // Only finished terms are erased from the list. line_parse holds iterators to the operators it
  // has yet to visit, and those are still pending, so none of them is lost.
  operand_ = std::move(*next);
  list.erase(next);
  constructed(1 + height_of(operand_));
  return true;
}

namespace {

// The checks shared by two-operand operators and assignment; `who` names the class in messages.
bool take_two(token_list_t& list, token_list_t::iterator position, std::string& error, const char* who,
              token_ptr_t& left, token_ptr_t& right) {
  // Tested before std::prev, which must not step back from the first element.
  if (position == list.begin()) {
    error = std::string(who) + " -- expected left operand";
    return false;
  }
  auto before = std::prev(position);
  auto after = std::next(position);
  if (after == list.end()) {
    error = std::string(who) + " -- expected right operand";
    return false;
  }
  if ((*before)->pending()) {
    error = std::string(who) + " -- left operand does not evaluate to a term";
    return false;
  }
  if ((*after)->pending()) {
    error = std::string(who) + " -- right operand does not evaluate to a term";
    return false;
  }
  // Both neighbours have passed their checks before either is moved, so a failure leaves the list
  // as it was.
  left = std::move(*before);
  right = std::move(*after);
  list.erase(before);
  list.erase(after);
  return true;
}

}  // namespace

// The list [2, *, 3] becomes [*], with 2 and 3 as its children. The height is one more than that
// of the taller side.
bool binary_t::construct(token_list_t& list, token_list_t::iterator position, std::string& error) {
  if (!take_two(list, position, error, "binary_t::construct()", left_, right_)) return false;
  constructed(1 + std::max(height_of(left_), height_of(right_)));
  return true;
}

// Takes its sides as binary_t does, but keeps them as target_ and value_.
bool assign_t::construct(token_list_t& list, token_list_t::iterator position, std::string& error) {
  if (!take_two(list, position, error, "assign_t::construct()", target_, value_)) return false;
  constructed(1 + std::max(height_of(target_), height_of(value_)));
  return true;
}

// line_parse has already dropped the ':', so a ? b : c arrives as [a, ?, b, c]: the test is on the
// left and both branches are on the right.
bool conditional_assignment_t::construct(token_list_t& list, token_list_t::iterator position,
                                         std::string& error) {
  const char* fault = nullptr;
  auto first = std::next(position);
  // std::next must not be applied to end(), so a missing first branch makes the second one missing
  // too.
  auto second = first == list.end() ? list.end() : std::next(first);
  if (position == list.begin())
    fault = "expected test operand";
  else if (first == list.end())
    fault = "expected first operand";
  else if (second == list.end())
    fault = "expected second operand";
  else if ((*std::prev(position))->pending())
    fault = "test operand does not evaluate to a term";
  else if ((*first)->pending())
    fault = "first operand does not evaluate to a term";
  else if ((*second)->pending())
    fault = "second operand does not evaluate to a term";
  // Nothing has been moved up to here, so a failed check leaves the list unchanged.
  if (fault) {
    error = std::string("conditional_assignment_t::construct() -- ") + fault;
    return false;
  }
  auto test = std::prev(position);
  test_ = std::move(*test);
  first_ = std::move(*first);
  second_ = std::move(*second);
  list.erase(test);
  list.erase(first);
  list.erase(second);
  constructed(1 + std::max({height_of(test_), height_of(first_), height_of(second_)}));
  return true;
}

// However many parameters the function has, it takes a single token, the tree to its right that
// holds the arguments.
bool internal_function_t::construct(token_list_t& list, token_list_t::iterator position, std::string& error) {
  if (position == list.end()) {
    error = "internal_function_t::construct() -- bad iterator";
    return false;
  }
  // Without parameters the next token is left alone. The parentheses of f() are gone by now, so
  // whatever follows belongs to the rest of the expression.
  if (!definition_->parameters.empty()) {
    auto next = std::next(position);
    if (next == list.end()) {
      error = "internal function " + name() + " -- not enough arguments";
      return false;
    }
    if ((*next)->pending()) {
      error = "internal function " + name() + " -- no arguments or parse error";
      return false;
    }
    argument_ = std::move(*next);
    list.erase(next);
  }
  constructed(1 + height_of(argument_));
  return true;
}

// Works like internal_function_t, but the prototype decides: a count other than 0 takes one token.
// The number of arguments inside that token is not compared with the count here.
bool external_function_t::construct(token_list_t& list, token_list_t::iterator position, std::string& error) {
  if (position == list.end()) {
    error = "external_function_t::construct() -- bad iterator";
    return false;
  }
  if (prototype_.argument_count != 0) {
    auto next = std::next(position);
    if (next == list.end()) {
      error = "external function " + name() + " -- not enough arguments";
      return false;
    }
    if ((*next)->pending()) {
      error = "external function " + name() + " -- parse error";
      return false;
    }
    argument_ = std::move(*next);
    list.erase(next);
  }
  // argument_ is empty for a function of no arguments, which gives height 1.
  constructed(1 + height_of(argument_));
  return true;
}

}  // namespace ox::alg
