// The main of every test program: GoogleTest's, with an exit code that keeps a skip apart from a
// pass. CTest reads 77 as "skipped" in the entries of cases that skip for the machine
// (SKIP_RETURN_CODE), and as a failure in the others, so an entry whose X cases skipped without a
// display never reads as passed, and a failed case beside a skipped one still fails.
//   1   a case failed, or set-up or tear-down outside the cases did, or no case ran at all
//   77  none failed and one or more skipped
//   0   every case that ran passed
// A program run without TMPDIR or the XDG folders gets private ones first (scratch_folders.h).
#include "scratch_folders.h"

#include <gtest/gtest.h>

#include <cstdio>

__attribute__((constructor(101))) static void give_folders() { test_main::use_scratch_folders(); }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) return failed;
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (failed != 0) return 1;
  if (run.test_to_run_count() == 0) {
    // A filter that matches nothing checks nothing.
    std::printf("No test ran: the filter matches none.\n");
    return 1;
  }
  if (run.skipped_test_count() > 0) {
    std::printf("%d of %d tests skipped: exit code 77, which CTest reports as skipped in an entry of cases that skip "
                "for the machine, and as failed in any other.\n",
                run.skipped_test_count(), run.test_to_run_count());
    return 77;
  }
  return 0;
}
