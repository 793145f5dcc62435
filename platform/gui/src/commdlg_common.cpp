// What the common dialogs share: their templates, modal run, extended error and test answers.
#include "commdlg_internal.h"
#include "dialog_internal.h"

#include "plat/controls.h"

#include <filesystem>
#include <system_error>

namespace plat::commdlg {

namespace {
// Supplies the steps a dialog goes through, from building its template and running it modally to
// ending it and reporting an error. run hands the caller's state to the dialog procedure, state_of
// reads it back from the window, and finish marks it ended. accept and cancel make prepared
// answers that drive an open dialog through its own button commands. The error code is kept per
// thread, so dialogs on different threads don't overwrite each other's.
thread_local DWORD last_error = 0;
}  // namespace

void set_error(DWORD code) { last_error = code; }

dialog_state_t* state_of(HWND dialog) {
  // The window check lets callers ask again after a step that may have destroyed the dialog.
  return IsWindow(dialog) ? reinterpret_cast<dialog_state_t*>(GetWindowLongPtrA(dialog, DWLP_USER)) : nullptr;
}

void finish(HWND dialog, INT_PTR code) {
  // Set before ending, so that accept can tell a completed dialog from one that refused its input.
  if (auto* s = state_of(dialog)) s->ended = true;
  EndDialog(dialog, code);
}

template_t::template_t(const std::string& title, short cx, short cy)
    : writer_(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE, 0, cx, cy, title) {}

void template_t::control(WORD atom, DWORD style, short x, short y, short cx, short cy, int id,
                         const std::string& caption) {
  RECT r{x, y, x + cx, y + cy};
  writer_.item(style | WS_CHILD | WS_VISIBLE, 0, r, static_cast<WORD>(id), atom, caption);
}

INT_PTR run(const template_t& t, HWND owner, DLGPROC proc, dialog_state_t& state, const char* kind,
            const std::string& caption, const std::string& text) {
  dlg::ensure_classes();
  dlg::focus_keeper_t focus;  // outlives the dialog
  // The state travels as the lParam of WM_INITDIALOG. It is only pointed to, so it must live until
  // run returns.
  HWND hwnd = CreateDialogIndirectParamA(nullptr, t.data(), owner, proc, reinterpret_cast<LPARAM>(&state));
  if (!hwnd) return -1;
  return dlg::run_modal(hwnd, owner, wnd::modal_request_t{kind, hwnd, caption, text});
}

std::string item_text(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return {};
  int n = GetWindowTextLengthA(c);
  // One character more for the terminator, then cut to the length really copied.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  s.resize(static_cast<std::size_t>(GetWindowTextA(c, s.data(), n + 1)));
  return s;
}

int tell(HWND dialog, const std::string& text, UINT type) {
  char title[256] = {};
  GetWindowTextA(dialog, title, sizeof title);
  return MessageBoxA(dialog, text.c_str(), title, type);
}

namespace fs = std::filesystem;

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // A file directly under the root keeps "/" as its parent: "/a" gives "/", "/a/b" gives "/a", and
  // a bare "a" gives an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  // Tidies by text alone, so the path need not exist: "/a/b/../c/" becomes "/a/c/", then loses its
  // last slash. A lone "/" is kept.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool is_folder(const std::string& path) {
  // The error code overload reports failure as false instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

wnd::modal_answer_t accept(std::string text, std::function<void(HWND)> before) {
  wnd::modal_answer_t a;
  a.code = IDOK;
  // Copied before the lambda below moves the text away.
  a.text = text;
  a.action = [text = std::move(text), before = std::move(before)](HWND dialog) {
    if (before) before(dialog);
    // Looked up only now, because `before` may have closed the dialog.
    auto* s = state_of(dialog);
    if (!s) return;
    if (!text.empty() && s->main_box) SetDlgItemTextA(dialog, s->main_box, text.c_str());
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    // If OK was refused, the dialog is still open; cancelling keeps the modal run from waiting
    // forever.
    if ((s = state_of(dialog)) && !s->ended) SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  return a;
}

wnd::modal_answer_t cancel() {
  wnd::modal_answer_t a;
  a.code = IDCANCEL;
  a.action = [](HWND dialog) { SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); };
  return a;
}

}  // namespace plat::commdlg

// Reading doesn't clear the code; it stays until set_error is called on the same thread.
DWORD CommDlgExtendedError() { return plat::commdlg::last_error; }
