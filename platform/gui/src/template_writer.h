// Writes in-memory dialog templates for the layer's own dialogs (message boxes, common dialogs):
// the same bytes callers write for theirs, read back by the dialog manager.
#pragma once

#include "plat/dialog.h"

#include <string>
#include <vector>

namespace plat::dlg {

class template_writer_t {
public:
  // The header: no menu, the default dialog class, `title`; coordinates in dialog units.
  template_writer_t(DWORD style, DWORD ex_style, short cx, short cy, const std::string& title);

  // An item of a system class by atom (0x80 BUTTON .. 0x85 COMBOBOX), or of a registered class by name.
  void item(DWORD style, DWORD ex_style, RECT r, WORD id, WORD atom, const std::string& text);
  void item(DWORD style, DWORD ex_style, RECT r, WORD id, const std::string& class_name, const std::string& text);

  // Valid until the next item is added.
  const DLGTEMPLATE* data() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
  void begin_item(DWORD style, DWORD ex_style, RECT r, WORD id);
  void end_item(const std::string& text);
  void word(WORD w);
  void dword(DWORD d);
  void text(const std::string& s);  // UTF-8 in, NUL-terminated UTF-16 out

  std::vector<BYTE> bytes_;
  WORD count_ = 0;
};

}  // namespace plat::dlg
