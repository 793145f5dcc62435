#include "ox/dlg/property_sheet.h"

#include "ox/dlg/dialog.h"
#include "ox/exception.h"
#include "plat/prsht.h"
#include "plat/window.h"

#include <map>
#include <memory>

namespace ox::dlg {

namespace {

// What the sheet's page procedure needs of a page: the page's own procedure and object.
struct link_t {
  DLGPROC proc;
  base_t* page;
  bool bound = false;  // a page window took it
};

// Used on the GUI thread only.
std::map<std::string, std::size_t>& last_pages() {
  static std::map<std::string, std::size_t> table;
  return table;
}
std::map<HWND, link_t*>& page_links() {
  static std::map<HWND, link_t*> table;
  return table;
}

std::string window_text(HWND hwnd) {
  int length = GetWindowTextLengthA(hwnd);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
  return text;
}

// Every page window's procedure: binds the page's link to its window, remembers the page that
// becomes active under the sheet's caption, and hands each message on to the page's procedure.
INT_PTR sheet_page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  link_t* link = nullptr;
  if (message == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<PROPSHEETPAGEA*>(lparam);
    if (!psp || !psp->lParam) return 0;
    link = reinterpret_cast<link_t*>(psp->lParam);
    link->bound = true;
    page_links()[hwnd] = link;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link->page));
    psp->lParam = reinterpret_cast<LPARAM>(link->page);  // where the page's procedure finds its object
  } else {
    auto it = page_links().find(hwnd);
    if (it == page_links().end()) return 0;
    link = it->second;
  }
  if (message == WM_DESTROY) page_links().erase(hwnd);
  if (message == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const NMHDR*>(lparam);
    if (n && n->code == PSN_SETACTIVE) {
      HWND sheet = GetParent(hwnd);
      LRESULT index = SendMessageA(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(hwnd), 0);
      if (index >= 0) property_sheet_t::remember_page(window_text(sheet), static_cast<std::size_t>(index));
    }
  }
  return link->proc ? link->proc(hwnd, message, wparam, lparam) : 0;
}

INT_PTR answer(HWND hwnd, LONG_PTR result) {
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
  return 1;
}

// A dialog whose values are not valid stays open on its page, with nothing stored.
LRESULT apply(base_t& page) {
  if (auto* dialog = dynamic_cast<dialog_t*>(&page); dialog && !dialog->validate(true)) return PSNRET_INVALID;
  page.on_ok();
  return PSNRET_NOERROR;
}

}  // namespace

void property_sheet_t::add_page(const void* dialog_template, base_t* page, DLGPROC proc) {
  if (pages_.size() >= max_pages)
    throw ox::exception_t("a property sheet holds at most %zu pages", max_pages);
  pages_.push_back(page_t{dialog_template, proc, page});
}

bool property_sheet_t::show(HWND owner, const std::string& caption) {
  if (pages_.empty()) return false;
  std::vector<page_t> pages = std::move(pages_);
  pages_.clear();
  // the links outlive every page window: the sheet destroys its pages before it returns
  std::vector<std::unique_ptr<link_t>> links;
  std::vector<PROPSHEETPAGEA> psp(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    links.push_back(std::make_unique<link_t>(link_t{pages[i].proc, pages[i].page, false}));
    PROPSHEETPAGEA& p = psp[i];
    p.dwSize = 52;
    p.dwFlags = PSP_DLGINDIRECT | PSP_PREMATURE;
    p.pResource = static_cast<LPCDLGTEMPLATEA>(pages[i].dialog_template);
    p.pfnDlgProc = sheet_page_proc;
    p.lParam = reinterpret_cast<LPARAM>(links.back().get());
  }
  PROPSHEETHEADERA header{};
  header.dwSize = 52;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  header.hwndParent = owner;
  header.hInstance = owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE)) : nullptr;
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<UINT>(pages.size());
  header.nStartPage = static_cast<UINT>(start_page(caption, pages.size()));
  header.ppsp = psp.data();
  const bool accepted = PropertySheetA(&header) > 0;
  // pages of page_proc that never got a window (the sheet could not be built) are deleted here,
  // as their windows would have done
  for (const auto& link : links)
    if (!link->bound && link->proc == page_proc) delete link->page;
  return accepted;
}

std::size_t property_sheet_t::start_page(const std::string& caption) const {
  return start_page(caption, pages_.size());
}

std::size_t property_sheet_t::start_page(const std::string& caption, std::size_t count) {
  auto it = last_pages().find(caption);
  if (it == last_pages().end() || it->second >= count) return 0;
  return it->second;
}

void property_sheet_t::remember_page(const std::string& caption, std::size_t index) {
  last_pages()[caption] = index;
}

INT_PTR page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  base_t* page = nullptr;
  if (message == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lparam);
    if (!psp || !psp->lParam) return 0;
    page = reinterpret_cast<base_t*>(psp->lParam);
    page->hwnd_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
  } else {
    page = reinterpret_cast<base_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  if (!page) return 0;
  const UINT code = message == WM_NOTIFY && lparam ? reinterpret_cast<const NMHDR*>(lparam)->code : 0;
  // Nothing may unwind through the sheet: a failure is shown, and keeps the page and its values.
  try {
    if (code == PSN_KILLACTIVE) return answer(hwnd, page->on_kill_active() ? FALSE : TRUE);
    if (code == PSN_APPLY) return answer(hwnd, apply(*page));
    if (message == WM_DESTROY) {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      delete page;  // the sheet owns its pages through their windows
      return 0;
    }
    return page->dispatch(message, wparam, lparam);
  } catch (const std::exception& e) {
    MessageBoxA(hwnd, e.what(), "Error", MB_ICONERROR);
    if (code == PSN_KILLACTIVE) return answer(hwnd, TRUE);
    if (code == PSN_APPLY) return answer(hwnd, PSNRET_INVALID);
    return 0;
  }
}

}  // namespace ox::dlg
