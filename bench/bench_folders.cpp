// A benchmark program run without TMPDIR or the XDG folders gets private ones before anything
// else, as the test programs do (tests/main/scratch_folders.h).
#include "scratch_folders.h"

__attribute__((constructor(101))) static void give_folders() { test_main::use_scratch_folders(); }
