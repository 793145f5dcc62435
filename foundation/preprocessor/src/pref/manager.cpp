/*
 * Holds named items, sections of items and lists of strings, and moves them between memory and an
 * XML settings file. Reading walks the elements under preferences; writing builds a new document
 * from the maps. load merges a file into what is held while reload replaces it, and both parse
 * into a scratch manager before they touch the live store. The name kept from the last successful
 * load is the one that reload and save use.
 */
#include "ox/pref/manager.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "ox/pref/settings_source.h"


namespace ox::pref {

// Sits behind one pointer so that reload can exchange all of it in a single swap.
struct manager_t::store_t {
  std::string file_name;
  item_map_t items;
  std::map<std::string, item_map_t> sections;
  std::map<std::string, string_list_t> lists;
};

namespace {

using ox::lxml::element_t;
using ox::lxml::node_list_t;
using ox::lxml::node_t;

void read_items(node_t* parent, item_map_t& items) {
  node_list_t found;
  ox::lxml::select_nodes(parent, "item", found);
  for (node_t* node : found) {
    element_t& item = node->as_element();
    // A repeated name overwrites, so the last value in the file wins; an item without a name is
    // kept under the empty string.
    items[item.attribute_value("name", "")] = item.attribute_value("value", "");
  }
}

// Reads the file into the store; nothing is touched when the file cannot be read.
void read_file(const std::string& path, manager_t& target) {
  ox::lxml::document_t document;
  node_t* top = load_settings_file(document, path);
  // Without a preferences element the conversion throws, so such a file counts as unreadable.
  element_t* preferences = ox::lxml::to_element(ox::lxml::select_single_node(top, "preferences"));
  read_items(preferences, target.items());
  node_list_t found;
  ox::lxml::select_nodes(preferences, "section", found);
  // section() creates the entry on first use, so an empty section still exists afterwards and
  // sections of the same name merge.
  for (node_t* node : found)
    read_items(node, target.section(node->as_element().attribute_value("name", "")));
  found.clear();
  ox::lxml::select_nodes(preferences, "list", found);
  for (node_t* node : found) {
    string_list_t& entries = target.list(node->as_element().attribute_value("name", ""));
    node_list_t values;
    ox::lxml::select_nodes(node, "item", values);
    for (node_t* value : values) entries.push_back(value->as_element().attribute_value("value", ""));
  }
}

void write_items(ox::lxml::document_t& document, element_t* parent, const item_map_t& items) {
  for (const auto& [name, value] : items) {
    element_t* item = parent->append_child(document.element_new("item"));
    item->set_attribute("name", name);
    item->set_attribute("value", value);
  }
}

}  // namespace

manager_t::manager_t() : store_(std::make_unique<store_t>()) {}
manager_t::~manager_t() = default;

void manager_t::load(const std::string& file_name, bool) {
  // Read into a scratch manager first: a file that fails half-way adds nothing.
  manager_t scratch;
  read_file(file_name, scratch);
  for (auto& [name, value] : scratch.store_->items) store_->items[name] = std::move(value);
  for (auto& [name, section] : scratch.store_->sections) {
    item_map_t& merged = store_->sections[name];
    for (auto& [item, value] : section) merged[item] = std::move(value);
  }
  // splice moves the nodes behind the entries already held, so loading the same file twice doubles
  // its lists.
  for (auto& [name, entries] : scratch.store_->lists)
    store_->lists[name].splice(store_->lists[name].end(), entries);
  // Set last, so a load that throws keeps the old name.
  store_->file_name = file_name;
}

void manager_t::reload(bool) {
  manager_t scratch;
  read_file(store_->file_name, scratch);
  // The scratch store has no name of its own; without this copy the swap would lose the file that
  // save needs.
  scratch.store_->file_name = store_->file_name;
  // The old store dies with scratch, so references taken earlier from items(), section() or list()
  // dangle after a reload.
  store_.swap(scratch.store_);
}

// Writes only what the maps hold: comments and unknown elements of a loaded file are not carried
// over, and included settings are written inline.
void manager_t::save_as(const std::string& file_name) {
  ox::lxml::document_t document;
  element_t* root = document.element_new("root");
  document.set_root(root);
  element_t* preferences = root->append_child(document.element_new("preferences"));
  write_items(document, preferences, store_->items);
  for (const auto& [name, items] : store_->sections) {
    element_t* section = preferences->append_child(document.element_new("section"));
    section->set_attribute("name", name);
    write_items(document, section, items);
  }
  for (const auto& [name, entries] : store_->lists) {
    element_t* list = preferences->append_child(document.element_new("list"));
    list->set_attribute("name", name);
    for (const std::string& entry : entries)
      list->append_child(document.element_new("item"))->set_attribute("value", entry);
  }

  // The writer saves whole files only and never replaces a read-only one.
  document.write_file(file_name, false, true);
}

void manager_t::save() {
  if (!store_->file_name.empty()) save_as(store_->file_name);
}

const std::string& manager_t::file_name() const { return store_->file_name; }
item_map_t& manager_t::items() { return store_->items; }
// Looking up an absent name adds an empty section, which the next save writes; sections() looks
// without adding.
item_map_t& manager_t::section(const std::string& name) { return store_->sections[name]; }
std::size_t manager_t::remove_section(const std::string& name) { return store_->sections.erase(name); }
string_list_t& manager_t::list(const std::string& name) { return store_->lists[name]; }
std::size_t manager_t::remove_list(const std::string& name) { return store_->lists.erase(name); }
const std::map<std::string, item_map_t>& manager_t::sections() const { return store_->sections; }
const std::map<std::string, string_list_t>& manager_t::lists() const { return store_->lists; }

// The file name stays, so reload can still bring the settings back.
void manager_t::clear() {
  store_->items.clear();
  store_->sections.clear();
  store_->lists.clear();
}

}  // namespace ox::pref
