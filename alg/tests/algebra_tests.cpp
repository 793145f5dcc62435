/*
 * Runs expressions, macros and host functions through the evaluator and compares what comes out.
 * outcome() and show() turn a value or an exception message into one text, so a single string
 * comparison covers type, value and failure. Evaluators are local to a test and not shared with
 * others. Inside a test, later lines build on the variables, macros and functions set before them,
 * so their order matters.
 */
#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

TEST(algebra, variables_persist_across_evaluations) {
  algebra_t a;
  EXPECT_EQ(outcome(a, "x = 2"), "i:2");
  EXPECT_EQ(outcome(a, "x * 3"), "i:6");
  a.variable_set_float("f", 0.5f);
  a.variable_set_double("d", 2.25);
  a.variable_set_long("l", 40L);
  a.variable_set_string("s", "text");
  a.variable_set_value("v", value_t(1.5f));
  EXPECT_EQ(outcome(a, "f + d + l"), "f:42.75");
  EXPECT_EQ(outcome(a, "s + v"), "s:text1.5");
  EXPECT_TRUE(a.variable_defined("s"));
  EXPECT_FALSE(a.variable_defined("nope"));
  // variable_ref() creates a missing name, which reads as int 0 until it is assigned;
  // variable_get() throws for one instead.
  a.variable_ref("fresh") = value_t(3);
  EXPECT_EQ(a.variable_get("fresh").int_get(), 3);
  EXPECT_EQ(show(a.variable_ref("created")), "i:0");
  try {
    a.variable_get("name");
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "get--cound not find variable 'name'\n");
  }
  // v is defined, but the tokenizer takes the longest name, so v2 is a term of its own.
  EXPECT_EQ(outcome(a, "v2"), "error:label_t::evaluate() -- access to undefined term, 'v2'");
}

TEST(algebra, evaluation_order_and_assignment_targets) {
  algebra_t a;
  a.variable_set_int("a", 0);
  // a = 2 runs first and gives 2, then a = 1 gives 1: the sum is 3 and a ends as 1.
  EXPECT_EQ(outcome(a, "(a = 1) + (a = 2)"), "i:3");
  EXPECT_EQ(a.variable_get("a").int_get(), 1);  // the right operand runs first
  EXPECT_EQ(outcome(a, "0 && (b = 1)"), "i:0");
  EXPECT_TRUE(a.variable_defined("b"));  // no short circuit
  EXPECT_EQ(outcome(a, "1 ? 2 : (c = 3)"), "i:2");
  EXPECT_FALSE(a.variable_defined("c"));  // only the chosen branch runs
  // A string works as a target and names the variable, also when it is computed: 'a' + 'b' sets
  // ab. Names that no identifier could spell can be set this way.
  EXPECT_EQ(outcome(a, "'x' = 5"), "i:5");
  EXPECT_EQ(a.variable_get("x").int_get(), 5);
  EXPECT_EQ(outcome(a, "('a' + 'b') = 6"), "i:6");
  EXPECT_EQ(a.variable_get("ab").int_get(), 6);
  EXPECT_EQ(outcome(a, "'odd name!' = 7"), "i:7");
  EXPECT_EQ(a.variable_get("odd name!").int_get(), 7);
  // A target that is neither a plain name nor a string is refused, even a conditional between two
  // names.
  const case_t refused[] = {
      {"(1 + 2) = 5", "error:non lvalue"}, {"-1 = 2", "error:non lvalue"},     {"3 = 4", "error:non lvalue"},
      {"1.5 = 4", "error:non lvalue"},     {"(y = 1) = 2", "error:non lvalue"}, {"(1 ? y : y) = 2", "error:non lvalue"},
      {"sqrt 4 = 1", "error:non lvalue"},
  };
  for (const auto& c : refused) EXPECT_EQ(outcome(a, c.text), c.expected) << c.text;
  // A failing evaluation keeps the assignments made before the failure.
  EXPECT_EQ(outcome(a, "(z = 1) + 1 / 0"), "error:divide by zero");
  EXPECT_FALSE(a.variable_defined("z"));  // right first: the division failed before z was set
  EXPECT_EQ(outcome(a, "1 / 0 + (z = 1)"), "error:divide by zero");
  EXPECT_TRUE(a.variable_defined("z"));
}

