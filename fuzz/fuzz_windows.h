// Between the inputs of a target whose windows live in one test-kit session: the window system as
// the session left it. plat::wnd::reset_for_tests destroys every window and timer and drops the
// queue's contents, but it takes the session's stall hook too, and without that a loop that waits
// with nothing to do would wait for good in every input after the first, whose loop throws.
#pragma once

#include "ox/exception.h"
#include "plat/wnd_system.h"

namespace fuzz {

inline void reset_windows() {
  plat::wnd::reset_for_tests();
  // As plat::testkit::session_t sets it, with its default limit.
  plat::wnd::set_stall_hook(2000, [] {
    throw ox::exception_t("test kit: a message loop waits with nothing left to do");
  });
}

}  // namespace fuzz
