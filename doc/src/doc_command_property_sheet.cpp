// Property sheets whose pages plug-ins supply: each supplier of the personality list hands a page
// back through the event's environment, and the sheet's changes are one undoable operation.
#include <charconv>
#include <exception>
#include <limits>

#include "app/settings.h"
#include "cmd/item.h"
#include "doc/command_script.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/dlg/property_sheet.h"
#include "ox/exception.h"

namespace doc {

namespace {

const char* const handback_keys[] = {"dlg_proc", "dlg_lparam", "dlg_tmpl"};

std::string environment_value(const fun::event_t& event, const std::string& key) {
  const auto found = event.environment.find(key);
  return found == event.environment.end() ? std::string() : found->second;
}

}  // namespace

std::uintptr_t handback_value(const std::string& text) {
  std::uintptr_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (text.empty() || error != std::errc() || stop != end) return 0;
  return value;
}

void run_property_sheet(fun::event_t& event, const std::string& section, const std::string& title, HWND owner) {
  odb3::context_t* open = nullptr;  // the operation to abandon when something fails
  try {
    ox::dlg::property_sheet_t sheet;
    const auto& lists = app::personality.lists();
    if (const auto list = lists.find(section); list != lists.end()) {
      // a copy: a supplier may change the personality
      const ox::pref::string_list_t suppliers = list->second;
      for (const std::string& reference : suppliers) {
        event.result = false;
        for (const char* key : handback_keys) event.environment[key].clear();
        fun::execute(reference, event);
        if (!event.result) continue;
        const std::uintptr_t proc = handback_value(environment_value(event, "dlg_proc"));
        const std::uintptr_t lparam = handback_value(environment_value(event, "dlg_lparam"));
        const std::uintptr_t tmpl = handback_value(environment_value(event, "dlg_tmpl"));
        if (proc == 0 || tmpl == 0) continue;
        // The value goes to the page as it came: the sheet never deletes what a foreign procedure
        // is handed.
        sheet.add_page(reinterpret_cast<const void*>(tmpl), reinterpret_cast<ox::dlg::base_t*>(lparam),
                       reinterpret_cast<DLGPROC>(proc));
      }
    }
    if (!event.context) throw ox::exception_t("no document for the property sheet");
    odb3::context_t* context = event.context;
    context->begin_operation(title);
    open = context;
    const bool accepted = sheet.show(owner, title);
    open = nullptr;
    if (accepted)
      context->commit_operation();
    else
      context->abort_operation();
    return;
  } catch (const std::exception& e) {
    ox::console << "property_sheet exception : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "property_sheet exception : UNKNOWN" << std::endl;
  }
  if (open) open->abort_operation();
}

void command_property_sheet_t::update(cmd::item_t& item, viewer_t* viewer) { init_driven_update(item, viewer); }

bool command_property_sheet_t::execute(cmd::item_t& item, viewer_t* viewer) {
  fun::event_t event;
  build_command_event(event, item, viewer, nullptr);
  run_property_sheet(event, item.get_arg("section", ""), item.get_arg("title", ""), viewer->hwnd());
  return true;
}

bool event_property_sheet::execute(fun::event_t& event) {
  run_property_sheet(event, environment_value(event, "section"), environment_value(event, "title"), event.window);
  return true;
}

}  // namespace doc
