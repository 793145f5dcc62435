// The question before a save over a file that another program or user wrote since this program
// read or wrote it: saving would silently undo their work, so the user chooses.
#pragma once

#include "plat/types.h"

#include <string>

namespace ox::dlg {

enum class save_over_t { overwrite, elsewhere, cancel };

// Asks in a box titled `caption`, owned by `owner`; `what` names what is saved ("design",
// "project"). Yes overwrites, No saves under another name, Cancel (the default) saves nothing.
save_over_t ask_save_over_changed(HWND owner, const std::string& path, const std::string& what,
                                  const char* caption);

}  // namespace ox::dlg
