/*
 * Asks how to save a file that has changed on disk and turns the pressed button into a
 * save_over_t; the saving itself is left to the caller.
 */
#include "ox/dlg/save_over.h"

#include "plat/dialog.h"

namespace ox::dlg {

save_over_t ask_save_over_changed(HWND owner, const std::string& path, const std::string& what,
                                  const char* caption) {
  const std::string text = path +
                           "\nhas changed on disk since this program opened or last saved it: someone else may have "
                           "saved it.\n\nYes overwrites it with this " + what + ", No saves this " + what +
                           " under another name, Cancel saves nothing.";
  // Cancel is the default button, so a stray Enter overwrites nothing. A box that fails to open
  // answers 0, which also ends as cancel.
  switch (MessageBoxA(owner, text.c_str(), caption, MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3)) {
    case IDYES: return save_over_t::overwrite;
    case IDNO: return save_over_t::elsewhere;
    default: return save_over_t::cancel;
  }
}

}  // namespace ox::dlg