TEST(algebra, user_functions_run_in_a_copy) {
  algebra_t a;
  a.macro_define("f(a, b)", "a - b");
  a.macro_define("setter(v)", "x = v");
  // return ends the body with 7, so the + 1 is not applied, while the caller's expression goes on:
  // 7 * 2 is 14.
  a.macro_define("early()", "return(7) + 1");
  a.variable_set_int("x", 1);
  EXPECT_EQ(outcome(a, "f(5, 2)"), "i:3");
  EXPECT_EQ(outcome(a, "f(1)"), "error:internal function f -- 1 arguments found, 2 expected");
  EXPECT_EQ(outcome(a, "setter(9)"), "i:9");
  EXPECT_EQ(a.variable_get("x").int_get(), 1);
  EXPECT_EQ(outcome(a, "early() * 2"), "i:14");
  a.macro_define("uses_macro()", "K");  // macros of the caller apply inside the body
  // K is defined after the function that uses it, so 42 shows that the body's macros are not fixed
  // when the function is defined.
  a.macro_define("K", "40 + 2");
  EXPECT_EQ(outcome(a, "uses_macro()"), "i:42");
}

// A function that reaches itself, through a name that was a plain label when it was defined, stops
// at the nesting limit instead of overflowing the stack.
TEST(algebra, runaway_recursion_is_an_error) {
  algebra_t a;
  a.macro_define("loop()", "loop + 1");
  EXPECT_EQ(outcome(a, "loop()"), "error:algebra_t::evaluate() -- expression nested too deeply");
  algebra_t b;
  // The text in t evaluates t again, so each level starts another one until the limit stops it.
  b.variable_set_string("t", "evaluate(t)");
  EXPECT_EQ(outcome(b, "evaluate(t)"), "error:algebra_t::evaluate() -- expression nested too deeply");
  algebra_t c;
  c.variable_set_string("t", "assign('u', t)");
  EXPECT_EQ(outcome(c, "assign('u', t)"), "error:algebra_t::evaluate() -- expression nested too deeply");
  EXPECT_EQ(outcome(c, "1 + 1"), "i:2");  // the evaluator is usable afterwards
}

TEST(algebra, evaluate_or_string_and_blank_texts) {
  algebra_t a;
  // Hands back the text unchanged as a string when it does not parse, when its evaluation fails,
  // as in 1/0, or when it holds an open quote.
  EXPECT_EQ(show(a.evaluate_or_string("1 +")), "s:1 +");
  EXPECT_EQ(show(a.evaluate_or_string("2 * 3")), "i:6");
  EXPECT_EQ(show(a.evaluate_or_string("1/0")), "s:1/0");
  EXPECT_EQ(show(a.evaluate_or_string("'open")), "s:'open");
  algebra_t fresh;
  EXPECT_EQ(outcome(fresh, "  "), "error:");
  EXPECT_FALSE(fresh.parse("1 +"));
  // A blank text reports the reason of the last failed parse, as it stands.
  EXPECT_EQ(outcome(fresh, "// nothing\n"), "error:binary_t::construct() -- expected right operand");
  EXPECT_TRUE(fresh.parse("4"));
  // evaluate() without a text runs the tree kept from the last parse, and can do so repeatedly.
  EXPECT_EQ(show(fresh.evaluate()), "i:4");
  EXPECT_EQ(show(fresh.evaluate()), "i:4");
}

TEST(algebra, memory_stack) {
  algebra_t a;
  a.variable_set_int("y", 3);
  a.memory_push();
  a.evaluate("x = 1");
  a.evaluate("y = 7");
  // The copy takes the saved state along and is made before either pop, so both ways of popping
  // start from y = 7 over a saved y = 3.
  algebra_t b(a);
  // Removes only what was added since the push: x goes, while y keeps its new 7.
  a.memory_pop_diff();
  EXPECT_EQ(a.variable_get("y").int_get(), 7);
  EXPECT_FALSE(a.variable_defined("x"));
  b.memory_pop();
  EXPECT_EQ(b.variable_get("y").int_get(), 3);
  EXPECT_FALSE(b.variable_defined("x"));
  b.memory_pop();  // empty: nothing happens
  EXPECT_EQ(b.variable_get("y").int_get(), 3);
  EXPECT_THROW(
      {
        try {
          b.memory_pop_diff();
        } catch (const ox::exception_t& e) {
          EXPECT_STREQ(e.what(), "algebra_t::memory_pop_diff() -- stack is empty");
          // Thrown on so that EXPECT_THROW sees it; swallowed here, the outer check would fail.
          throw;
        }
      },
      ox::exception_t);
}

