/*
 * Follows raw text on its way to tokens: macros are replaced in the characters first, then
 * comments, strings, numbers and operators are recognized. Most checks go through outcome and so
 * see the tokens by the value or error they lead to. The macro tests keep one algebra_t across
 * several steps, since definitions stay in the evaluator until they are replaced or undefined.
 * Character sets are tested directly.
 */
#include "alg_test_util.h"
#include "ox/alg/char_set.h"

namespace ox::alg::test {
namespace {

TEST(char_set, membership_by_byte_value) {
  constexpr char_set_t set("ab_");
  // Evaluated by the compiler, so this also proves that the set can be built and queried in
  // constant expressions.
  static_assert(set.contains('a') && !set.contains('c'));
  EXPECT_FALSE(set.contains('\xe1'));  // a byte above 127 is not a signed-index accident
  EXPECT_TRUE(set.contains_all(""));
  EXPECT_TRUE(set.contains_all("a_b"));
  EXPECT_FALSE(set.contains_all("a b"));
}

TEST(tokenizer, number_literals) {
  // A number needs a point to be a float: 1e5 reads as the integer 1 followed by the name e5, two
  // terms without an operator. A leading 0 means octal unless the point comes next, so 0.5 is a
  // float while 09.5 leaves its point over. Integers wrap, and 4294967296, which is 2^32, becomes
  // 0.
  const case_t cases[] = {
      {"0x1F", "i:31"},  {"0X1F", "i:31"},   {"017", "i:15"},       {"08", "i:0"},
      {"0", "i:0"},      {"0.5", "f:0.5"},   {"1.5e-1", "f:0.15"},  {"12.", "f:12"},
      {"0x", "i:0"},     {"1.5e3", "f:1500"},
      // Only a minus belongs to an exponent: 1.5e reads as 1.5 and the plus is an addition.
      {"1.5e+3", "f:4.5"},
      {"1e5", "error:syntax error in 1e5  -- not enough operators"},
      {"4294967296", "i:0"},
      {"09.5", "error:algebra_t::unknown() - unidentified character '.'"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(tokenizer, strings_comments_and_statements) {
  // Quotes protect semicolons, comment marks and line feeds. A line comment has to be ended by a
  // line feed, and the end of the text inside one is an error. The byte 0xff ends the text outside
  // quotes, so the garbage after it is not read, but within quotes it is an ordinary character.
  const case_t cases[] = {
      {"'a;b'", "s:a;b"},
      {"\"a;b\"", "s:a;b"},
      {"'say \"hi\"'", "s:say \"hi\""},
      {"'a//b'", "s:a//b"},
      {"1 + 2; 3", "i:3"},
      {"1 /* x **/ + 2", "i:3"},
      {"1 /***/ + 2", "i:3"},
      {"1 /* / */ + 2", "i:3"},
      {"1 + // one\n 2", "i:3"},
      {"1\n2", "i:12"},  // a line feed joins the lines
      {"'a\nb'", "s:a\nb"},
      {"'abc", "error:unexpected EOF encountered"},
      {"1 // no line end", "error:unexpected EOF encountered"},
      {"1 /* open", "error:unexpected EOF encountered"},
      // After a slash the next character loses its meaning: the quote opens nothing for the reader,
      // and the tokenizer then runs past the end of the statement.
      {"1 /'abc", "error:algebra_t::nextc_get() - unexpected end-of-line"},
      {"8 /;2", "error:algebra_t::unknown() - unidentified character ';'"},
      {"'\xff'", "s:\xff"},
      {"1 + 2 \xff garbage", "i:3"},
      {"a\xc3\xa9", "error:algebra_t::unknown() - unidentified character '\xc3'"},
      {"1 ^ 2", "error:algebra_t::unknown() - unidentified character '^'"},
      {".5", "error:algebra_t::unknown() - unidentified character '.'"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(tokenizer, plus_and_minus_are_unary_after_start_parenthesis_separator_or_operator) {
  // In 2 - -3 the first minus follows a term and subtracts, the second follows an operator and
  // negates: 2 + 3 = 5. After a closing parenthesis, as in (2) - 1, the sign is binary again.
  const case_t cases[] = {
      {"- 3", "i:-3"},     {"2 - -3", "i:5"},  {"(- 3)", "i:-3"}, {"max(-1, -2)", "i:-1"},
      {"1 ? -1 : +2", "i:-1"}, {"(2) - 1", "i:1"}, {"2 + +3", "i:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(tokenizer, two_character_operators) {
  // The single & | ! < > are tested beside their longer forms because the tokenizer must look one
  // character ahead without swallowing an operand.
  const case_t cases[] = {
      {"1 <= 1", "i:1"}, {"1 >= 2", "i:0"}, {"1 << 2", "i:4"}, {"8 >> 2", "i:2"}, {"1 == 1", "i:1"},
      {"1 != 1", "i:0"}, {"1 && 1", "i:1"}, {"0 || 0", "i:0"}, {"3 & 1", "i:1"},  {"2 | 1", "i:3"},
      {"!0", "i:1"},     {"1 < 2", "i:1"},  {"3 > 2", "i:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(macros, substitution_by_whole_word) {
  algebra_t a;
  a.macro_define("PI", "3.14");
  EXPECT_EQ(outcome(a, "2*PI"), "f:6.28");
  EXPECT_EQ(outcome(a, "PIE"), "error:label_t::evaluate() -- access to undefined term, 'PIE'");
  EXPECT_EQ(outcome(a, "'PI'"), "s:3.14");  // raw text: quoted keys are replaced too
  // An underscore counts as part of the word, so PI is not found inside _PI.
  EXPECT_EQ(outcome(a, "_PI"), "error:label_t::evaluate() -- access to undefined term, '_PI'");
  // The text is pasted in as it stands, so the parentheses keep the product together next to other
  // operators.
  a.macro_define("TWO_PI", "(2 * PI)");  // a macro text may use other macros
  EXPECT_EQ(outcome(a, "TWO_PI"), "f:6.28");
  a.macro_define("PI", "3");
  EXPECT_EQ(outcome(a, "PI + 1"), "i:4");
  a.macro_undefine("PI");
  // Undefining an unknown key must pass without an exception.
  a.macro_undefine("never_defined");
  EXPECT_EQ(outcome(a, "PI"), "error:label_t::evaluate() -- access to undefined term, 'PI'");
  std::string expanded;
  a.macro_define("N", "10");
  // Gives the replaced text without evaluating it.
  a.macro_expand("N+N", expanded);
  EXPECT_EQ(expanded, "10+10");
}

TEST(macros, recursion_stops_at_fifty_substitutions) {
  algebra_t a;
  // Every replacement brings in another A, so nothing but the count ends it.
  a.macro_define("A", "A + 1");
  EXPECT_EQ(outcome(a, "A"),
            "error:algebra_t::macro_substitution() -- more than 50 macros substituted: aborting due to "
            "suspicion of recursion.");
  algebra_t b;
  b.macro_define("X", "1");
  // The limit counts replacements in one text, not nesting: fifty separate X are accepted and one
  // more is refused, though no macro refers to itself.
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += i ? "+X" : "X";
  EXPECT_EQ(outcome(b, fifty), "i:50");
  EXPECT_EQ(outcome(b, fifty + "+X").substr(0, 40), "error:algebra_t::macro_substitution() --");
}

TEST(macros, define_functions_and_keys) {
  algebra_t a;
  // A key with a parameter list defines a function, which is called rather than pasted in as text.
  a.macro_define("f(x, y)", "x + y");
  EXPECT_EQ(outcome(a, "f(1, 2)"), "i:3");
  a.macro_define(" g ( ) ", "7");
  // Blanks in the key are ignored, and a function without parameters may be called with or without
  // parentheses: 7 + 7 = 14.
  EXPECT_EQ(outcome(a, "g() + g"), "i:14");
  a.macro_define("_h(x,)", "x * 2");  // a function name may start with "_", the list may end with ","
  EXPECT_EQ(outcome(a, "_h 4"), "i:8");

  // A function body is parsed when it is defined, so x + is refused here and not at the first
  // call. _x is refused as a plain macro although _h was accepted as a function.
  struct {
    const char* key;
    const char* text;
    const char* error;
  } refused[] = {
      {"1abc", "1", "algebra_t::macro_define() -- ill-formed macro key"},
      {"", "1", "algebra_t::macro_define() -- empty macro key"},
      {"_x", "1", "algebra_t::macro_define() -- ill-formed macro key"},
      {"a-b", "1", "algebra_t::macro_define() -- ill-formed macro key"},
      {"k(x)", "", "algebra_t::macro_define() -- ill-formed macro key"},
      {"k(x)", "x +", "algebra_t::macro_define() -- ill-formed macro key"},
      {"k(x)", "'open", "algebra_t::macro_define() -- ill-formed macro key"},
      // The body is tried without the caller's functions, so it cannot call f.
      {"k(x)", "f(x, 1)", "algebra_t::macro_define() -- ill-formed macro key"},
  };
  for (const auto& r : refused) {
    try {
      a.macro_define(r.key, r.text);
      // Reached only when macro_define accepted the key; without it a missing exception would go
      // unnoticed.
      ADD_FAILURE() << r.key;
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), r.error) << r.key;
    }
  }
}

}  // namespace
}  // namespace ox::alg::test
