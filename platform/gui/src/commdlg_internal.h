// Shared by the common dialogs: the template they are built from, their modal run with the
// test kit's request, the thread's extended error and small file-system helpers.
#pragma once

#include "plat/commdlg.h"
#include "template_writer.h"

#include <string>
#include <vector>

namespace plat::commdlg {

// The last failure reason of this thread, read by CommDlgExtendedError.
void set_error(DWORD code);

// State every common dialog keeps behind DWLP_USER, so answers can tell whether OK closed it.
struct dialog_state_t {
  int main_box = 0;  // the control an answer's text goes into; 0 for none
  bool ended = false;
};
dialog_state_t* state_of(HWND dialog);
// Ends the dialog with `code` and records that it ended.
void finish(HWND dialog, INT_PTR code);

// An in-memory dialog template in dialog units; controls by atom or class name.
class template_t {
public:
  template_t(const std::string& title, short cx, short cy);
  void control(WORD atom, DWORD style, short x, short y, short cx, short cy, int id, const std::string& text);
  const DLGTEMPLATE* data() const { return writer_.data(); }

private:
  dlg::template_writer_t writer_;
};

inline constexpr WORD atom_button = 0x80, atom_edit = 0x81, atom_static = 0x82, atom_listbox = 0x83,
                      atom_combobox = 0x85;

// Creates the dialog (its procedure gets `state` as the init parameter and must store it with
// DWLP_USER) and runs it modally under the test kit's request of `kind`. -1 when it could not
// be created.
INT_PTR run(const template_t& t, HWND owner, DLGPROC proc, dialog_state_t& state, const char* kind,
            const std::string& caption, const std::string& text);

// Text of a control, whole.
std::string item_text(HWND dialog, int id);
// A message box over the dialog; its answer.
int tell(HWND dialog, const std::string& text, UINT type);

// Path helpers on native paths.
std::string parent_of(const std::string& path);   // "/" for "/a", "" for a bare name
std::string name_of(const std::string& path);
std::string join(const std::string& folder, const std::string& name);
std::string absolute(const std::string& path);    // lexically normal, from the current folder
bool is_folder(const std::string& path);
bool exists(const std::string& path);

// ---- the PDF printer's settings, kept in the caller's DEVMODE and DEVNAMES blocks

struct paper_t {
  short code;
  const char* name;
  double width_mm, height_mm;  // portrait
};
const std::vector<paper_t>& papers();

struct printer_settings_t {
  paper_t paper{DMPAPER_A4, "A4", 210, 297};
  bool landscape = false;
  int copies = 1;
  int dpi = 300;
  std::string output;  // the PDF file written

  double width_mm() const { return landscape ? paper.height_mm : paper.width_mm; }
  double height_mm() const { return landscape ? paper.width_mm : paper.height_mm; }
};

// The settings in the blocks, defaults for what is missing or unreadable.
printer_settings_t read_settings(HGLOBAL dev_mode, HGLOBAL dev_names);
// Writes the settings into the blocks, making (or replacing too small) blocks as needed; false
// when memory could not be had.
bool write_settings(const printer_settings_t& s, HGLOBAL& dev_mode, HGLOBAL& dev_names);
// "A4, portrait"
std::string describe(const printer_settings_t& s);

}  // namespace plat::commdlg
