#include "ox/dlg/property_sheet.h"

#include "ox/exception.h"

#include <map>

namespace ox::dlg {

namespace {

// Used on the GUI thread only.
std::map<std::string, std::size_t>& last_pages() {
  static std::map<std::string, std::size_t> table;
  return table;
}

}  // namespace

void property_sheet_t::add_page(const void* dialog_template, base_t* page, DLGPROC proc) {
  if (pages_.size() >= max_pages)
    throw ox::exception_t("a property sheet holds at most %zu pages", max_pages);
  pages_.push_back(page_t{dialog_template, proc, page});
}

std::size_t property_sheet_t::start_page(const std::string& caption) const {
  auto it = last_pages().find(caption);
  if (it == last_pages().end() || it->second >= pages_.size()) return 0;
  return it->second;
}

void property_sheet_t::remember_page(const std::string& caption, std::size_t index) {
  last_pages()[caption] = index;
}

}  // namespace ox::dlg
