// Page templates: a copy of the caller's template, restyled as a child of the sheet.
#include "prsht_internal.h"

#include "ox/exception.h"

#include <cstring>

namespace plat::prsht {

namespace {

// What a top-level dialog has and a page inside the sheet must not.
constexpr DWORD frame_styles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                               WS_MAXIMIZEBOX | WS_VISIBLE | WS_DISABLED | DS_MODALFRAME | DS_CENTER |
                               DS_CONTEXTHELP | DS_SYSMODAL | DS_ABSALIGN;

}  // namespace

std::vector<BYTE> page_template(const DLGTEMPLATE* source, std::size_t bound) {
  if (!source) throw ox::exception_t("page template missing");
  const auto* data = reinterpret_cast<const BYTE*>(source);
  std::vector<BYTE> copy(data, data + dlg::parse_template(data, bound).size);
  DLGTEMPLATE header;
  std::memcpy(&header, copy.data(), sizeof header);
  header.style = (header.style & ~frame_styles) | WS_CHILD | DS_CONTROL;
  header.dwExtendedStyle = 0;
  header.x = 0;
  header.y = 0;
  std::memcpy(copy.data(), &header, sizeof header);
  return copy;
}

}  // namespace plat::prsht
