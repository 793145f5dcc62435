// The folder browser: the sub-folders of the folder shown, the chosen path in a box, the
// caller's callback told when it opens and when the choice changes. Item-id lists carry one
// absolute path and come from the task allocator.
#include "commdlg_internal.h"

#include "plat/controls.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace plat::commdlg {

namespace {

// Lives on the stack of SHBrowseForFolderA during the modal run. `names` holds the rows of the
// list box in order, so a row number indexes it directly; the list box must therefore stay
// unsorted.
struct folder_state_t : dialog_state_t {
  BROWSEINFOA* info = nullptr;
  std::string root;    // the browser never leaves it; "/" for the whole file system
  std::string folder;  // the folder listed
  std::vector<std::string> names;
  std::string chosen;  // set on OK
};

// Compares text, so both paths must be absolute and normalised. With root "/home/a", "/home/a/b"
// is inside but "/home/ab" is not, since its character 7 is "b" and not a slash. The root "/" has
// its own case because it already ends in the slash that test looks for.
bool inside(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// For a changed selection the callback gets the path as an item-id list, which is freed as soon as
// it returns, so the callback must copy what it wants to keep. Other messages carry null, which
// CoTaskMemFree ignores.
void tell_callback(HWND d, folder_state_t& s, UINT message, const std::string& path) {
  if (!s.info->lpfn) return;
  PIDLIST_ABSOLUTE list = message == BFFM_SELCHANGED ? ILCreateFromPathA(path.c_str()) : nullptr;
  s.info->lpfn(d, message, reinterpret_cast<LPARAM>(list), s.info->lParam);
  CoTaskMemFree(list);
}

// Changes the choice without changing the folder listed; on_ok later reads the choice back from
// this box.
void select_path(HWND d, folder_state_t& s, const std::string& path) {
  SetDlgItemTextA(d, id_file_name, path.c_str());
  tell_callback(d, s, BFFM_SELCHANGED, path);
}

// Lists a folder and makes it the current choice. With `quiet` the box is filled but the callback
// is not told. The callback comes last, once state and list agree, because it may send
// BFFM_SETSELECTIONA and so re-enter this function.
void go_to(HWND d, folder_state_t& s, const std::string& folder, bool quiet = false) {
  s.folder = folder;
  s.names.clear();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Kept apart from `ec`, so that a sub-folder whose type can't be read is skipped and does not
    // end the listing.
    std::error_code kind_ec;
    if (!name.empty() && name[0] != '.' && it->is_directory(kind_ec)) s.names.push_back(name);
  }
  std::sort(s.names.begin(), s.names.end());
  // At the root there is no way up, which keeps the user within it. Adding ".." after the sort
  // puts it first.
  if (folder != s.root) s.names.insert(s.names.begin(), "..");
  SetDlgItemTextA(d, id_folder, folder.c_str());
  HWND list = GetDlgItem(d, id_list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (const auto& n : s.names) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("[" + n + "]").c_str()));
  if (quiet) SetDlgItemTextA(d, id_file_name, folder.c_str());
  else select_path(d, s, folder);
}

std::string entry_path(const folder_state_t& s, int index) {
  // A negative index is what the list box gives when no row is selected; the caller takes the
  // empty string as nothing to do.
  if (index < 0 || static_cast<std::size_t>(index) >= s.names.size()) return {};
  const auto& n = s.names[static_cast<std::size_t>(index)];
  if (n == "..") return parent_of(s.folder).empty() ? std::string("/") : parent_of(s.folder);
  return join(s.folder, n);
}

// A path within the root that is a folder, made absolute; empty otherwise.
std::string usable(const folder_state_t& s, const std::string& typed) {
  // A relative name starts from the folder listed. The path is normalised before the root test, so
  // "../x" is judged by where it leads and not by how it is written.
  if (typed.empty()) return {};
  std::string p = absolute(typed[0] == '/' ? typed : join(s.folder, typed));
  return is_folder(p) && inside(s.root, p) ? p : std::string();
}

