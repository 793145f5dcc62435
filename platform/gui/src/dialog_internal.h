// Shared between the dialog manager, the message box and the help pop-up.
#pragma once

#include "plat/dialog.h"
#include "plat/wnd_system.h"

#include <functional>
#include <string>

namespace plat::dlg {

// Runs a created dialog modally: the owner is disabled, keyboard navigation goes through
// IsDialogMessageA, the test kit's answer for `request` is applied once the loop is idle. The
// dialog is destroyed on the way out, also when the loop throws.
INT_PTR run_modal(HWND dialog, HWND owner, const wnd::modal_request_t& request);

// The loop under run_modal, shared with property sheets: runs with `owner` disabled while
// `window` lives and `ended` is false; the test kit's answer to `request`, if any, goes to `answer`
// once the queue first runs dry; `navigate` gets each message before it is dispatched and returns
// true when it handled it. A WM_QUIT ends the loop and is posted again once the owner is enabled.
void modal_message_loop(HWND window, HWND owner, const wnd::modal_request_t& request,
                        const std::function<bool()>& ended,
                        const std::function<void(const wnd::modal_answer_t&)>& answer,
                        const std::function<bool(MSG&)>& navigate);

// The dialog class and the standard controls, registered on first use.
void ensure_classes();

}  // namespace plat::dlg
