// What the document's script and property-sheet commands call: a script function, its menu-update
// handler and a property-page supplier whose page writes to the document on OK.
#include "command_probe.h"

#include "plat/commctrl.h"
#include "plat/dialog.h"
#include "plat/prsht.h"

#include <stdexcept>
#include <string>

namespace probe {

namespace {

std::string env(kiv::event_if* e, const std::string& key) {
  const auto found = e->environment.find(key);
  return found == e->environment.end() ? std::string() : found->second;
}

// One page's state: the instance and member it writes on OK. Its address is the value the page is
// handed, so the page can tell whether it arrived untouched.
struct page_state_t {
  // Never released: the host object it refers to may be gone when the library's statics go.
  union {
    kiv::instance_ref_t target;
  };
  std::string member;
  std::string value;
  page_state_t() : target() {}
  ~page_state_t() {}
};
page_state_t page_state;

// An empty page titled "Probe".
struct page_template_t {
  DLGTEMPLATE header{WS_CHILD, 0, 0, 0, 0, 160, 80};
  WORD menu = 0;
  WORD window_class = 0;
  WORD title[6] = {'P', 'r', 'o', 'b', 'e', 0};
};
alignas(4) const page_template_t page_template;

INT_PTR page_proc(HWND hwnd, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lparam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, psp ? psp->lParam : 0);
    return TRUE;
  }
  if (message != WM_NOTIFY || !lparam) return FALSE;
  if (reinterpret_cast<const NMHDR*>(lparam)->code != PSN_APPLY) return FALSE;
  auto* state = reinterpret_cast<page_state_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (state == &page_state && state->target)
    state->target->set_string(state->member, state->value);
  else if (page_state.target)
    page_state.target->set_string(page_state.member, "value changed on the way");
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

}  // namespace

// "caret_x"/"caret_y" move the caret; "title" is written to the page; "progress" names a reference
// run with this event to report progress; "throw" set to "yes" fails after all that.
void script(kiv::event_if* e) {
  if (!env(e, "caret_x").empty()) e->values[6] = std::stod(env(e, "caret_x"));
  if (!env(e, "caret_y").empty()) e->values[7] = std::stod(env(e, "caret_y"));
  if (!env(e, "title").empty()) e->get_page()->set_string("title", env(e, "title"));
  if (!env(e, "progress").empty()) e->execute(env(e, "progress"));
  e->results["seen"] = e->argument + "@" + std::to_string(static_cast<int>(e->values[4])) + "," +
                       std::to_string(static_cast<int>(e->values[5]));
  if (env(e, "throw") == "yes") throw std::runtime_error("script failure");
  e->result = true;
}

// The menu state from "enable", "check" and "label"; "throw" set to "yes" fails instead.
void script_init(kiv::event_if* e) {
  if (env(e, "throw") == "yes") throw std::runtime_error("init failure");
  e->enabled = env(e, "enable") == "yes";
  e->checked = env(e, "check") == "yes";
  e->text = env(e, "label");
  e->result = true;
}

// Hands back a page that writes "sheet_value" into the page's member "sheet_member" on OK.
// "supply" set to "no" leaves the result flag clear; "proc", "tmpl" and "lparam" replace the texts
// handed back.
void page_supplier(kiv::event_if* e) {
  page_state.target = e->get_page();
  page_state.member = env(e, "sheet_member");
  page_state.value = env(e, "sheet_value");
  auto text = [e](const char* key, const void* pointer) {
    const auto given = e->environment.find(key);
    return given != e->environment.end() ? given->second : std::to_string(reinterpret_cast<std::uintptr_t>(pointer));
  };
  e->environment["dlg_proc"] = text("proc", reinterpret_cast<const void*>(&page_proc));
  e->environment["dlg_tmpl"] = text("tmpl", &page_template);
  e->environment["dlg_lparam"] = text("lparam", &page_state);
  e->result = env(e, "supply") != "no";
}

}  // namespace probe
