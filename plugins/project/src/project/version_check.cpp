// Events "check_version" and "update_version" and the "Project Out of Date" window.
#include "project/version_check.h"

#include "ox/console.h"
#include "ox/exception.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plugin/handler.h"
#include "plugin/registry.h"

#include <fstream>

namespace project {
namespace {

// Compares the version stored in the project document with the application's and, when they
// differ, opens a modal window that explains it and offers an update. check_version passes a
// record with the event and both versions to the window as its creation parameter; on_create
// builds the text from it and on_command runs the update through its event. update_version writes
// the application's version into the document, after which the comparison finds them equal.
const version_check_creator_t creator;

// The search resumes behind the inserted value, so a value that itself contains the placeholder
// cannot loop forever. The placeholder must not be empty, since an empty string is found at every
// position.
void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

kiv::ref_t<kiv::application_if> application_of(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) throw ox::exception_t("no application");
  return application;
}

// The document's "project_version", created under the root when missing.
kiv::instance_ref_t project_version(kiv::event_if* event) {
  kiv::ref_t<kiv::context_if> context = event->get_context();
  if (!context) throw ox::exception_t("the event has no document");
  kiv::instance_ref_t root = context->get_root();
  kiv::instance_vector_t found = context->find_equal_to_instance("project_version", "parent", root);
  if (!found.empty()) return found.front();
  kiv::instance_ref_t version = context->create_instance("project_version");
  // The parent is what the lookup above searches by, so without it the next call would not find
  // this instance and would create another.
  version->set_instance("parent", root);
  version->insert();
  return version;
}

void check_version(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    kiv::instance_ref_t version = project_version(event);
    auto application = application_of(event);
    // The record is a local and the window keeps a pointer to it, so run_modal must not return
    // before the window is done with it.
    version_check_record_t record{event, version->get_string("version_string"),
                                  application->get_personality()->get("version_string", "")};
    // Only equality counts: a project from a newer application is reported just like one from an
    // older one.
    if (record.app_version == record.project_version) return;
    kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame");
    HWND owner = frame ? frame->hwnd : nullptr;
    RECT outer{0, 0, 0, 0};
    if (owner) GetWindowRect(owner, &outer);
    // Centred on the frame where it is on the screen.
    const int x = outer.left + (outer.right - outer.left - 400) / 2;
    // For a frame from 100 to 900 this gives 100 + (800 - 400) / 2 = 300.
    const int y = outer.top + (outer.bottom - outer.top - 400) / 2;
    lwin::run_modal(WS_EX_DLGMODALFRAME, "ox::version_check_win", "Project Out of Date",
                    WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, x, y, 400,
                    400, owner, nullptr, lwin::get_instance(), &record, nullptr);
  });
}

void update_version(kiv::event_if* event) {
  plugin::handle(event, nullptr, [event] {
    kiv::instance_ref_t version = project_version(event);
    version->set_string("version_string", application_of(event)->get_personality()->get("version_string", ""));
  });
}

}  // namespace

// Returns the file's text with both placeholders filled in, or a built-in sentence when there is
// no file to read.
std::string version_mismatch_text(const std::string& file, const std::string& project_version,
                                  const std::string& app_version) {
  std::ifstream in(file);
  // With no file name configured the path is just the program folder, and on some systems a stream
  // opens on a folder without an error, hence the test for a trailing separator. The empty test
  // protects back().
  if (!in || file.empty() || file.back() == '/' || file.back() == '\\')
    return "The project is out of date. The project was last saved with version \"" + project_version +
           "\" and the current application version is \"" + app_version + "\".";
  std::string text;
  // getline drops the line end, so it is put back; the last line gets one even if the file had
  // none.
  for (std::string line; std::getline(in, line);) text += line + "\n";
  replace_all(text, "%%PROJECT_VERSION%%", project_version);
  replace_all(text, "%%APP_VERSION%%", app_version);
  return text;
}

void version_check_creator_t::fill_class(WNDCLASSA& wc) {
  lwin::creator_t<version_check_win_t>::fill_class(wc);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Windows expects a system colour given as a brush to be its index plus one, so that index 0 is
  // not mistaken for no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

// The controls are created with zero size because on_size places them. Without a record the window
// still opens, but the text box keeps its initial caption.
LRESULT version_check_win_t::on_create(CREATESTRUCTA* create) {
  record_ = static_cast<version_check_record_t*>(create->lpCreateParams);
  InitCommonControls();  // registers the rich-text box
  text_ = CreateWindowExA(0, RICHEDIT_CLASSA, "Version Mismatch text goes here",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE, 0, 0, 0, 0, hwnd_, nullptr,
                          lwin::get_instance(), nullptr);
  if (record_) {
    auto application = application_of(record_->event);
    const std::string file =
        application->program_folder + application->get_personality()->get("version_mismatch_rtf_file", "");
    const std::string text = version_mismatch_text(file, record_->project_version, record_->app_version);
    // EM_SETTEXTEX accepts both rich text and plain text, so one call serves the file's contents
    // and the built-in sentence. ST_DEFAULT replaces what the box held, and code page 0 is the
    // system's ANSI one.
    SETTEXTEX how{ST_DEFAULT, 0};
    SendMessageA(text_, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(text.c_str()));
  }
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  update_ = CreateWindowExA(0, "Button", "Update Devices", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, hwnd_,
                            nullptr, lwin::get_instance(), nullptr);
  close_ = CreateWindowExA(0, "Button", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, hwnd_, nullptr,
                           lwin::get_instance(), nullptr);
  // Buttons made with CreateWindowEx start in the old system font. The stock font needs no
  // deletion.
  for (HWND button : {update_, close_}) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return 0;
}

// Lays the window out from the bottom up, buttons in dialog units, margin and gap in pixels. With
// base units of 8 by 16 the row is 28 high and the buttons 100 and 160 wide; in a 400 by 300
// window the row starts at 265, the text is 254 high, Close is at 293 and the update button at
// 129.
LRESULT version_check_win_t::on_size(WPARAM, POINT size) {
  const LONG units = GetDialogBaseUnits();
  const int du_x = LOWORD(units), du_y = HIWORD(units);
  auto px_x = [&](int du) { return du * du_x / 4; };
  auto px_y = [&](int du) { return du * du_y / 8; };
  const int margin = 7, gap = 4;
  const int row = px_y(14);
  const int close_width = px_x(50), update_width = px_x(80);
  const int row_top = size.y - margin - row;
  MoveWindow(text_, margin, margin, size.x - 2 * margin, row_top - gap - margin, TRUE);
  MoveWindow(close_, size.x - margin - close_width, row_top, close_width, row, TRUE);
  MoveWindow(update_, size.x - margin - close_width - gap - update_width, row_top, update_width, row, TRUE);
  InvalidateRect(text_, nullptr, TRUE);
  return 0;
}

LRESULT version_check_win_t::on_command(UINT, UINT, HWND control) {
  // The buttons are told apart by handle, since they were created without identifiers. The null
  // test keeps out menu and accelerator commands, which carry no control.
  if (control && control == update_ && record_) {
    record_->event->execute("@DLL:device.dll:find_and_update");
    // The close is requested only after the update has returned, because the update still uses the
    // event in the record.
    lwin::request_close(hwnd_);
  } else if (control && control == close_) {
    lwin::request_close(hwnd_);
  }
  return 0;
}

LRESULT version_check_win_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // Default handling keeps moving, sizing and frame painting working.
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}

PLUGIN_EVENT("check_version", check_version);
PLUGIN_EVENT("update_version", update_version);

}  // namespace project
