/*
 * Checks a script control that runs JScript text and hands results back as variants and errors as
 * _com_error exceptions. The fixture gives each test a control whose language is already set, and
 * failure turns a throwing call into a pair that can be compared. Code and variables stay in a
 * control between calls, which the tests use to show that it survives errors, time-outs and a full
 * heap.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "plat/script_control.h"

namespace {

class script_control_test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(control.CreateInstance(CLSID_ScriptControl)));
    control->PutLanguage("JScript");
  }

  // The HRESULT and description of a failing call.
  template <class F>
  std::pair<HRESULT, std::string> failure(F call) {
    // Only _com_error is turned into a result; a call that returns normally gives S_OK, so an
    // expected failure that never came shows up as a mismatch.
    try {
      call();
    } catch (const _com_error& e) {
      return {e.Error(), e.description()};
    }
    return {S_OK, "no failure"};
  }

  // Declared before control, so it is destroyed after it and the control is released while COM is
  // still up.
  com_scope_t com;
  IScriptControlPtr control;
};

TEST_F(script_control_test, values_come_back_as_the_variant_types_of_jscript) {
  struct case_t {
    const char* expression;
    VARTYPE vt;
    const char* text;  // as the layer's conversion to text gives it
  };
  // Whole numbers stay VT_I4 while they fit 32 signed bits: -2147483648 does, 2147483648 becomes
  // VT_R8. True is -1 as a variant, and an array arrives as its joined text.
  const case_t cases[] = {
      {"undefined", VT_EMPTY, ""},
      {"null", VT_NULL, nullptr},
      {"1 < 2", VT_BOOL, "-1"},
      {"6 * 7", VT_I4, "42"},
      {"-2147483648", VT_I4, "-2147483648"},
      {"2147483648", VT_R8, "2147483648"},
      {"7 / 2", VT_R8, "3.5"},
      {"'a' + 'b'", VT_BSTR, "ab"},
      {"[1, 2]", VT_BSTR, "1,2"},
      {"x = 5", VT_I4, "5"},  // a statement gives its completion value
  };
  for (const auto& c : cases) {
    _variant_t value = control->Eval(c.expression);
    EXPECT_EQ(value.vt, c.vt) << c.expression;
    if (c.text) {
      EXPECT_EQ(static_cast<_bstr_t>(value).str(), c.text) << c.expression;
    }
  }
}

TEST_F(script_control_test, added_code_stays_for_later_calls) {
  control->AddCode("var total = 1; function twice(v) { return 2 * v; }");
  // With total at 1 this computes twice(3), so the later call must read 6.
  control->Eval("total = twice(total + 2)");
  EXPECT_EQ(static_cast<long>(control->Eval("total")), 6);
}

TEST_F(script_control_test, script_errors_carry_the_engines_description) {
  auto [syntax_hr, syntax_text] = failure([&] { control->AddCode("var = ;"); });
  EXPECT_EQ(syntax_hr, hresult_of(0x800A03EAu));
  EXPECT_NE(syntax_text.find("SyntaxError"), std::string::npos) << syntax_text;

  auto [runtime_hr, runtime_text] = failure([&] { control->Eval("no_such_name + 1"); });
  EXPECT_EQ(runtime_hr, hresult_of(0x800A139Eu));
  EXPECT_NE(runtime_text.find("no_such_name"), std::string::npos) << runtime_text;
  EXPECT_EQ(static_cast<long>(control->Eval("1 + 1")), 2);  // the control is still usable
}

TEST_F(script_control_test, a_script_past_its_time_out_is_stopped) {
  control->PutTimeout(100);
  // Declared in a call of its own, so the count can still be read after the loop is stopped.
  control->AddCode("var spins = 0;");
  auto start = std::chrono::steady_clock::now();
  // The loop catches whatever is thrown inside it, so the time-out must end the script in a way
  // the script cannot catch.
  auto [hr, text] = failure([&] { control->Eval("while (true) { try { spins++; } catch (e) {} }"); });
  EXPECT_EQ(hr, E_ABORT);
  EXPECT_NE(text.find("time-out of 100 ms"), std::string::npos) << text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_GT(static_cast<long>(control->Eval("spins")), 0);
  EXPECT_EQ(static_cast<long>(control->Eval("3")), 3);  // the next call gets a fresh deadline
}

TEST_F(script_control_test, a_script_past_its_heap_limit_fails_and_the_engine_lives_on) {
  // 4 << 20 is 4194304, the number the message must name.
  control->PutHeapLimit(4 << 20);
  // The string doubles each round, reaching 4194304 characters after 22 rounds.
  control->AddCode("var kept = 'x'; function grow() { for (;;) kept += kept; }");
  auto [hr, text] = failure([&] { control->Eval("grow()"); });
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_NE(text.find("heap limit of 4194304 bytes"), std::string::npos) << text;
  // Dropping the string gives the engine room to run the next script.
  control->Eval("kept = null");
  EXPECT_EQ(static_cast<long>(control->Eval("[1, 2, 3].length")), 3);
  EXPECT_EQ(failure([&] { control->PutHeapLimit(-2); }).first, E_INVALIDARG);
}

TEST_F(script_control_test, language_must_be_jscript_and_set_first) {
  IScriptControlPtr fresh;
  ASSERT_TRUE(SUCCEEDED(fresh.CreateInstance("MSScriptControl.ScriptControl")));
  // Nothing can be evaluated until a language is set. The refused one below leaves the control
  // able to accept another, whose name may be in any case.
  EXPECT_EQ(failure([&] { fresh->Eval("1"); }).first, E_UNEXPECTED);
  EXPECT_EQ(failure([&] { fresh->PutLanguage("VBScript"); }).first, E_INVALIDARG);
  fresh->PutLanguage("jscript");
  EXPECT_EQ(static_cast<long>(fresh->Eval("1")), 1);
  EXPECT_EQ(failure([&] { fresh->PutTimeout(-2); }).first, E_INVALIDARG);
}

}  // namespace
