// Events "settings" and "precompile": the project properties shown and stored, or stored only.
#include "project/properties.h"

#include "ox/exception.h"
#include "plat/dialog.h"
#include "plugin/handler.h"
#include "plugin/registry.h"

#include "odb3/context.h"
#include "odb3/undo.h"

namespace project {
namespace {

// The stores join the caller's open document operation, else run in one of their own, so that
// they can be undone and a failure takes back what they changed.
class operation_scope_t {
public:
  operation_scope_t(kiv::event_if* event, kiv::context_if& context) : context_(context) {
    odb3::context_t* raw = event ? event->get_odb3_context() : nullptr;
    own_ = !(raw && raw->undo_manager && raw->undo_manager->open_op);
    if (own_) context_.begin_operation("Project Properties");
  }
  ~operation_scope_t() {
    if (own_ && !done_) context_.abort_operation();
  }
  void commit() {
    if (own_ && !done_) context_.commit_operation();
    done_ = true;
  }

private:
  kiv::context_if& context_;
  bool own_ = false;
  bool done_ = false;
};

kiv::ref_t<kiv::application_if> application_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw ox::exception_t("no application");
  return application;
}

HWND main_frame(kiv::event_if* event) {
  kiv::ref_t<kiv::window_if> window = application_of(event)->get_window("main_frame");
  return window ? window->hwnd : nullptr;
}

}  // namespace

project_settings_t::project_settings_t(kiv::event_if* event_, bool store) : event(event_) {
  auto application = application_of(event);
  read_settings_template_file(
      application->program_folder + application->get_personality()->get("project_settings_template", ""),
      descriptors);
  context = event->get_context();
  if (!context) throw ox::exception_t("the event has no document");
  kiv::instance_vector_t found = context->find_equal_to_instance("settings", "parent", context->get_root());
  if (!found.empty()) settings = found.front();
  if (store) edit_project_settings(context, main_frame(event), settings, *this, true, "");
}

bool edit_project_settings(kiv::ref_t<kiv::context_if> context, HWND owner, kiv::instance_ref_t settings,
                           project_settings_t& project_settings, bool silent, const std::string& title) {
  operation_scope_t operation(project_settings.event, *context);
  settings_dialog_t dialog(context, settings, project_settings, silent);
  if (!silent && dialog.item_count_ != 0) {
    if (dialog.show_modal(owner, title, true) != IDOK) {
      operation.commit();
      return false;
    }
  }
  dialog.store_values();
  operation.commit();
  return true;
}

namespace {

void settings_event(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    // Nothing is stored before the user confirms: a cancelled dialog leaves the document as it was.
    project_settings_t project_settings(event, false);
    edit_project_settings(project_settings.context, main_frame(event), project_settings.settings, project_settings,
                          false, "Project Properties");
  });
}

void precompile(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] { project_settings_t project_settings(event); });
}

}  // namespace

PLUGIN_EVENT("settings", settings_event);
PLUGIN_EVENT("precompile", precompile);

}  // namespace project