TEST(algebra, copies_are_independent) {
  algebra_t a;
  a.variable_set_int("v", 1);
  a.macro_define("M", "10");
  a.macro_define("f(x)", "x * M");
  ASSERT_TRUE(a.parse("f(v) + M"));
  algebra_t b(a);
  // f(1) + 10 is 1 * 10 + 10 = 20; with v = 5 it becomes 50 + 10 = 60.
  EXPECT_EQ(show(b.evaluate()), "i:20");  // the parsed tree came along
  b.variable_set_int("v", 5);
  EXPECT_EQ(show(b.evaluate()), "i:60");
  EXPECT_EQ(show(a.evaluate()), "i:20");
  algebra_t c;
  c = b;
  const algebra_t& same = c;
  c = same;  // copying into itself changes nothing
  EXPECT_EQ(show(c.evaluate()), "i:60");
  // A cloned tree keeps its function definition after the evaluator that held it is gone.
  std::unique_ptr<algebra_t> owner = std::make_unique<algebra_t>();
  owner->macro_define("g(x)", "x + 1");
  token_list_t list;
  ASSERT_TRUE(owner->parse("g(1)", list));
  token_list_t copy;
  // other has no g, so the result 1 + 1 = 2 can come only from the definition that the cloned
  // token carries.
  copy.push_back(list.front()->clone());
  owner.reset();
  algebra_t other;
  EXPECT_EQ(show(other.evaluate(copy)), "i:2");
}

TEST(algebra, definitions_list_in_definition_order) {
  algebra_t a;
  a.macro_define("PI", "3.14");
  a.macro_define("f(x, y)", "x + y");
  a.macro_define("g()", "1");
  a.macro_define("PI", "3");
  a.macro_undefine("PI");
  std::vector<std::pair<std::string, std::string>> out{{"kept", "first"}};
  a.definitions_get(out);
  // Plain macros come before functions, each group in the order defined. A redefinition adds an
  // entry and undefining removes none, so PI is listed twice. Entries already in the vector stay
  // in front.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"kept", "first"}, {"PI", "3.14"}, {"PI", "3"}, {"f( x, y )", "x + y"}, {"g(  )", "1"}};
  EXPECT_EQ(out, expected);
}

TEST(algebra, host_functions) {
  algebra_t a;
  int calls = 0;
  a.external_function_define("now", [&calls](algebra_t&) {
    ++calls;
    return value_t(100);
  });
  a.external_function_define("twice", [](algebra_t&, value_t v) { return multiply(v, value_t(2)); });
  a.external_function_define("sum3", [](algebra_t&, value_t x, value_t y, value_t z) { return add(add(x, y), z); });
  a.external_function_define(
      "count",
      [](algebra_t&, std::vector<value_t> values) { return value_t(static_cast<int>(values.size())); }, 6);
  // With and without brackets the function is called, once for each use, which the captured
  // counter confirms.
  EXPECT_EQ(outcome(a, "now + now()"), "i:200");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(outcome(a, "twice 2.5"), "f:5");
  // The first add() makes the text a1, so the second appends 2 instead of summing 1 and 2.
  EXPECT_EQ(outcome(a, "sum3('a', 1, 2)"), "s:a12");
  EXPECT_EQ(outcome(a, "count(1, 2, 3, 4, 5, 6)"), "i:6");
  EXPECT_EQ(outcome(a, "count(1, 2)"), "error:external function count -- 2 arguments found, 6 expected");
  // A tree keeps the prototype it was parsed with; texts parsed later see the new one.
  ASSERT_TRUE(a.parse("twice 1"));
  a.external_function_define("twice", [](algebra_t&, value_t) { return value_t(-1); });
  EXPECT_EQ(show(a.evaluate()), "i:2");
  EXPECT_EQ(outcome(a, "twice 1"), "i:-1");
  a.external_function_define("abs", [](algebra_t&, value_t) { return value_t("mine"); });
  EXPECT_EQ(outcome(a, "abs(-1)"), "s:mine");
  // Registrations belong to the one evaluator (and copies made after them).
  algebra_t copy(a);
  copy.external_function_define("now", [](algebra_t&) { return value_t(-5); });
  // The copy keeps the replaced abs but has its own now: "mine" + -5 gives mine-5, while a still
  // answers 100.
  EXPECT_EQ(outcome(copy, "abs(1) + now"), "s:mine-5");
  EXPECT_EQ(outcome(a, "now"), "i:100");
  EXPECT_EQ(outcome("abs(-1)"), "i:1");
  EXPECT_EQ(outcome("now"), "error:label_t::evaluate() -- access to undefined term, 'now'");
  // An empty routine is accepted at registration and reported only when the function is called.
  a.external_function_define("empty", prototype_t::routine1_t());
  EXPECT_EQ(outcome(a, "empty 1"), "error:external_function_t::evaluate() -- no prototype for function 'empty'");
}

