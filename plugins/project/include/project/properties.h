// Project properties: the descriptors of the settings template, and their values stored in the
// design document as "device_argument" instances under its "settings" instance.
#pragma once

#include "kiv/kiv.h"

#include "ox/dlg/choices.h"
#include "ox/dlg/dialog.h"
#include "ox/dlg/items.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ox::lxml {
class element_t;
}

namespace project {

enum class property_mode_t { read, write, read_write, fixed, cosmetic };
enum class property_visibility_t { hidden, standard, advanced, debug };

const char* mode_name(property_mode_t mode);

struct property_descriptor_t {
  // Fills the members from one "property" element; a bad mode or visibility throws.
  explicit property_descriptor_t(ox::lxml::element_t* property);
  property_descriptor_t() = default;

  std::string ruid, type, data_type, label;
  bool used_by_presentation = true;
  property_mode_t mode = property_mode_t::write;
  property_visibility_t visibility = property_visibility_t::standard;
  bool user_override = false;
  std::string help, default_value, min, max, validation_script, validation_description;
  std::vector<std::pair<std::string, std::string>> enumeration;  // (name, value), document order
  std::string enumeration_function;
};

using property_descriptor_list_t = std::vector<property_descriptor_t>;

// Appends one descriptor per "property" child of the settings element, in document order.
void read_property_descriptors(ox::lxml::element_t* settings, property_descriptor_list_t& list);
// The descriptors of the first "project_settings" element of a template text or file; none
// when there is no such element. Unreadable XML throws the reader's text.
void read_settings_template_text(const std::string& text, property_descriptor_list_t& list);
void read_settings_template_file(const std::string& path, property_descriptor_list_t& list);
// "int", "bool", "double" or "string".
std::string kind_of(const std::string& type);

// Enables its first list while checked and its second while unchecked.
class enabler_check_box_t : public ox::dlg::enabler_check_box_t {
public:
  using ox::dlg::enabler_check_box_t::enabler_check_box_t;
};

// A button that opens a dialog modally, with context help, titled "Advanced properties".
class launch_button_t : public ox::dlg::button_t {
public:
  launch_button_t(std::string caption, ox::dlg::dialog_t* dialog);
  void on_command(int notification) override;

private:
  ox::dlg::dialog_t* target_;
};

struct project_settings_t;

struct property_value_t {
  const property_descriptor_t* descriptor = nullptr;
  std::string value;
  bool override = false;
  ox::dlg::item_t* editor = nullptr;
  ox::dlg::check_box_t* enabler = nullptr;
  kiv::instance_ref_t instance;
  // What the editor was given, to tell an edited value from one passed through; set when the
  // stored value had to be clamped into range.
  std::string initial_text;
  bool clamped = false;
};

class settings_dialog_t : public ox::dlg::dialog_t {
public:
  // Reads the stored values under the settings instance (none when it is null) and lays out both
  // dialogs; the document is not changed before the store.
  settings_dialog_t(kiv::ref_t<kiv::context_if> context, kiv::instance_ref_t settings,
                    project_settings_t& project_settings, bool silent);

  // Creates the settings instance when there is none, removes the stored values whose ruid left
  // the template and writes every record back, in ruid order. Changes to the document belong to
  // the caller's operation.
  void store_values();

  ox::dlg::dialog_t advanced_{true};
  kiv::ref_t<kiv::context_if> context_;
  kiv::instance_ref_t settings_;
  project_settings_t& project_settings_;
  bool silent_;
  int item_count_ = 0;
  std::map<std::string, property_value_t> values_;
  std::vector<kiv::instance_ref_t> stale_;  // stored values no longer in the template

private:
  void lay_out(ox::dlg::dialog_t& dialog, property_visibility_t visibility, bool main);
  ox::dlg::item_t* make_editor(property_value_t& record, const std::string& kind);
  std::string value_text(property_value_t& record, const std::string& kind);
};

// One event's view of the properties: the template's descriptors and the document's "settings"
// instance. Building it with `store` stores silently, so the document matches the template (the
// settings instance created when missing); without, the instance may be null until a store.
struct project_settings_t {
  explicit project_settings_t(kiv::event_if* event, bool store = true);

  property_descriptor_list_t descriptors;
  kiv::event_if* event;
  kiv::ref_t<kiv::context_if> context;
  kiv::instance_ref_t settings;
};

// Builds the dialog; unless silent (or when it has no items) shows it over the owner, and on OK
// (or silently) stores it. The stores run inside the caller's document operation, else one
// named "Project Properties"; a failure rolls back what it changed. True when it stored.
bool edit_project_settings(kiv::ref_t<kiv::context_if> context, HWND owner, kiv::instance_ref_t settings,
                           project_settings_t& project_settings, bool silent, const std::string& title);

}  // namespace project
