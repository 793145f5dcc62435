// The palette window, the panel viewer and their factory classes.
#include "doc/palette.h"

#include "app/settings.h"
#include "doc/defs.h"
#include "doc/selection_provider.h"
#include "win/factory.h"

#include "lwin/palette_window.h"
#include "odb3/context.h"

#include <set>

namespace doc {

namespace {
// A static inside the function is built on first use, so palettes can register whatever the order
// in which other statics are set up.
std::set<palette_t*>& palettes() {
  static std::set<palette_t*> set;
  return set;
}
}  // namespace

palette_t::palette_t() : win::window_t(true) { palettes().insert(this); }

palette_t::~palette_t() { palettes().erase(this); }

// Palettes whose window is not yet created or already destroyed are skipped. The set is ordered by
// address, so with several live palettes the one returned does not depend on their age.
palette_t* find_palette() {
  for (palette_t* p : palettes())
    if (IsWindow(p->hwnd())) return p;
  return nullptr;
}

void palette_t::get_window_class(WNDCLASSEXA& wc) {
  win::window_t::get_window_class(wc);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
}

LRESULT palette_t::on_create(tagCREATESTRUCTA* create) {
  // The window classes must be registered before CreateWindowExA names one. The control starts
  // with no size and gets one from on_size.
  lwin::register_classes(app::module_instance);
  HWND control = CreateWindowExA(0, lwin::palette_creator.class_name().c_str(), "palette", WS_CHILD | WS_VISIBLE,
                                 0, 0, 0, 0, hwnd_, nullptr, app::module_instance, nullptr);
  palette_ = std::make_unique<lwin::base_t>(control);
  return win::window_t::on_create(create);
}

LRESULT palette_t::on_size(unsigned, geo::api_point_t size) {
  // A size message may come before on_create has made the control, so both the wrapper and its
  // window are tested.
  if (palette_ && palette_->hwnd()) palette_->set_client_size(size.x, size.y);
  return 0;
}

// The control writes the colour through the pointer in the message. SendMessageA returns only once
// the message is handled, so the address of a local is enough. Without a palette window the result
// is 0, which is black.
COLORREF palette_t::get_color() {
  COLORREF color = 0;
  if (palette_window()) SendMessageA(palette_window(), WM_USER + 1, 0, reinterpret_cast<LPARAM>(&color));
  return color;
}

void palette_t::set_color(COLORREF color) {
  if (palette_window()) SendMessageA(palette_window(), WM_USER + 2, 0, static_cast<LPARAM>(color));
}

// ---- the panel viewer

panel_viewer_t::panel_viewer_t(odb3::context_t* context)
    : viewer_t(context ? context : odb3::get_context(), nullptr) {}

// Calls graphic_manager_t directly, so any handling that viewer_t has of its own is not run for a
// panel.
void panel_viewer_t::instance_removed(odb3::instance_t* instance) { graphic_manager_t::instance_removed(instance); }

// Shows the page held by the selected object, and nothing unless exactly one selected object holds
// a page. The viewer's own selection is ignored, so that clicking inside the panel does not
// replace the page being shown.
void panel_viewer_t::selection_changed(selection_provider_t* provider) {
  if (!provider || provider == static_cast<selection_provider_t*>(this)) return;
  odb3::instance_t* candidate = nullptr;
  int candidates = 0;
  const bool pages = context()->get_table(page_base::class_name, false) != nullptr;
  for (odb3::instance_t* i : provider->get_selection(false)) {
    if (!pages || !i->is_kind_of(object_base::class_name)) continue;
    if (i->get_string(object_base::flags).find("parent") == std::string::npos) continue;
    const odb3::instance_list_t inner = context()->find_equal_to_instance(page_base::class_name, page_base::parent, i);
    if (inner.empty()) continue;
    // Counts objects, not pages: an object with three pages adds one and offers its first. Two
    // such objects make the count 2, and the root becomes null.
    candidate = inner.front();
    ++candidates;
  }
  odb3::instance_t* page = candidates == 1 ? candidate : nullptr;
  // Selections that lead to the page already shown stop here, which spares a new root and a
  // repaint.
  if (page == root()) return;
  set_root(page);
  invalidate_all();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

namespace {

win::window_t* create_palette(win::window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return new palette_t;
}

win::window_t* create_panel_viewer(win::window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return new panel_viewer_t;
}

// These constants register the creators during static initialization, and the strings are the
// names under which the factory knows them.
const win::factory_registrar_t palette_registrar("win::palette_t", &create_palette);
const win::factory_registrar_t panel_viewer_registrar("doc::panel_viewer_t", &create_panel_viewer);

}  // namespace

}  // namespace doc
