// Status cells bound to members, and the factory class "doc::status_t".
#include "doc/status.h"

#include "doc/defs.h"
#include "doc/selection_provider.h"
#include "doc/viewer.h"
#include "win/factory.h"

#include "odb3/context.h"
#include "ox/console.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "ox/pref/item_map.h"

namespace doc {

status_t::status_t(win::status_bar_t* status_bar, const std::string& file, odb3::context_t* context)
    : odb3::instance_observer_t(context ? context : odb3::get_context()), status_bar_(status_bar->hwnd()) {
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(file);
    ox::lxml::node_list_t cells;
    ox::lxml::select_nodes(root, "cell", cells);
    for (ox::lxml::node_t* node : cells) {
      ox::pref::item_map_t attributes;
      for (const ox::lxml::attribute_t* a : node->as_element().attributes()) attributes[a->name()] = a->value();
      const std::string member = attributes.get("watch_member", "");
      const std::string cell = attributes.get("name", "");
      if (!member.empty() && !cell.empty()) bindings_[member] = cell;
    }
  } catch (const std::exception&) {
    bindings_.clear();
  }
}

void status_t::selection_changed(selection_provider_t* provider) {
  if (!provider) return;
  // The cells follow the viewer in use: another viewer's selection changing (the viewer a copy was
  // dragged out of, deselected after the copy landed in the one in use) says nothing of it.
  if (viewer_t* in_use = active_viewer(); in_use && dynamic_cast<viewer_t*>(provider) && provider != in_use) return;
  end_watch_all();
  // A viewer rebuilds its graphics after a removal, so a selection read meanwhile may still name
  // removed instances: the first one still in the document is watched.
  watched_ = nullptr;
  for (odb3::instance_t* instance : provider->get_selection(false))
    if (odb3::instance_alive(instance->serial) && instance->inserted) {
      watched_ = instance;
      break;
    }
  if (watched_) begin_watch(watched_);
  for (const auto& binding : bindings_) refresh(binding.first);
  // Selections change in the viewer in use, so its page is the one to show.
  if (auto* viewer = dynamic_cast<viewer_t*>(provider)) page_ = viewer->root();
  if (page_ && page_ != watched_) begin_watch(page_);
  show_page();
}

void status_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  if (instance == page_ && members.count(page_base::title)) show_page();
  if (instance != watched_) return;
  for (const auto& binding : bindings_)
    if (members.count(binding.first)) refresh(binding.first);
}

void status_t::instance_removed(odb3::instance_t* instance) {
  if (instance == page_) {
    page_ = nullptr;
    show_page();
  }
  if (instance != watched_) return;
  end_watch(instance);
  watched_ = nullptr;
  // The cells show no device that is gone: they are emptied, not left naming it.
  for (const auto& binding : bindings_) write_cell(binding.second, "");
}

void status_t::show_page() {
  auto* bar = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(status_bar_));
  if (!bar) return;
  const std::string title = page_ && page_->has_member(page_base::title) ? page_->get_string(page_base::title) : "";
  for (const auto& cell : bar->cells())
    if (cell->name == "page") bar->update_cell("page", title, cell->icon_file, cell->tooltip);
}

void status_t::refresh(const std::string& member) {
  if (!watched_) return;
  auto binding = bindings_.find(member);
  if (binding == bindings_.end()) return;
  write_cell(binding->second, watched_->has_member(member) ? watched_->get_string(member) : std::string());
}

void status_t::write_cell(const std::string& cell, const std::string& text) {
  // The bar may be gone before this object, which lives for the run.
  auto* bar = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(status_bar_));
  if (!bar) return;
  // Set directly rather than through the text command, whose separator would cut a text such as
  // "12:30".
  bar->update_cell(cell, text, "", "");
  InvalidateRect(status_bar_, nullptr, TRUE);
}

namespace {

// Makes the status bar of the element and binds its cells; the binding object lives for the run.
win::window_t* create_status(win::window_spec_t* request) {
  HWND hwnd = win::create_window_from_xml("win::status_t", *request);
  auto* bar = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(hwnd));
  if (!bar) return nullptr;
  auto it = request->attributes.find("xml_file");
  new status_t(bar, ox::module_folder() + (it == request->attributes.end() ? std::string() : it->second));
  return bar;
}

const win::factory_registrar_t status_registrar("doc::status_t", &create_status);

}  // namespace

}  // namespace doc
