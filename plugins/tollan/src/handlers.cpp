// The plug-in's registered events, each under the plug-in's handler convention.
#include "tollan/dialog.h"
#include "tollan/export.h"

#include "ox/exception.h"
#include "plat/dialog.h"
#include "plugin/handler.h"
#include "plugin/registry.h"

namespace {

void find(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] { tollan::find(*event); });
}

void get_groups(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] { tollan::get_groups(*event); });
}

// Without a project there is no folder to extract into: the user is told so, not left guessing.
void tell_no_project(kiv::event_if& event) {
  kiv::ref_t<kiv::application_if> application = event.get_application();
  if (!application || !application->get_environment()->get("path_project", "").empty()) return;
  kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame");
  MessageBoxA(frame ? frame->hwnd : nullptr,
              "No project is open. Exported pages are extracted into the folder of the open project: open a "
              "project, or save this design as one, first.",
              "Extract Exported Pages", MB_OK | MB_ICONINFORMATION);
}

void extract(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    tell_no_project(*event);
    const std::vector<std::string> failed = tollan::extract(*event);
    if (failed.empty()) return;
    std::string text = "failed to save page";
    for (std::size_t i = 0; i < failed.size(); ++i) text += (i ? ", " : " ") + failed[i];
    throw ox::exception_t(text);
  });
}

void can_dialog(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    event->enabled = false;
    kiv::instance_ref_t page = event->get_page();
    event->enabled = page && page->is_valid() && page->is_kind_of("page_base");
  });
}

void dialog(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    tollan::dialog_t dialog(event->get_context(), event->get_page());
    kiv::ref_t<kiv::window_if> window = event->get_window();
    if (dialog.show(window ? window->hwnd : nullptr)) dialog.store_choice();
  });
}

}  // namespace

PLUGIN_EVENT("dialog", dialog);
PLUGIN_EVENT("can_dialog", can_dialog);
PLUGIN_EVENT("extract", extract);
PLUGIN_EVENT("find", find);
PLUGIN_EVENT("get_groups", get_groups);
