// Malformed and hostile texts: each ends in a value or an ox::exception_t with a clear reason.
#include "alg_test_util.h"

namespace ox::alg::test {
namespace {

TEST(malformed, fragments_fail_with_their_reason) {
  // Parentheses do not bundle a sequence into one argument: max(1,(2,3)) counts three, while
  // max((1,2)) counts two and gives 2. In 0xg the number ends after 0x, and g is a second term
  // with no operator between them.
  const case_t cases[] = {
      {"/", "error:binary_t::construct() -- expected left operand"},
      {"'", "error:unexpected EOF encountered"},
      {"/*", "error:unexpected EOF encountered"},
      {"(", "error:unmatched parenthesis"},
      {"?", "error:conditional_assignment_t::construct() -- expected test operand"},
      {":", "error:syntax error in :  -- not enough operators"},
      {",", "error:binary_t::construct() -- expected left operand"},
      {"()()", "error:syntax error in ()()  -- not enough operators"},
      {"0xg", "error:syntax error in 0xg  -- not enough operators"},
      {"max(,)", "error:binary_t::construct() -- expected right operand"},
      {"return()", "error:external function return -- not enough arguments"},
      {"1 ? : 2", "error:conditional_assignment_t::construct() -- expected second operand"},
      {"quad(1,2)", "error:external function quad -- 2 arguments found, 3 expected"},
      {"max(1,(2,3))", "error:external function max -- 3 arguments found, 2 expected"},
      {"max((1,2))", "i:2"},
      {"1 ? (2, 3) : 4", "error:sequencer_t::evaluate() -- syntax error"},
      {"-(1,2)", "error:sequencer_t::evaluate() -- syntax error"},
      {"assign('y', ')')", "error:unmatched parenthesis"},
      {"assign('q', 'return')", "error:external function return -- not enough arguments"},
      {"evaluate(')')", "error:unmatched parenthesis"},
      {"evaluate('')", "error:"},  // a blank text in a new evaluator: no earlier reason to report
      {"'' = 3", "i:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(malformed, embedded_nul_is_an_unidentified_character) {
  algebra_t a;
  // The length 6 is passed because a plain C string would end at the NUL and leave just 1 +, which
  // fails for another reason.
  EXPECT_FALSE(a.parse(std::string_view("1 +\0 2", 6)));
  // The length is needed here too: the message holds the NUL itself, with 47 characters before it
  // and the closing quote after it, 49 in all.
  EXPECT_EQ(a.error_get(), std::string("algebra_t::unknown() - unidentified character '\0'", 49));
}

}  // namespace
}  // namespace ox::alg::test
