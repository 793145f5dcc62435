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

// What was extracted, or why not, is told in the status bar.
void extract(kiv::event_if* event) {
  std::string done;
  plugin::handle(event, nullptr, [&] {
    tell_no_project(*event);
    const tollan::extract_result_t result = tollan::extract(*event);
    if (!result.failed.empty()) {
      std::string text = "failed to save page";
      for (std::size_t i = 0; i < result.failed.size(); ++i) text += (i ? ", " : " ") + result.failed[i];
      throw ox::exception_t(text);
    }
    if (result.written == 0)
      done = "No page is exported: nothing was extracted";
    else
      done = "Extracted " + std::to_string(result.written) + (result.written == 1 ? " page" : " pages") +
             " into " + result.folder;
  });
  if (!event) return;
  plugin::tell(event, event->result ? done : "Extract Exported Pages failed: " + event->environment["error"]);
}

void can_dialog(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    event->enabled = false;
    kiv::instance_ref_t page = event->get_page();
    event->enabled = page && page->is_valid() && page->is_kind_of("page_base");
  });
}

// A choice stored is told in the status bar: whether the page is now exported, and in which group.
void dialog(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    kiv::ref_t<kiv::context_if> document = event->get_context();
    tollan::dialog_t dialog(document, event->get_page());
    kiv::ref_t<kiv::window_if> window = event->get_window();
    if (!dialog.show(window ? window->hwnd : nullptr)) return;
    dialog.store_choice();
    plugin::tell(event, tollan::export_state_text(*document, event->get_page()));
  });
}

}  // namespace

PLUGIN_EVENT("dialog", dialog);
PLUGIN_EVENT("can_dialog", can_dialog);
PLUGIN_EVENT("extract", extract);
PLUGIN_EVENT("find", find);
PLUGIN_EVENT("get_groups", get_groups);