// The box decides, whether its text was typed or came from a click. A refused path leaves the
// dialog open with the text still there to correct.
void on_ok(HWND d, folder_state_t& s) {
  std::string typed = item_text(d, id_file_name);
  std::string p = usable(s, typed);
  if (p.empty()) {
    tell(d, typed + "\nThe folder does not exist or cannot be chosen here.", MB_OK | MB_ICONWARNING);
    return;
  }
  // Set before finish, since SHBrowseForFolderA reads it after the run and treats an empty value
  // as no choice.
  s.chosen = p;
  finish(d, IDOK);
}

INT_PTR folder_proc(HWND d, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(d, DWLP_USER, lparam);
    auto& s = *reinterpret_cast<folder_state_t*>(lparam);
    go_to(d, s, s.folder, true);  // the callback hears of the start only once it is initialised
    tell_callback(d, s, BFFM_INITIALIZED, {});
    SetFocus(GetDlgItem(d, id_list));
    return FALSE;
  }
  auto* s = static_cast<folder_state_t*>(state_of(d));
  if (!s) return FALSE;
  switch (message) {
    case BFFM_SETSELECTIONA: {
      if (!lparam) return TRUE;
      // wParam FALSE would mean an item-id list; both carry a path here
      std::string path = wparam ? reinterpret_cast<const char*>(lparam) : std::string();
      if (!wparam) {
        // SHGetPathFromIDListA refuses paths of MAX_PATH or more, so this size is enough. On
        // failure `path` stays empty and usable rejects it.
        char buffer[MAX_PATH];
        if (SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam), buffer)) path = buffer;
      }
      std::string p = usable(*s, path);
      // A path that is missing or outside the root is ignored. A good one is listed, and the
      // callback then hears of it as a changed selection.
      if (!p.empty()) go_to(d, *s, p);
      return TRUE;
    }
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(d, IDOK), lparam != 0);
      return TRUE;
    // Accepted and dropped: the template has no status line to show the text in.
    case BFFM_SETSTATUSTEXTA:
      return TRUE;
    case WM_COMMAND: break;
    default: return FALSE;
  }
  int id = LOWORD(wparam), code = HIWORD(wparam);
  switch (id) {
    case IDOK: on_ok(d, *s); return TRUE;
    case IDCANCEL: finish(d, IDCANCEL); return TRUE;
    case id_up:
      // At the root the button does nothing, in step with the missing ".." entry.
      if (s->folder != s->root) go_to(d, *s, parent_of(s->folder).empty() ? "/" : parent_of(s->folder));
      return TRUE;
    case id_list: {
      int i = static_cast<int>(SendDlgItemMessageA(d, id_list, LB_GETCURSEL, 0, 0));
      // A copy, so it stays valid when go_to clears `names`. A single click puts the path in the
      // box and tells the callback; a double click lists that folder.
      std::string p = entry_path(*s, i);
      if (p.empty()) return TRUE;
      if (code == LBN_SELCHANGE) select_path(d, *s, p);
      if (code == LBN_DBLCLK) go_to(d, *s, p);
      return TRUE;
    }
    default: return FALSE;
  }
}

// The home folder when it exists and lies within the root, otherwise the root itself, so the
// starting point obeys the same limit as later moves.
std::string start_folder(const std::string& root) {
  const char* home = std::getenv("HOME");
  if (home && is_folder(home) && inside(root, absolute(home))) return absolute(home);
  return root;
}

}  // namespace

}  // namespace plat::commdlg

using namespace plat::commdlg;

