/*
 * Helpers for event handlers: one marks an event as failed, one shows a text to the user, one runs
 * a configured list of references on the event. The two that report are noexcept and drop
 * exceptions from their output steps, while run_list throws when the application or personality is
 * missing.
 */
#include "plugin/handler.h"

#include "plat/dialog.h"

#include <algorithm>
#include <list>
#include <stdexcept>

namespace plugin {

void report_failure(kiv::event_if* event, const char* title, const std::string& text) noexcept {
  try {
    event->environment["error"] = text;
  } catch (...) {
  }
  // Set outside both try blocks, so the event counts as failed even when storing the text threw.
  event->result = false;
  // A null title means no box: the failure then shows only in the environment and the result.
  if (!title) return;
  try {
    const std::string message = "Error : " + std::string(title) + " : " + text;
    MessageBoxA(nullptr, message.c_str(), title, MB_ICONERROR);
  } catch (...) {
  }
}

void tell(kiv::event_if* event, const std::string& text) noexcept {
  try {
    kiv::ref_t<kiv::application_if> application = event ? event->get_application() : nullptr;
    if (!application) return;
    application->print_line(text);
    // The status bar's command: the first character separates name, text, icon and tooltip; one
    // that no text holds.
    const char separator = '\x1f';
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), separator, ' ');
    if (kiv::ref_t<kiv::window_if> bar = application->get_window("status_bar"))
      bar->configure(std::string(1, separator) + "message" + separator + shown + separator + separator);
  } catch (...) {
  }
}

bool run_list(kiv::event_if* event, const std::string& list_name, bool stop_on_false) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw std::runtime_error("no application to read the list " + list_name + " from");
  kiv::ref_t<kiv::pref_manager_if> personality = application->get_personality();
  if (!personality) throw std::runtime_error("no personality to read the list " + list_name + " from");
  const kiv::string_list_t* list = personality->get_list(list_name);
  if (!list) return event->result;
  // A copy: a reference may change the setting while the list runs.
  const kiv::string_list_t references = *list;
  for (const std::string& reference : references) {
    event->execute(reference);
    // Tested after each run, and the result is not reset first: an event that arrives false stops
    // after its first reference unless that one sets it true.
    if (stop_on_false && !event->result) break;
  }
  return event->result;
}

}  // namespace plugin
