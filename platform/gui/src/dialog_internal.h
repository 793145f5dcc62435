// Shared between the dialog manager, the message box and the help pop-up.
#pragma once

#include "plat/dialog.h"
#include "plat/wnd_system.h"

#include <string>

namespace plat::dlg {

// Runs a created dialog modally: the owner is disabled, keyboard navigation goes through
// IsDialogMessageA, the test kit's answer for `request` is applied once the loop is idle. The
// dialog is destroyed on the way out, also when the loop throws.
INT_PTR run_modal(HWND dialog, HWND owner, const wnd::modal_request_t& request);

// The dialog class and the standard controls, registered on first use.
void ensure_classes();

// Remembers the focus when modal UI opens and gives it back once that UI is gone: closing a
// modal window activates its owner, whose default activation focuses the top-level window itself,
// not the child (a viewer, an edit) that had the focus. Gives it back only when that window's
// top-level window is active again and the focus is on nothing or on that top-level window.
// Made before the modal window, so that it outlives it.
class focus_keeper_t {
public:
  focus_keeper_t() : focus_(GetFocus()) {}
  ~focus_keeper_t();
  focus_keeper_t(const focus_keeper_t&) = delete;
  focus_keeper_t& operator=(const focus_keeper_t&) = delete;

private:
  HWND focus_;
};

}  // namespace plat::dlg
