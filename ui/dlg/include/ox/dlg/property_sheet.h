// Pages of in-memory dialogs shown in one tabbed window, reopening on the page that was active
// when a sheet of the same caption was last shown.
#pragma once

#include "plat/dialog.h"

#include <string>
#include <vector>

namespace ox::dlg {

class base_t;

class property_sheet_t {
 public:
  static constexpr std::size_t max_pages = 32;

  struct page_t {
    const void* dialog_template;  // the dialog's own, see dialog_t::page_template
    DLGPROC proc;
    base_t* page;
  };

  virtual ~property_sheet_t() = default;

  // Throws ox::exception_t beyond max_pages: the sheet cannot show more.
  void add_page(const void* dialog_template, base_t* page, DLGPROC proc);
  const std::vector<page_t>& pages() const { return pages_; }

  // Shows the pages modally, every page created when the sheet opens; true when the user
  // accepted with OK. False at once without pages, and when the sheet cannot be shown. The pages
  // are handed over: the objects of page_proc pages are deleted with their windows (or by show
  // when the sheet could not be built), and the sheet holds no pages afterwards.
  virtual bool show(HWND owner, const std::string& caption);

  // The page a sheet of this caption opens on: the one last active, or the first when there is
  // none or it no longer exists.
  std::size_t start_page(const std::string& caption) const;
  // Kept for the life of the process.
  static void remember_page(const std::string& caption, std::size_t index);

 private:
  static std::size_t start_page(const std::string& caption, std::size_t count);

  std::vector<page_t> pages_;
};

// The dialog procedure of pages that are base_t objects: the sheet's notifications become
// on_kill_active and on_ok, every other message goes to the object's dispatch. A dialog_t page
// whose values do not validate keeps the sheet open. The object is deleted with its window.
INT_PTR page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace ox::dlg
