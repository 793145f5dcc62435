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

}  // namespace plat::dlg
