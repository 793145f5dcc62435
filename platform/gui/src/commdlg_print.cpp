// The print dialog: the PDF printer, its paper, the output file and the number of copies; with
// PD_RETURNDC the caller gets the printer's device context.
#include "commdlg_internal.h"

#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace plat::commdlg {

namespace {

// Shows the print dialog and returns the chosen settings through the caller's PRINTDLGA. PrintDlgA
// reads the starting settings from the caller's blocks into a print_state_t; print_proc fills the
// controls from it and acts on the two buttons. on_ok checks the entries and stores them in the
// same state only when all are acceptable. After IDOK, deliver writes that state into the blocks,
// the copy count and, if requested, a device context; PD_RETURNDEFAULT goes straight to deliver
// without a dialog.
enum : int { id_paper_text = 1112 };

// Why the file cannot be written, as the system says it; empty when it can.
std::string write_failure(const std::string& path) {
  struct stat st {};
  int error = 0;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      error = EISDIR;
    else if (::access(path.c_str(), W_OK) != 0)
      error = errno;
  } else if (errno != ENOENT) {
    error = errno;
  } else {
    // The file does not exist yet, so it is the folder that must exist, be a directory and allow
    // writing.
    const std::string folder = parent_of(path);
    if (::stat(folder.c_str(), &st) != 0)
      error = errno;
    else if (!S_ISDIR(st.st_mode))
      error = ENOTDIR;
    else if (::access(folder.c_str(), W_OK) != 0)
      error = errno;
  }
  return error ? std::generic_category().message(error) : std::string();
}

struct print_state_t : dialog_state_t {
  PRINTDLGA* pd = nullptr;
  printer_settings_t settings;
};

// A failed check returns before finish, which leaves the dialog open with the user's entries, and
// nothing is stored in s until all checks have passed.
void on_ok(HWND d, print_state_t& s) {
  std::string output = item_text(d, id_output);
  std::string copies_text = item_text(d, id_copies);
  int copies = 0;
  // The whole text has to be a number: "12a" stops before its end, an empty text gives an error,
  // and both are refused, as are 0 and 1000.
  auto [end, ec] = std::from_chars(copies_text.data(), copies_text.data() + copies_text.size(), copies);
  if (ec != std::errc() || end != copies_text.data() + copies_text.size() || copies < 1 || copies > 999) {
    tell(d, "The number of copies must be between 1 and 999.", MB_OK | MB_ICONWARNING);
    return;
  }
  if (output.empty()) {
    tell(d, "The output file cannot be written there.", MB_OK | MB_ICONWARNING);
    return;
  }
  output = absolute(output);
  // The user's documents folder, where printing goes by default, is made when it is missing.
  const std::string documents = absolute(documents_folder());
  // This has to come before write_failure, which would otherwise report the missing folder. If the
  // folder cannot be made, write_failure finds that out and gives the reason.
  if (parent_of(output) == documents && !is_folder(documents))
    SHCreateDirectoryExA(d, documents.c_str(), nullptr);
  if (const std::string why = write_failure(output); !why.empty()) {
    tell(d, output + "\nThe output file cannot be written there: " + why + ".", MB_OK | MB_ICONWARNING);
    return;
  }
  if (exists(output) && tell(d, output + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  s.settings.output = output;
  s.settings.copies = copies;
  finish(d, IDOK);
}

INT_PTR print_proc(HWND d, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(d, DWLP_USER, lparam);
    auto& s = *reinterpret_cast<print_state_t*>(lparam);
    SetDlgItemTextA(d, id_paper_text, describe(s.settings).c_str());
    SetDlgItemTextA(d, id_output, s.settings.output.c_str());
    SetDlgItemInt(d, id_copies, static_cast<UINT>(s.settings.copies), FALSE);
    return TRUE;
  }
  auto* s = static_cast<print_state_t*>(state_of(d));
  if (!s || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK: on_ok(d, *s); return TRUE;
    case IDCANCEL: finish(d, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

// Hands the settings back to the caller: blocks, copies and, when asked for, the DC.
BOOL deliver(PRINTDLGA& pd, const printer_settings_t& s) {
  if (!write_settings(s, pd.hDevMode, pd.hDevNames)) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  pd.nCopies = static_cast<WORD>(s.copies);
  // Cleared first, so that the caller finds a null DC unless one was asked for and created.
  pd.hDC = nullptr;
  if (pd.Flags & PD_RETURNDC) {
    pd.hDC = gdi::create_pdf_printer_dc(s.output.c_str(), s.width_mm(), s.height_mm(), s.dpi);
    if (!pd.hDC) {
      set_error(PDERR_CREATEICFAILURE);
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

}  // namespace plat::commdlg

using namespace plat::commdlg;

BOOL PrintDlgA(LPPRINTDLGA pd) {
  // Clears the error of an earlier call, so that it cannot be taken for one of this call.
  set_error(0);
  if (!pd) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (pd->Flags & PD_RETURNDEFAULT) {
    if (pd->hDevMode || pd->hDevNames) {  // the defaults go into new blocks only
      set_error(PDERR_RETDEFFAILURE);
      return FALSE;
    }
    return deliver(*pd, printer_settings_t{read_settings(nullptr, nullptr)});
  }
  print_state_t s;
  s.main_box = id_output;
  s.pd = pd;
  s.settings = read_settings(pd->hDevMode, pd->hDevNames);
  // A count of 0 or 1 leaves the one from the DEVMODE block in place: nCopies 1 with dmCopies 3
  // starts the dialog at 3.
  if (pd->nCopies > 1) s.settings.copies = pd->nCopies;

  template_t t("Print", 240, 100);
  t.control(atom_static, SS_LEFT, 7, 9, 50, 8, -1, "Printer:");
  t.control(atom_static, SS_LEFT, 60, 9, 173, 8, -1, "PDF printer");
  t.control(atom_static, SS_LEFT, 7, 23, 50, 8, -1, "Paper:");
  t.control(atom_static, SS_LEFT, 60, 23, 173, 8, id_paper_text, "");
  t.control(atom_static, SS_LEFT, 7, 39, 50, 8, -1, "Output &file:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 60, 37, 173, 12, id_output, "");
  t.control(atom_static, SS_LEFT, 7, 57, 50, 8, -1, "&Copies:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_NUMBER, 60, 55, 30, 12, id_copies, "");
  t.control(atom_button, WS_TABSTOP | BS_DEFPUSHBUTTON, 126, 79, 50, 14, IDOK, "&Print");
  t.control(atom_button, WS_TABSTOP | BS_PUSHBUTTON, 183, 79, 50, 14, IDCANCEL, "Cancel");

  INT_PTR r = run(t, pd->hwndOwner, print_proc, s, kind_print, "Print", s.settings.output);
  if (r == -1) set_error(CDERR_DIALOGFAILURE);
  // After a cancelled or failed dialog the caller's blocks, copies and DC stay as they were,
  // because only deliver writes to them.
  if (r != IDOK || !s.ended) return FALSE;
  return deliver(*pd, s.settings);
}
