// Processor exceptions as ox::wse::exception_t: the texts, and real faults translated on the
// thread that installed the translator (in child processes).
#include "ox/wse.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Being volatile, these values are read at run time, so the compiler can neither work out the
// faults in advance nor drop the operations. Address 16 lies in the lowest page, which is normally
// not mapped.
volatile std::uintptr_t bad_address = 16;
volatile int int_zero = 0;
volatile double float_zero = 0.0;
volatile int int_quotient = 0;
volatile double float_quotient = 0.0;

__attribute__((noinline)) void read_bad_address() {
  int_quotient = *reinterpret_cast<volatile int*>(bad_address);
}

// The sanitizer's own check would otherwise step in ahead of the division, and the processor's
// fault is what is wanted here.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void divide_int_by_zero() {
  int_quotient = 1 / int_zero;
}

__attribute__((noinline)) void divide_float_by_zero() {
  // Floating-point exceptions are masked by default, and 1.0 / 0.0 would quietly give infinity;
  // this makes the division trap.
  feenableexcept(FE_DIVBYZERO);
  float_quotient = 1.0 / float_zero;
}

// Runs the fault with the translator installed and prints what was caught.
template <class F>
void caught_text(F fault) {
  // The translator works for the thread that installs it, so it is installed here, on the thread
  // that is about to fault.
  ox::wse::install_translator();
  try {
    fault();
  } catch (const ox::exception_t& e) {  // the base catches it too
    std::fprintf(stderr, "caught <%s>\n", e.what());
    // The exit code tells the parent what happened: 0 for the translated type, 1 for another
    // exception of the library, 2 when the fault raised nothing.
    std::_Exit(dynamic_cast<const ox::wse::exception_t*>(&e) ? 0 : 1);
  }
  std::_Exit(2);
}

TEST(wse_text, listed_codes_have_their_text_others_the_system_text_or_the_number) {
  struct row_t {
    unsigned int code;
    const char* text;
  };
  // The last two rows have no text from either source and fall back to the code in decimal:
  // 0xE0000001 is 3758096385.
  const row_t rows[] = {
      {EXCEPTION_ACCESS_VIOLATION,
       "The thread attempted to read from or write to a virtual address for which it does not have the "
       "appropriate access"},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, "The thread attempted to divide an integer value by an integer divisor of zero"},
      {EXCEPTION_BREAKPOINT, "A breakpoint was encountered"},
      {EXCEPTION_FLT_INVALID_OPERATION, "This exception represents any floating-point exception not included in this list"},
      // Not listed: the system's message without its line break, else the number.
      {5, "Access is denied."},
      {0xE0000001, "3758096385"},
      {EXCEPTION_ILLEGAL_INSTRUCTION, "3221225501"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ox::wse::code_description(row.code), row.text) << row.code;
    EXPECT_EQ(std::string(ox::wse::exception_t(row.code).what()), std::string("WSE: ") + row.text);
  }
}

TEST(wse_translation, real_faults_are_thrown_with_their_text) {
  // In this style the child runs the test program afresh instead of continuing from a bare fork,
  // so threads of the parent cannot disturb it. Each fault needs a child of its own, because
  // caught_text ends its process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(caught_text(read_bad_address), ::testing::ExitedWithCode(0),
              "caught <WSE: The thread attempted to read from or write to a virtual address for which it does "
              "not have the appropriate access>");
  EXPECT_EXIT(caught_text(divide_int_by_zero), ::testing::ExitedWithCode(0),
              "caught <WSE: The thread attempted to divide an integer value by an integer divisor of zero>");
  EXPECT_EXIT(caught_text(divide_float_by_zero), ::testing::ExitedWithCode(0),
              "caught <WSE: The thread attempted to divide a floating-point value by a floating-point divisor "
              "of zero>");
}

}  // namespace
