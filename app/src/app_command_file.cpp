// The application commands on the document and on running instances: open, new, save, exit,
// processing the command line, starting instances.
#include "app/commands.h"

#include "app/document.h"
#include "app/settings.h"
#include "app/startup.h"
#include "cmd/command.h"
#include "event_ns/registry.h"
#include "fun/event.h"

#include "ox/dlg/save_over.h"
#include "ox/proc/process.h"
#include "plat/commdlg.h"
#include "plat/cursor.h"
#include "plat/dialog.h"
#include "plat/dll.h"
#include "plat/process.h"
#include "plat/window.h"

#include <vector>

namespace app {

namespace {

// Carries out the document and instance commands: registrars at the end enter one object per
// command in the application-command registry, and one event item that can refuse closing. The
// commands share an update that keeps them enabled and unchecked, and they hand the work to free
// functions. Interactive saves pass through save_current_document, which settles the name and any
// conflict on disk; File Open starts another instance with the file on its command line. Closing
// is requested by posting WM_CLOSE to the window.
class enabled_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    item.enable(true);
    item.check(false);
  }
};

// The file filter and default extension of the file dialogs, read once.
struct file_types_t {
  std::string filter;
  std::string extension;
};
const file_types_t& file_types() {
  // Evaluated at the first call, so the personality must be loaded before then; later changes to
  // it have no effect here.
  static const file_types_t types = [] {
    file_types_t t;
    const std::string text = personality.items().get("browser_filter", "kivgui files (*.kiv)\\0*.kiv\\0");
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The setting spells a null as a backslash and a zero, two characters that become one.
      // "A\0*.kiv\0" turns into "A" and "*.kiv", each null-terminated. A backslash at the very end
      // is copied as it is.
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
        t.filter += '\0';
        ++i;
      } else {
        t.filter += text[i];
      }
    }
    // The dialog reads pairs of strings until it meets an empty one, so the list needs a null
    // beyond that of its last string.
    t.filter += '\0';
    t.extension = personality.items().get("browser_extension", "kiv");
    return t;
  }();
  return types;
}

// `name` goes in as the suggested file and comes out as the chosen one; it is left unchanged when
// the dialog returns false.
bool file_dialog(HWND window, bool save, std::string& name) {
  std::vector<char> buffer(1024, '\0');
  // std::string::copy adds no terminator. Limiting it to 1023 characters leaves the last zero of
  // the buffer in place, and a longer name is cut.
  name.copy(buffer.data(), buffer.size() - 1);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = window;
  ofn.lpstrFilter = file_types().filter.c_str();
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrDefExt = file_types().extension.c_str();
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn))) return false;
  name = buffer.data();
  return true;
}

bool save_with_wait(HWND window, const std::string& name) {
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  const bool saved = save_document(window, name);
  SetCursor(previous);
  return saved;
}

// Saves to the current file, asking for a name when there is none or `save_as`, and what to do
// when the file changed on disk meanwhile; false when the user cancelled or the save failed.
bool save_current_document(HWND window, bool save_as) {
  std::string name = get_current_file();
  // Asked only when writing back to the current file. A save under a chosen name has the dialog's
  // own overwrite prompt instead.
  if (!save_as && !name.empty() && current_file_changed_on_disk()) {
    switch (ox::dlg::ask_save_over_changed(window, name, "design", "File Save")) {
      case ox::dlg::save_over_t::overwrite: break;
      // Falls through to the file dialog below, with the current name as its suggestion.
      case ox::dlg::save_over_t::elsewhere: save_as = true; break;
      case ox::dlg::save_over_t::cancel: return false;
    }
  }
  if ((save_as || name.empty()) && !file_dialog(window, true, name)) return false;
  return save_with_wait(window, name);
}

class exit_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND window) override {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return true;
  }
};

class launch_t : public enabled_t {
public:
  bool execute(cmd::item_t& item, HWND) override {
    launch_instance(item.get_arg("args", ""));
    return true;
  }
};

class new_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND) override {
    launch_instance("");
    return true;
  }
};

