// Private folders for a test or benchmark program run without them (plain ctest, a packager's
// run, a container): where TMPDIR, XDG_RUNTIME_DIR, XDG_CONFIG_HOME or XDG_DATA_HOME is unset or
// empty, the program gets a folder of its own for it inside one scratch folder under $TMPDIR (or
// /tmp), so that nothing it or its children write lands in the user's real folders. A variable
// that is set is never replaced: scripts/test and the test kit's sessions choose their own.
#pragma once

#include <string>

namespace test_main {

// Makes the scratch folder once per process and points the unset variables into it; it is
// removed when the process that made it exits (not a forked child). Returns its path, empty when
// every variable was set (nothing made). A program that cannot have it ends at once with status 1.
// Called before the program's static objects are made (a constructor of the first priority in
// the test main and the benchmarks): some of them register window messages, which live in the
// runtime folder.
std::string use_scratch_folders();

}  // namespace test_main
