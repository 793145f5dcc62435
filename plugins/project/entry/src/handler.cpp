#include "plugin/handler.h"

#include "plat/dialog.h"

#include <list>
#include <stdexcept>

namespace plugin {

void report_failure(kiv::event_if* event, const char* title, const std::string& text) noexcept {
  try {
    event->environment["error"] = text;
  } catch (...) {
  }
  event->result = false;
  if (!title) return;
  try {
    const std::string message = "Error : " + std::string(title) + " : " + text;
    MessageBoxA(nullptr, message.c_str(), title, MB_ICONERROR);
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
    if (stop_on_false && !event->result) break;
  }
  return event->result;
}

}  // namespace plugin