class open_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND window) override {
    std::string name;
    // Cancelling still returns true: the command was handled and there is nothing to do.
    if (!file_dialog(window, false, name)) return true;
    // This window is closed only if the new instance started and there are no undo steps here, so
    // a failed start leaves the user with the window they had.
    if (launch_instance("/open=" + ox::proc::quote_argument(name)) && has_no_undo_steps())
      PostMessageA(window, WM_CLOSE, 0, 0);
    return true;
  }
};

class open_raw_t : public enabled_t {
public:
  bool execute(cmd::item_t& item, HWND window) override {
    // Opens in this instance and without a dialog, unlike file_open.
    open_document(window, item.get_arg("file_name", ""));
    return true;
  }
};

class save_t : public enabled_t {
public:
  explicit save_t(bool save_as) : save_as_(save_as) {}
  bool execute(cmd::item_t&, HWND window) override {
    save_current_document(window, save_as_);
    return true;
  }

private:
  // True makes save_current_document ask for a name even when there is a current file; file_save
  // and file_save_as differ only in this.
  bool save_as_;
};

class save_raw_t : public enabled_t {
public:
  bool execute(cmd::item_t& item, HWND window) override {
    // Writes straight to the given name, with neither the dialog nor the question about a file
    // changed on disk.
    save_document(window, item.get_arg("file_name", ""));
    return true;
  }
};

class process_cmd_line_t : public enabled_t {
public:
  bool execute(cmd::item_t&, HWND) override {
    process_command_line();
    return true;
  }
};

class can_close_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    // False refuses the close. It is both the event's result and the return value.
    event.result = ask_to_save_document(event.window);
    return event.result;
  }
};

const event_ns::registrar_t can_close_registrar("document_can_close", new can_close_t);
const cmd::command_registrar_t<HWND> exit_registrar("file_exit", new exit_t);
const cmd::command_registrar_t<HWND> launch_registrar("launch_instance", new launch_t);
const cmd::command_registrar_t<HWND> new_registrar("file_new", new new_t);
const cmd::command_registrar_t<HWND> open_registrar("file_open", new open_t);
const cmd::command_registrar_t<HWND> open_raw_registrar("file_open_raw", new open_raw_t);
const cmd::command_registrar_t<HWND> save_registrar("file_save", new save_t(false));
const cmd::command_registrar_t<HWND> save_as_registrar("file_save_as", new save_t(true));
const cmd::command_registrar_t<HWND> save_raw_registrar("file_save_raw", new save_raw_t);
const cmd::command_registrar_t<HWND> process_registrar("process_cmd_line", new process_cmd_line_t);

}  // namespace

// Returns true when closing may go on. With a project path set nothing is asked, even if the
// document is modified.
bool ask_to_save_document(HWND owner) {
  if (!is_document_modified() || !environment.items().get("path_project", "").empty()) return true;
  const std::string& file = get_current_file();
  // Keeps what follows the last separator: "d/a.kiv" gives "a.kiv". With no separator, npos + 1
  // wraps to 0 and the whole name is kept.
  const std::string name = file.empty() ? "Untitled" : file.substr(file.find_last_of("/\\") + 1);
  const std::string text = "Save changes to " + name + "?";
  switch (MessageBoxA(owner, text.c_str(), "Save changes", MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      // Yes is not enough by itself: if the save fails or its dialog is cancelled, the result is
      // false and the program stays open.
      return save_current_document(owner, false);
    case IDNO:
      return true;
    default:
      return false;
  }
}

bool launch_instance(const std::string& arguments) {
  char path[1024] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // Zero means failure, and a length that fills the buffer means the path was cut; neither can be
  // started.
  if (length == 0 || length >= sizeof path) return false;
  std::string command = ox::proc::quote_argument(path) + arguments;
  const std::string personality_name = command_line_options().value("/personality");
  // Hands on the personality this instance was started with, so the new one does not fall back to
  // another.
  if (!personality_name.empty()) command += " /personality=" + ox::proc::quote_argument(personality_name);
  // As WinExec starts it, keeping the process to watch.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
    return false;
  // Only the process handle is needed from here on; it goes to watch_started_instance and is not
  // closed here.
  CloseHandle(child.hThread);
  watch_started_instance(child.hProcess, arguments);
  return true;
}

}  // namespace app
