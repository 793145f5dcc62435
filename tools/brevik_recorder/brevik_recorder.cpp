// A test-only "brevik.so" that records each "on_start_editor" call it gets as one line in the file
// named by OX_BREVIK_RECORD: the control's class and "name", the eight doubles, and whether the
// page came with the event.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kiv/kiv.h"

namespace {

void on_start_editor(kiv::event_if* e) {
  const char* file = std::getenv("OX_BREVIK_RECORD");
  if (!file || !*file) return;
  std::string line = "on_start_editor";
  kiv::instance_ref_t control = e->get_instance();
  if (control) {
    line += " " + control->get_class_name();
    if (control->has_member("name")) line += " " + control->get_string("name");
  } else {
    line += " -";
  }
  for (double v : e->values) {
    char number[32];
    std::snprintf(number, sizeof number, " %g", v);
    line += number;
  }
  line += e->get_page() ? " page" : " -";
  std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace

KIV_EXPORT kiv::event_func_t cpp_event_func_get(const char* name) {
  return name && std::string(name) == "on_start_editor" ? &on_start_editor : nullptr;
}

KIV_EXPORT kiv::draw_func_t cpp_draw_func_get(const char*) { return nullptr; }
