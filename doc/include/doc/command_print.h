// Printing: "print_setup" chooses paper and printer in the page-setup dialog, "file_print" prints
// the viewer's page on one sheet, at the viewer's zoom, on the printer chosen there.
#pragma once

#include "cmd/command.h"
#include "doc/tool.h"
#include "plat/commdlg.h"

namespace doc {

// The process's one page-setup record, made zeroed on first use and kept until the process ends;
// its device-mode and device-name blocks are the printer choice that printing starts from.
PAGESETUPDLGA& page_setup_record();

// A failure after the document has started aborts it, so no file is left; it goes to the console
// as a "file_print exception : ..." line. The printer's DC is deleted on every path.
class command_print_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc

namespace app {

class command_print_setup_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

}  // namespace app
