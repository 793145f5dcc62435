// The "Project Properties" dialog and the store that keeps the document's "device_argument"
// instances in line with the settings template.
#include "project/properties.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/lyt/layout.h"
#include "plat/dialog.h"

#include <charconv>
#include <climits>
#include <limits>
#include <locale>
#include <sstream>

namespace project {
namespace {

// A number read from the start of the text; the default when the text does not begin with one.
template <class T>
T leading_number(const std::string& text, T default_value) {
  std::istringstream in(text);
  // The classic locale keeps "." as the decimal mark whatever the process's global locale is.
  in.imbue(std::locale::classic());
  T value{};
  // What follows the number is ignored: as an int, "12 mm" gives 12 and "3.7" gives 3. Text too
  // large for the type fails the read as well, so it gives the default, not the type's limit.
  return (in >> value) ? value : default_value;
}

// As an output stream writes it by default (six significant digits).
template <class T>
std::string stream_text(T value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// The shortest text that reads back to the same double.
std::string shortest_text(double value) {
  // 64 characters are ample, as the shortest form of a double takes at most 24. to_chars also
  // ignores the locale.
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : stream_text(value);
}

}  // namespace

// The target is held as a plain pointer and must outlive the button.
launch_button_t::launch_button_t(std::string caption, ox::dlg::dialog_t* dialog)
    : ox::dlg::button_t(std::move(caption), false, -1), target_(dialog) {}

void launch_button_t::on_command(int) {
  // Nothing is stored here: store_values() later reads the advanced editors together with the
  // standard ones.
  if (target_) target_->show_modal(dialog_ ? dialog_->hwnd_ : nullptr, "Advanced properties", true);
}

// Merges in order: template defaults first, then the document's values over them, then the
// editors, which are built from the merged records. The editors are built for a silent store too,
// because store_values() takes the values from them.
settings_dialog_t::settings_dialog_t(kiv::ref_t<kiv::context_if> context, kiv::instance_ref_t settings,
                                     project_settings_t& project_settings, bool silent)
    : ox::dlg::dialog_t(true), context_(std::move(context)), settings_(std::move(settings)),
      project_settings_(project_settings), silent_(silent) {
  for (const property_descriptor_t& descriptor : project_settings_.descriptors) {
    property_value_t record;
    // Points into project_settings_.descriptors, so that list must not change while the dialog
    // lives.
    record.descriptor = &descriptor;
    record.value = descriptor.default_value;
    record.override = descriptor.user_override;
    values_[descriptor.ruid] = std::move(record);
    ++item_count_;
  }
  kiv::instance_vector_t arguments;
  // Without a settings instance every record keeps its template default; store_values() creates
  // the instance.
  if (settings_) arguments = context_->find_equal_to_instance("device_argument", "parent", settings_);
  for (const kiv::instance_ref_t& argument : arguments) {
    auto found = values_.find(argument->get_string("ruid"));
    if (found == values_.end()) {
      // Only noted here, as removing it now would change the document even if the user cancels.
      stale_.push_back(argument);
      continue;
    }
    found->second.value = argument->get_string("value");
    found->second.override = argument->get_int("override") != 0;
    found->second.instance = argument;
  }
  lay_out(*this, property_visibility_t::standard, true);
  lay_out(advanced_, property_visibility_t::advanced, false);
}

// An enumeration takes precedence over the kind. Each branch also sets initial_text to the text
// value_text() should get back from an untouched editor, which is how an edit is told from mere
// reformatting.
ox::dlg::item_t* settings_dialog_t::make_editor(property_value_t& record, const std::string& kind) {
  const property_descriptor_t& d = *record.descriptor;
  ox::dlg::item_t* editor = nullptr;
  std::string range;
  if (!d.enumeration.empty()) {
    auto* list = new ox::dlg::dropdown_list_box_t();
    for (const auto& [name, value] : d.enumeration) list->add_entry(name, ox::dlg::value_t(value), value == record.value, false);
    editor = list;
    // Stays empty if the stored value is not among the entries; any non-empty selection then
    // counts as a change and replaces that value.
    record.initial_text.clear();
    for (const auto& entry : d.enumeration)
      if (entry.second == record.value) record.initial_text = record.value;
  } else if (kind == "bool") {
    // Just "1" counts as checked; other text, "true" included, shows as off.
    editor = new ox::dlg::check_box_t(d.label, record.value == "1");
    record.initial_text = record.value == "1" ? "1" : "0";
  } else if (kind == "int") {
    // A missing or unreadable limit leaves that side open.
    const int min = leading_number<int>(d.min, INT_MIN), max = leading_number<int>(d.max, INT_MAX);
    const int read = leading_number<int>(record.value, 0);
    int value = read;
    if (value > max) value = max;
    if (value < min) value = min;
    // With max 10 and a stored "25", read is 25 and value 10, so clamped is set and the untouched
    // editor still stores "10". The min is tested last, so it wins if the limits cross.
    record.clamped = value != read;
    editor = new ox::dlg::int_box_t(value, min, max);
    // A stored "007" gives "7" here; left untouched, the property keeps "007".
    record.initial_text = std::to_string(value);
    range = "Range is " + stream_text(min) + " to " + stream_text(max);
  } else if (kind == "double") {
    // Without a min any double is allowed, negative ones too.
    const double min = leading_number<double>(d.min, std::numeric_limits<double>::lowest());
    const double max = leading_number<double>(d.max, std::numeric_limits<double>::max());
    const double read = leading_number<double>(record.value, 0.0);
    double value = read;
    if (value > max) value = max;
    if (value < min) value = min;
    record.clamped = value != read;
    editor = new ox::dlg::double_box_t(value, min, max);
    // Six digits would hide small edits: 1.0000001 and 1.0000002 would both read "1". The range
    // below is just shown, so there the short form will do.
    record.initial_text = shortest_text(value);
    range = "Range is " + stream_text(min) + " to " + stream_text(max);
  } else {
    editor = new ox::dlg::text_box_t(record.value);
    record.initial_text = record.value;
  }
  editor->name_ = d.label;
  editor->help_ = d.help;
  // Help "Depth" becomes "Depth. Range is 0 to 10"; without help the range stands alone.
  if (!range.empty()) editor->help_ += (d.help.empty() ? "" : ". ") + range;
  editor->description_ = range;
  return editor;
}

void settings_dialog_t::lay_out(ox::dlg::dialog_t& dialog, property_visibility_t visibility, bool main) {
  ox::lyt::builder_t b;
  int editors = 0;
  {
    ox::lyt::column_scope_t column(b, nullptr, 3, 3, 3, 3, 3, 0);
    for (const property_descriptor_t& d : project_settings_.descriptors) {
      if (d.visibility != visibility) continue;
      property_value_t& record = values_[d.ruid];
      if (record.descriptor != &d) continue;  // a later descriptor of the same ruid holds the record
      const std::string kind = kind_of(d.type);
      std::unique_ptr<ox::lyt::column_scope_t> group;
      if (kind != "bool") {
        // The group lives until the end of this pass of the loop, so the enabler and editor
        // inserted below fall inside it. A check box carries its own label and needs no group.
        group = std::make_unique<ox::lyt::column_scope_t>(b, new ox::dlg::group_box_t(d.label), 3, 10, 3, 3, 3, 0);
      }
      ox::dlg::item_t* editor = make_editor(record, kind);
      if (d.mode == property_mode_t::read || d.mode == property_mode_t::fixed) editor->style_ |= WS_DISABLED;
      if (d.mode == property_mode_t::read_write) {
        auto* enabler = new enabler_check_box_t("system assigned", record.override ? 1 : 0, false);
        enabler->add_dependent(editor, false);
        b.insert(enabler, 36, 12, 0, 0, 0, 0, 0);
        // store_values() takes the override flag from this box, not from record.override.
        record.enabler = enabler;
      }
      b.insert(editor, 120, 12, 0, 0, 0, 0, 0);
      record.editor = editor;
      ++item_count_;
      ++editors;
    }
    b.insert(nullptr, 3, 3, 0, 0, 0, 0, 0);
    if (editors == 0) b.insert(new ox::dlg::static_text_t("This space intentionally left blank.", false, false, true), 120, 48, 0, 0, 0, 0, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 3, 3);
      if (main) b.insert(new launch_button_t("Advanced...", &advanced_), 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::ok_button_t(true), 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t(), 50, 14, 0, 0, 0, 0, 0);
    }
  }
  // Runs after the column and row scopes have ended, when the builder has seen the whole layout.
  ox::dlg::render_t render(b, dialog);
}

std::string settings_dialog_t::value_text(property_value_t& record, const std::string& kind) {
  const std::string current = [&]() -> std::string {
    // Formatted by the same function as initial_text in make_editor(), or the comparison below
    // would report edits that never happened.
    if (auto* box = dynamic_cast<ox::dlg::double_box_t*>(record.editor)) return shortest_text(box->value_);
    if (auto* box = dynamic_cast<ox::dlg::int_box_t*>(record.editor)) return std::to_string(box->value_);
    if (auto* list = dynamic_cast<ox::dlg::list_box_t*>(record.editor)) {
      const ox::dlg::value_t selected = list->get_selected_value();
      return list->entries().empty() ? std::string() : selected.as_text();
    }
    return record.editor->get_value_text();
  }();
  (void)kind;
  // Untouched and in range: the stored text goes back as it was.
  if (current == record.initial_text && !record.clamped) return record.value;
  // Reported when the clamped value was left as it was; if the user entered another one, that is
  // simply stored.
  if (record.clamped && current == record.initial_text)
    ox::console << "Project Properties: '" << record.descriptor->ruid << "' value '" << record.value
                << "' out of range, stored as '" << current << "'" << std::endl;
  return current;
}

// Must run inside an open document operation, as edit_project_settings() arranges, so that a
// failure halfway is taken back. It can be called again: new instances are kept in the records and
// the stale list is emptied.
void settings_dialog_t::store_values() {
  if (!settings_) {
    settings_ = context_->create_instance("settings");
    settings_->set_instance("parent", context_->get_root());
    settings_->insert();
    // Hands the new instance back, so that the holder of the project settings sees it too.
    project_settings_.settings = settings_;
  }
  for (const kiv::instance_ref_t& argument : stale_) {
    // Logged before the removal, while the instance can still be read.
    ox::console << "Project Properties: removed '" << argument->get_string("ruid") << "' with value '"
                << argument->get_string("value") << "', no longer in the settings template" << std::endl;
    argument->remove();
  }
  stale_.clear();
  for (auto& [ruid, record] : values_) {
    const property_descriptor_t& d = *record.descriptor;
    const std::string kind = kind_of(d.type);
    kiv::instance_ref_t instance = record.instance;
    const bool created = !instance;
    if (created) {
      instance = context_->create_instance("device_argument");
      instance->set_instance("parent", settings_);
      instance->set_string("ruid", d.ruid);
      instance->set_string("type", d.type);
      instance->set_string("data_type", kind);
      // Starts from the template default, which stays for modes that write no value below: read,
      // fixed, and read_write without an override.
      instance->set_string("value", d.default_value);
      instance->set_int("override", 0);
    }
    // Mode and label are rewritten on each store, so existing instances follow a changed template.
    instance->set_string("mode", mode_name(d.mode));
    bool write_value = d.mode == property_mode_t::write || d.mode == property_mode_t::cosmetic;
    if (d.mode == property_mode_t::read_write) {
      const bool override = record.enabler && record.enabler->state_ != 0;
      instance->set_int("override", override ? 1 : 0);
      // With the override off, the value already in the instance is left alone.
      write_value = override;
    }
    if (write_value && record.editor) {
      instance->set_string("value", value_text(record, kind));
    }
    instance->set_string("label", d.label);
    // Inserted last, once all its fields are set.
    if (created) instance->insert();
    record.instance = instance;
  }
}

}  // namespace project