TEST(algebra, free_evaluation_functions) {
  value_t v;
  // The last argument chooses how a failure is told: with false the call returns false, with true
  // it throws.
  EXPECT_TRUE(expression_evaluate("2 + 3 * 4", v, false));
  EXPECT_EQ(show(v), "i:14");
  EXPECT_FALSE(expression_evaluate("1 +", v, false));
  EXPECT_FALSE(expression_evaluate("1 / 0", v, false));
  EXPECT_FALSE(expression_evaluate("'open", v, false));
  EXPECT_THROW(expression_evaluate("1 +", v, true), ox::exception_t);
  EXPECT_THROW(expression_evaluate("1 / 0", v, true), ox::exception_t);
  // Starts at -1 so that the 0 from the integer division 1/4 is seen to be written.
  float f = -1.0f;
  EXPECT_TRUE(expression_evaluate_float("1/4", f));
  EXPECT_EQ(f, 0.0f);
  EXPECT_TRUE(expression_evaluate_float("1.0/4", f));
  EXPECT_EQ(f, 0.25f);
  EXPECT_FALSE(expression_evaluate_float("1 +", f));
}

}  // namespace
}  // namespace ox::alg::test

namespace ox::alg::test {
namespace {

// A parsed tree re-evaluated after the variables were restored or replaced reads the present ones.
TEST(algebra, parsed_tree_follows_restored_variables) {
  algebra_t a;
  token_list_t list;
  // Neither variable exists yet; parsing does not need them, because labels are looked up when the
  // tree is evaluated.
  ASSERT_TRUE(a.parse("y + x", list));
  a.variable_set_int("y", 1);
  a.memory_push();
  a.variable_set_int("x", 10);
  EXPECT_EQ(show(a.evaluate(list)), "i:11");
  a.variable_set_int("y", 2);
  EXPECT_EQ(show(a.evaluate(list)), "i:12");
  // y goes back to 1 and x, set after the push, disappears; with x = 5 the tree then gives 1 + 5 =
  // 6.
  a.memory_pop();
  EXPECT_THROW(a.evaluate(list), ox::exception_t);  // x is gone
  a.variable_set_int("x", 5);
  EXPECT_EQ(show(a.evaluate(list)), "i:6");
  algebra_t other;
  other.variable_set_int("x", 100);
  other.variable_set_int("y", 100);
  // The same list run by another evaluator reads that evaluator's variables, 100 + 100.
  EXPECT_EQ(show(other.evaluate(list)), "i:200");
  a = other;
  EXPECT_EQ(show(a.evaluate(list)), "i:200");
}

}  // namespace
}  // namespace ox::alg::test

namespace ox::alg::test {
namespace {

// Names set over and over, more of them than the evaluator remembers, each keeps its own value,
// also after the variables were restored, replaced or copied.
TEST(algebra, variables_set_by_name_stay_apart) {
  algebra_t a;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("v" + std::to_string(i));
  // Names of equal length or with the same letters, such as aXb and aYb or ab and ba, have to stay
  // separate variables too.
  names.insert(names.end(), {"a", "b", "c", "ab", "ba", "aXb", "aYb", "x_1", "x_2"});
  // Values encode round and index, with ints at odd places and floats at even ones: in round 4, a
  // at place 100 gets 4100.5 and b at 101 gets 4101.
  const auto set_all = [&](int round) {
    for (int i = 0; i < int(names.size()); ++i) {
      if (i % 2) a.variable_set_int(names[i], round * 1000 + i);
      else a.variable_set_float(names[i], float(round * 1000 + i) + 0.5f);
    }
  };
  const auto check_all = [&](int round) {
    for (int i = 0; i < int(names.size()); ++i) {
      const std::string expected =
          i % 2 ? "i:" + std::to_string(round * 1000 + i) : show(value_t(float(round * 1000 + i) + 0.5f));
      EXPECT_EQ(outcome(a, names[i]), expected) << names[i] << " round " << round;
    }
  };
  set_all(1);
  // Overwrites the same names at once, so a value left over from round 1 would show in
  // check_all(2).
  set_all(2);
  check_all(2);
  a.memory_push();
  set_all(3);
  a.variable_set_int("late", 1);
  a.memory_pop();
  EXPECT_FALSE(a.variable_defined("late"));
  check_all(2);
  set_all(4);  // into the restored variables, not the ones dropped
  check_all(4);
  algebra_t copy(a);
  copy.variable_set_int("a", -1);
  a.variable_set_string("b", "text");
  EXPECT_EQ(outcome(copy, "a"), "i:-1");
  EXPECT_EQ(outcome(a, "a"), "f:4100.5");
  EXPECT_EQ(outcome(copy, "b"), "i:4101");
  EXPECT_EQ(outcome(a, "b"), "s:text");
  a.variable_set_double("b", 1.25);
  EXPECT_EQ(outcome(a, "b"), "f:1.25");
  a.evaluate("c = 7");  // assignment and setting by name reach one variable
  EXPECT_EQ(a.variable_get("c").int_get(), 7);
  a.variable_set_long("c", 8L);
  EXPECT_EQ(outcome(a, "c * 2"), "i:16");
}

}  // namespace
}  // namespace ox::alg::test
