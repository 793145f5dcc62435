// A plug-in of the kind the application loads by reference: built against the contract header
// alone, with hidden visibility and the two entry points as its only exports. Each function uses
// a part of the event or drawing object across the library boundary and reports what it saw in
// the event's results, so the application's tests can check both sides of the contract.
#include "kiv/kiv.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::string presence(bool present) { return present ? "object" : "empty"; }

// Reads and writes every public member.
void members(kiv::event_if* e) {
  e->result = true;
  e->results["out"] = e->environment["in"] + "/" + e->argument;
  e->results["sum"] = std::to_string(static_cast<int>(e->values[0] + e->values[1] + e->values[2] + e->values[3]));
  e->results["tool"] = std::to_string(e->tool_code) + (e->tool_dragging ? " dragging " : " ") + std::to_string(e->key);
  e->values[7] = e->values[4] * 2;
  e->argument = "argument from probe";
  e->environment["touched"] = "yes";
  e->text = "probed";
  e->checked = true;
  e->enabled = true;
  e->tool_code = 1;
  e->tool_cursor = nullptr;
  e->tool_dragging = !e->tool_dragging;
  e->key = 'k';
}

// Counts its calls in this copy of the library.
void count(kiv::event_if* e) {
  static int calls = 0;
  e->results["count"] = std::to_string(++calls);
  e->result = true;
}

// Runs the reference in "next" with the same event.
void chain(kiv::event_if* e) {
  e->results["chain"] += "+";
  e->execute(e->environment["next"]);
}

// The selection operations: selects the event's instance, then reports the selection, a hit test
// at the second page point and the named value "n".
void selection(kiv::event_if* e) {
  e->select(e->get_instance());
  const bool sorted = e->environment["sorted"] == "yes";
  e->results["selection"] = std::to_string(e->get_selection(sorted).size());
  e->results["hits"] = std::to_string(e->find_at_point(kiv::point_t{e->values[6], e->values[7]}).size());
  e->results["named"] = std::to_string(e->get_named("n"));
  if (e->environment["clear"] == "yes") {
    e->clear_selection();
    e->results["after_clear"] = std::to_string(e->get_selection(false).size());
  }
  if (e->environment["detach"] == "yes") e->detach_viewer();
  e->result = true;
}

// The objects the event hands out, and the raw pointers.
void objects(kiv::event_if* e) {
  e->results["application"] = presence(static_cast<bool>(e->get_application()));
  e->results["window"] = presence(static_cast<bool>(e->get_window()));
  e->results["context"] = presence(static_cast<bool>(e->get_context()));
  e->results["page"] = presence(static_cast<bool>(e->get_page()));
  kiv::instance_ref_t instance = e->get_instance();
  e->results["instance"] = presence(static_cast<bool>(instance));
  e->results["same_instance"] =
      instance && instance->get_odb3_instance() == e->get_odb3_instance() ? "yes" : "no";
  e->results["odb3_context"] = e->get_odb3_context() ? "set" : "null";
  e->set_instance(e->get_page());
  e->result = true;
}

// A handler that fails the way plug-ins report failure.
void fail(kiv::event_if* e) {
  e->result = false;
  e->environment["error"] = "probe failed";
}

void throws(kiv::event_if*) { throw std::runtime_error("probe exception"); }

// Fills its bounds, as a draw function of a graphic does.
void box(kiv::draw_if* d) {
  d->set_brush(0x0000FF);
  d->fill_rectangle(kiv::rect_t{0, 0, 1, 1}, true);
  d->draw_line(kiv::point_t{d->bounds.x, d->bounds.y},
               kiv::point_t{d->bounds.x + d->bounds.width, d->bounds.y + d->bounds.height}, false);
  d->attributes["drawn"] = "box";
}

struct entry_t {
  const char* name;
  kiv::event_func_t function;
};
constexpr entry_t events[] = {
    {"members", &members}, {"count", &count}, {"chain", &chain},  {"selection", &selection},
    {"objects", &objects}, {"fail", &fail},   {"throw", &throws},
};

}  // namespace

KIV_EXPORT kiv::event_func_t cpp_event_func_get(const char* name) {
  for (const entry_t& e : events)
    if (name && std::strcmp(name, e.name) == 0) return e.function;
  return nullptr;
}

KIV_EXPORT kiv::draw_func_t cpp_draw_func_get(const char* name) {
  return name && std::strcmp(name, "box") == 0 ? &box : nullptr;
}