// Builds one item, a 16-bit size that counts itself, the path and its zero byte, followed by a
// zero size that ends the list. "/tmp" gives a size of 2 + 4 + 1 = 7 and a block of 9 bytes. Null
// for an empty path or when memory runs out.
PIDLIST_ABSOLUTE ILCreateFromPathA(LPCSTR path) {
  if (!path || !*path) return nullptr;
  std::size_t n = std::strlen(path);
  // The size must fit 16 bits; a longer path is refused rather than cut.
  if (n + 1 + sizeof(USHORT) > 0xFFFF) return nullptr;
  auto cb = static_cast<USHORT>(sizeof(USHORT) + n + 1);
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(cb + sizeof(USHORT)));
  if (!bytes) return nullptr;
  std::memcpy(bytes, &cb, sizeof cb);
  std::memcpy(bytes + sizeof cb, path, n + 1);
  USHORT end = 0;
  // Copied bytewise because the end mark can fall on an odd offset, 7 in the case of "/tmp".
  std::memcpy(bytes + cb, &end, sizeof end);
  return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

void ILFree(PIDLIST_ABSOLUTE list) { CoTaskMemFree(list); }

// The buffer must hold MAX_PATH characters. It is emptied first, so a failed call leaves an empty
// string and not old text.
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path) {
  if (!path) return FALSE;
  path[0] = '\0';
  if (!list) return FALSE;
  USHORT cb = 0;
  std::memcpy(&cb, list, sizeof cb);
  // A size of 2 or less covers no text, as in a list made of the end mark alone.
  if (cb <= sizeof cb) return FALSE;
  const char* text = reinterpret_cast<const char*>(list) + sizeof cb;
  // The search for the zero byte stops at the item's own size. A path too long for the buffer
  // fails instead of being truncated.
  std::size_t n = strnlen(text, cb - sizeof cb);
  if (n == 0 || n >= MAX_PATH) return FALSE;
  std::memcpy(path, text, n);
  path[n] = '\0';
  return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderA(LPBROWSEINFOA info) {
  set_error(0);
  if (!info) return nullptr;
  folder_state_t s;
  s.main_box = id_file_name;
  s.info = info;
  s.root = "/";
  if (info->pidlRoot) {
    char root[MAX_PATH];
    // A root that is not a readable path to an existing folder ends the call with null before a
    // dialog appears, rather than falling back to the whole file system.
    if (!SHGetPathFromIDListA(info->pidlRoot, root) || !is_folder(root)) return nullptr;
    s.root = absolute(root);
  }
  s.folder = start_folder(s.root);

  const char* caption = "Browse For Folder";
  template_t t(caption, 240, 196);
  t.control(atom_static, SS_LEFT, 7, 7, 226, 16, -1, info->lpszTitle ? info->lpszTitle : "");
  t.control(atom_edit, WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 7, 26, 206, 12, id_folder, "");
  t.control(atom_button, WS_TABSTOP | BS_PUSHBUTTON, 215, 26, 18, 12, id_up, "..");
  // Single selection, which the LB_GETCURSEL in folder_proc depends on.
  t.control(atom_listbox, WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 7, 42, 226, 108,
            id_list, "");
  t.control(atom_static, SS_LEFT, 7, 156, 30, 8, -1, "Fo&lder:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 154, 193, 12, id_file_name, "");
  t.control(atom_button, WS_TABSTOP | BS_DEFPUSHBUTTON, 126, 174, 50, 14, IDOK, "OK");
  t.control(atom_button, WS_TABSTOP | BS_PUSHBUTTON, 183, 174, 50, 14, IDCANCEL, "Cancel");

  INT_PTR r = run(t, info->hwndOwner, folder_proc, s, kind_folder, info->lpszTitle ? info->lpszTitle : caption, s.folder);
  if (r == -1) set_error(CDERR_DIALOGFAILURE);
  if (r != IDOK || !s.ended || s.chosen.empty()) return nullptr;
  if (info->pszDisplayName) {
    // The root has no last component, so it is shown as itself. The caller's buffer is taken to
    // hold MAX_PATH characters, terminator included.
    std::string name = s.chosen == "/" ? "/" : name_of(s.chosen);
    std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.data(), n);
    info->pszDisplayName[n] = '\0';
  }
  // The caller owns the list and frees it with ILFree or CoTaskMemFree.
  return ILCreateFromPathA(s.chosen.c_str());
}
