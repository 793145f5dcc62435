// Page setup and printing of one page.
#include "doc/command_print.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>

#include "app/document.h"
#include "app/settings.h"
#include "cmd/item.h"
#include "doc/defs.h"
#include "doc/image_cache.h"
#include "doc/viewer.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/gdi/dc.h"
#include "plat/gdi.h"

namespace doc {

namespace {

// Deletes the printer's DC however printing ends.
class printer_dc_t {
public:
  explicit printer_dc_t(HDC dc) : dc_(dc) {}
  ~printer_dc_t() {
    if (dc_) DeleteDC(dc_);
  }
  printer_dc_t(const printer_dc_t&) = delete;
  printer_dc_t& operator=(const printer_dc_t&) = delete;
  HDC get() const { return dc_; }

private:
  HDC dc_;
};

std::int64_t truncated(double value) {
  constexpr double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(value, -limit, limit));
}

std::int32_t clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

// Draws the page's graphics into the started document: the rectangle round all graphics, one unit
// larger on every side, at the viewer's zoom with no scrolling.
void print_page(HDC dc, viewer_t* viewer) {
  if (StartPage(dc) <= 0) throw ox::exception_t("the page could not be started");
  const rectd_t extent = viewer->get_extent();
  const std::int64_t left = truncated(extent.left - 1), top = truncated(extent.top - 1);
  const std::int64_t right = truncated(extent.right + 1), bottom = truncated(extent.bottom + 1);
  const rectd_t area{double(left), double(top), double(right), double(bottom)};
  {
    image_cache_t cache;
    ox::gdi::dc_t surface(dc, {clamp32(left), clamp32(top), clamp32(right - left), clamp32(bottom - top)}, false,
                          &cache);
    surface.transform({0, 0}, {0, 0}, viewer->get_zoom());
    viewer->draw_graphics(surface, area, 0);
  }
  if (EndPage(dc) <= 0) throw ox::exception_t("the page could not be ended");
}

// The printed document's name: the project's and the page's, as the user knows them (the file
// open is a project's working copy, whose name says nothing); outside a project, the file's name.
std::string document_name(viewer_t* viewer) {
  std::string name = app::environment.items().get("project_name", "");
  if (name.empty()) name = std::filesystem::path(app::get_current_file()).filename().string();
  odb3::instance_t* page = viewer ? viewer->page_info() : nullptr;
  const std::string title =
      page && page->has_member(page_base::title) ? printable_title(page->get_string(page_base::title)) : std::string();
  if (name.empty()) return title;
  return title.empty() ? name : name + " - " + title;
}

}  // namespace

PAGESETUPDLGA& page_setup_record() {
  static PAGESETUPDLGA* record = [] {
    auto* r = new PAGESETUPDLGA{};  // kept for the rest of the process, like its blocks
    r->lStructSize = sizeof(PAGESETUPDLGA);
    return r;
  }();
  return *record;
}

void command_print_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_print_t::execute(cmd::item_t&, viewer_t* viewer) {
  PAGESETUPDLGA& setup = page_setup_record();
  PRINTDLGA pd{};
  pd.lStructSize = sizeof(PRINTDLGA);
  pd.Flags = PD_RETURNDC;
  // Owned by the viewer's window, which the dialog and its questions keep from input while they run.
  pd.hwndOwner = viewer ? GetAncestor(viewer->hwnd(), GA_ROOT) : nullptr;
  pd.hDevMode = setup.hDevMode;
  pd.hDevNames = setup.hDevNames;
  const BOOL chosen = PrintDlgA(&pd);
  // The dialog may replace the blocks it was given, freeing those: the record keeps the live ones.
  setup.hDevMode = pd.hDevMode;
  setup.hDevNames = pd.hDevNames;
  const printer_dc_t printer(pd.hDC);
  if (!chosen || !printer.get()) return true;

  const std::string name = document_name(viewer);
  DOCINFOA info{};
  info.cbSize = sizeof(DOCINFOA);
  info.lpszDocName = name.c_str();
  if (StartDocA(printer.get(), &info) <= 0) {
    ox::console << "file_print exception : the document could not be started" << std::endl;
    return true;
  }
  try {
    // The printer makes no copies itself: each is a page of the document.
    for (WORD copy = 0; copy < std::max<WORD>(pd.nCopies, 1); ++copy) print_page(printer.get(), viewer);
    if (EndDoc(printer.get()) <= 0) ox::console << "file_print exception : the document could not be written" << std::endl;
    return true;
  } catch (const std::exception& e) {
    ox::console << "file_print exception : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "file_print exception : UNKNOWN" << std::endl;
  }
  AbortDoc(printer.get());
  return true;
}

}  // namespace doc

namespace app {

void command_print_setup_t::update(cmd::item_t& item, HWND) { item.enable(true); }

bool command_print_setup_t::execute(cmd::item_t&, HWND window) {
  PAGESETUPDLGA& setup = doc::page_setup_record();
  setup.hwndOwner = window;
  PageSetupDlgA(&setup);
  return true;
}

}  // namespace app
