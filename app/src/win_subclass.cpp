// Subclassed controls and the in-place editor.
#include "win/subclass.h"

#include "app/settings.h"
#include "win/factory.h"

#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/gdi.h"

namespace win {

void register_control_classes() {
  plat::controls::register_classes();
  InitCommonControls();
}

// For "EDIT" the new class is named "oxw::subclass_t::EDIT". The control classes must be
// registered before the lookup, which fetches the procedure that def_window_proc() forwards to.
subclass_t::subclass_t(const std::string& control_class, bool delete_on_destroy)
    : window_t(delete_on_destroy), class_name_("oxw::subclass_t::" + control_class), control_class_(control_class) {
  register_control_classes();
  WNDCLASSEXA wc{};
  if (GetClassInfoExA(nullptr, control_class.c_str(), &wc)) control_proc_ = wc.lpfnWndProc;
}

LRESULT subclass_t::def_window_proc(message_t& message) {
  // Without a control procedure a WM_NCCREATE that ends here gets 0, which makes the creation of
  // the window fail.
  if (!control_proc_) return 0;
  return CallWindowProcA(control_proc_, message.hwnd, message.message, message.wparam, message.lparam);
}

const char* subclass_t::get_class_name() const { return class_name_.c_str(); }

// Starts from the control's own class so that its styles and extra window bytes carry over; the
// control's procedure may keep its state in those bytes. Only procedure, instance and name are
// exchanged.
void subclass_t::get_window_class(WNDCLASSEXA& wc) {
  wc = WNDCLASSEXA{};
  GetClassInfoExA(nullptr, control_class_.c_str(), &wc);
  wc.cbSize = 48;
  wc.lpfnWndProc = &window_t::_window_proc;
  wc.hInstance = app::module_instance;
  wc.lpszClassName = class_name_.c_str();
}

// ---- edit_t

edit_t::edit_t(const std::string& start_text) : subclass_t("EDIT", true), start_text_(start_text) {}

LRESULT edit_t::on_create(tagCREATESTRUCTA*) {
  const LRESULT result = default_handler();
  SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  SetWindowTextA(hwnd_, start_text_.c_str());
  return result;
}

// Enter leaves commit_ set, while Esc clears it before DestroyWindow(), since the loss of focus
// that follows is where tab_edit_t reads it. Both return at once: the object deletes itself on
// destruction, so no member may be touched afterwards.
LRESULT edit_t::on_char(unsigned character, long) {
  if (character == 13) {
    DestroyWindow(hwnd_);
    return 0;
  }
  if (character == 27) {
    commit_ = false;
    DestroyWindow(hwnd_);
    return 0;
  }
  return default_handler();
}

// Destroying the focused editor sends this first, so Enter, Esc and a click elsewhere all end here.
LRESULT edit_t::on_kill_focus() {
  DestroyWindow(hwnd_);
  return 0;
}

LRESULT edit_t::on_mouse_activate(HWND, long) { return MA_ACTIVATE; }

// ---- factory class

namespace {

window_t* create_subclass(window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  auto it = request->attributes.find("window_class");
  return new subclass_t(it == request->attributes.end() ? std::string() : it->second, true);
}

const factory_registrar_t subclass_registrar("win::subclass_t", &create_subclass);

}  // namespace

}  // namespace win
