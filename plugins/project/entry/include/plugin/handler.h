// The convention every handler of a plug-in follows: the result flag true on entry; a failure
// leaves its text (or "unknown exception") under "error" in the environment and the flag false;
// a handler that talks to the user also shows "Error : <title> : <text>" in a box captioned
// with the title. Nothing leaves the handler.
#pragma once

#include "kiv/kiv.h"

#include <exception>
#include <string>
#include <utility>

namespace plugin {

// Records a failure on the event as above; with a title, also shows the box (no owner, error
// icon). Never throws.
void report_failure(kiv::event_if* event, const char* title, const std::string& text) noexcept;

// Runs the handler's work under the convention. title: null for a handler without a box.
template <class F>
void handle(kiv::event_if* event, const char* title, F&& work) noexcept {
  if (!event) return;
  event->result = true;
  try {
    std::forward<F>(work)();
  } catch (const std::exception& e) {
    report_failure(event, title, e.what());
  } catch (...) {
    report_failure(event, title, "unknown exception");
  }
}

// Tells the user what a command did: the text goes into the status bar's "message" cell (the
// host's window "status_bar") and to the console. Never throws.
void tell(kiv::event_if* event, const std::string& text) noexcept;

// Executes every reference of the personality list on the event, in order, so that they share
// its environment and result flag. With stop_on_false the first reference that leaves the flag
// false ends the run. Returns the flag. A list that does not exist runs nothing.
bool run_list(kiv::event_if* event, const std::string& list_name, bool stop_on_false);

}  // namespace plugin
