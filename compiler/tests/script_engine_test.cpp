/*
 * Checks the script engine that evaluates JavaScript text: what a result becomes, how failures
 * read and what an engine remembers. Passing a default to eval asks for an integer, leaving it out
 * asks for text. Variables and functions stay in the engine between calls, so code brought in by
 * add or file_add is there for later evaluations. Failures throw with a text that begins with the
 * method's name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "ox/exception.h"
#include "ox/script/engine.h"
#include "strudel_fixture.h"

namespace {

using strudel_test::error_of;

class script_engine_test : public ::testing::Test {
protected:
  com_scope_t com;
};

TEST_F(script_engine_test, integer_results_and_their_conversions) {
  ox::script::engine_t engine;
  engine.add("var rate; function nothing() {} function half(v) { return v / 2; }");
  struct case_t {
    const char* expression;
    std::int32_t value;
  };
  // Half of 5 is 2.5 and goes to 2, half of 7 is 3.5 and goes to 4. True is -1, as in a COM
  // boolean, not 1.
  const case_t cases[] = {
      {"null", -7},            // null gives the default
      {"nothing()", 0},        // undefined gives 0
      {"rate", 0},
      {"half(5)", 2},          // halves round to even
      {"half(7)", 4},
      {"-2.5", -2},
      {"2.6", 3},
      {"true", -1},
      {"'12'", 12},
      {"24 + 3 * 8", 48},
  };
  // The default -7 is no other row's result, so only null can have produced it.
  for (const auto& c : cases) EXPECT_EQ(engine.eval(c.expression, -7), c.value) << c.expression;
  // Text that is no number, a value beyond 32 bits and NaN must throw instead of giving the
  // default.
  for (const char* bad : {"'twelve'", "4e10", "0 / 0"})
    EXPECT_EQ(error_of([&] { engine.eval(bad, 0); }).rfind("ox::script::engine_t::eval: ", 0), 0u) << bad;
}

TEST_F(script_engine_test, text_results_and_statements) {
  ox::script::engine_t engine;
  engine.add("var vector_size; var sample_rate; var brick_period;");
  engine.eval("vector_size = 8; sample_rate = 48000;");
  // An assignment yields its value: 8 / 48000, written with 15 significant digits.
  EXPECT_EQ(engine.eval("brick_period = vector_size / sample_rate;"), "0.000166666666666667");
  EXPECT_EQ(engine.eval("vector_size"), "8");
  EXPECT_EQ(engine.eval("undefined"), "");
  EXPECT_EQ(engine.eval("'x' + vector_size"), "x8");
}

TEST_F(script_engine_test, copies_share_one_engine) {
  ox::script::engine_t engine;
  ox::script::engine_t copy = engine;
  // Added after the copy was made, so the copy can see it only by sharing the engine's state.
  engine.add("var shared = 41;");
  EXPECT_EQ(copy.eval("shared + 1", 0), 42);
}

TEST_F(script_engine_test, failures_end_in_the_two_texts) {
  ox::script::engine_t engine;
  std::string added = error_of([&] { engine.add("function broken( {"); });
  EXPECT_EQ(added.rfind("ox::script::engine_t::add: SyntaxError", 0), 0u) << added;
  std::string evaluated = error_of([&] { engine.eval("undeclared_name * 2"); });
  EXPECT_EQ(evaluated.rfind("ox::script::engine_t::eval: ReferenceError", 0), 0u) << evaluated;

  engine.timeout_set(50);
  EXPECT_EQ(error_of([&] { engine.eval("for (;;) {}", 0); }),
            "ox::script::engine_t::eval: The script ran longer than its time-out of 50 ms");

  // A script that takes memory without end meets the heap limit well before its time-out.
  ox::script::engine_t hungry;
  hungry.timeout_set(120000);
  EXPECT_EQ(error_of([&] { hungry.eval("var text = 'y'; for (;;) text += text;"); }),
            "ox::script::engine_t::eval: The script needed more than its heap limit of " +
                std::to_string(ox::script::heap_limit_default) + " bytes");
}

TEST_F(script_engine_test, files_are_added_line_by_line) {
  // The process number keeps test runs at the same time from using one file.
  auto path = std::filesystem::temp_directory_path() / ("engine_" + std::to_string(::getpid()) + ".cyc.js");
  {
    std::ofstream out(path, std::ios::binary);
    // Binary mode keeps the line ends as written. The last line has none and must still count:
    // channels is 2, so the function gives 24 + 3 * 2 = 30.
    out << "function root_evaluate() {\r\n  return 24 + 3 * channels;\r\n}\r\nvar channels = 2 // no line end";
  }
  ox::script::engine_t engine;
  EXPECT_TRUE(engine.file_add(path.string()));
  EXPECT_EQ(engine.eval("root_evaluate();", 0), 30);
  std::filesystem::remove(path);
  // A missing file gives false, not an exception, and what was added earlier stays.
  EXPECT_FALSE(engine.file_add(path.string()));
  EXPECT_EQ(engine.eval("channels", 0), 2);
}

}  // namespace
