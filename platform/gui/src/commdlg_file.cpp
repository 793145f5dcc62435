// The open and save dialogs: a folder's sub-folders and the files matching the chosen filter, a
// name box and a filter list. OK checks the name against the caller's flags and writes the
// result into the caller's buffer, or refuses with a message box and stays open.
#include "commdlg_internal.h"

#include "plat/controls.h"
#include "plat/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <system_error>
#include <unistd.h>

namespace plat::commdlg {

namespace {

// One row of the filter list. Rows are added in the order of `filters`, so a combo index is also
// an index into that vector. `patterns` may be empty, when the text held nothing but spaces and
// semicolons; such a filter lists folders and no files.
struct filter_t {
  std::string description;
  std::vector<std::string> patterns;
};

// `name` is the bare file name as it stands on disk; the square brackets round a folder are added
// to the list box label and are not part of it.
struct entry_t {
  std::string name;
  bool folder;
};

// Lives on the stack of run_file_dialog for the whole modal run and is reached from the dialog
// procedure through DWLP_USER. `ofn` is the caller's own structure, so what deliver writes through
// it lands directly with the caller.
struct file_state_t : dialog_state_t {
  OPENFILENAMEA* ofn = nullptr;
  bool save = false;
  std::vector<filter_t> filters;
  std::string typed_pattern;  // a wildcard name typed into the name box replaces the filter
  // Absolute once the dialog runs; go_to normalises each new value before listing it.
  std::string folder;
  std::vector<entry_t> entries;  // as listed; the list box's item data is the index
  std::string initial_name;
};

bool multi(const file_state_t& s) { return (s.ofn->Flags & OFN_ALLOWMULTISELECT) != 0; }

// Cuts at semicolons, trims spaces and drops empty pieces: "*.txt; *.md;" gives "*.txt" and
// "*.md".
std::vector<std::string> split_patterns(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The test is <= so that a position just past a trailing semicolon still yields a last, empty
  // piece, which is then dropped; substr accepts a start equal to the size.
  while (pos <= text.size()) {
    auto end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string p = text.substr(pos, end - pos);
    // For a piece made of spaces alone find_first_not_of gives npos, and erase(0, npos) empties
    // the string.
    p.erase(0, p.find_first_not_of(' '));
    while (!p.empty() && p.back() == ' ') p.pop_back();
    if (p == "*.*") p = "*";  // every name, with or without an extension
    if (!p.empty()) out.push_back(p);
    pos = end + 1;
  }
  return out;
}

// "description\0pattern\0...\0\0"; an odd description without a pattern ends the list.
std::vector<filter_t> read_filters(const char* text) {
  // Walks the double-terminated block: each step moves past a string and its zero byte, and an
  // empty description is the end mark. "Text\0*.txt\0\0" gives one filter. A null pointer gives no
  // filters, and patterns() then falls back to "*".
  std::vector<filter_t> out;
  if (!text) return out;
  while (*text) {
    std::string description = text;
    text += description.size() + 1;
    if (!*text) break;
    std::string patterns = text;
    text += patterns.size() + 1;
    out.push_back(filter_t{description, split_patterns(patterns)});
  }
  return out;
}

// Zero-based, or negative (CB_ERR) when nothing is selected, as when the caller passed no filters.
int filter_index(HWND d) { return static_cast<int>(SendDlgItemMessageA(d, id_filter, CB_GETCURSEL, 0, 0)); }

// The patterns in force now: a typed wildcard wins over the filter list, and with no usable
// selection each name matches. It reads the combo box, so the selection must be set before
// fill_list runs.
std::vector<std::string> patterns(HWND d, const file_state_t& s) {
  if (!s.typed_pattern.empty()) return split_patterns(s.typed_pattern);
  int i = filter_index(d);
  if (i < 0 || i >= static_cast<int>(s.filters.size())) return {"*"};
  return s.filters[static_cast<std::size_t>(i)].patterns;
}

bool matches(const std::vector<std::string>& ps, const std::string& name) {
  // FNM_CASEFOLD makes "*.TXT" match "a.txt". An empty pattern list matches nothing.
  return std::any_of(ps.begin(), ps.end(), [&](const std::string& p) { return fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0; });
}

// Folders first, then files, each by name without regard to case, ties by bytes.
bool listed_before(const entry_t& a, const entry_t& b) {
  if (a.folder != b.folder) return a.folder;
  auto lower = [](std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto la = lower(a.name), lb = lower(b.name);
  // The byte comparison keeps "A.txt" and "a.txt" distinct, so their order does not depend on the
  // order the directory returned them.
  return la != lb ? la < lb : a.name < b.name;
}

// Rebuilds `entries` and the list box together, so that item data and entries agree. Pointers from
// entry_at do not survive this call.
void fill_list(HWND d, file_state_t& s) {
  namespace fs = std::filesystem;
  s.entries.clear();
  const auto ps = patterns(d, s);
  std::error_code ec;
  // The error_code forms keep the iterator from throwing: a folder that can't be opened lists as
  // empty apart from "..", and an error midway ends the loop with the entries found so far.
  for (fs::directory_iterator it(s.folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden, as the shell hides them
    // A separate error code, so that one entry whose type can't be read does not end the loop;
    // is_directory then gives false and the entry is treated as a file.
    std::error_code kind_ec;
    bool folder = it->is_directory(kind_ec);
    if (folder || matches(ps, name)) s.entries.push_back(entry_t{name, folder});
  }
  std::sort(s.entries.begin(), s.entries.end(), listed_before);
  // Added after the sort so that it stays on top. The root has no parent and gets none.
  if (s.folder != "/") s.entries.insert(s.entries.begin(), entry_t{"..", true});

  SetDlgItemTextA(d, id_folder, s.folder.c_str());
  HWND list = GetDlgItem(d, id_list);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    const auto& e = s.entries[i];
    std::string label = e.folder ? "[" + e.name + "]" : e.name;
    auto at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    // The row carries its index into `entries`, because the label with its brackets is not the
    // name. A negative result means the row was not added, so there is nothing to tag.
    if (at >= 0) SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
}

// Shows another folder. Normalising collapses "..", so choosing that entry in "/a/b" leads to "/a"
// rather than to an ever longer path. The filter and the name box are left as they are.
void go_to(HWND d, file_state_t& s, const std::string& folder) {
  s.folder = absolute(folder);
  fill_list(d, s);
}

// Returns list box rows, not indices into `entries`; entry_at translates them. Single- and
// multiple-selection list boxes answer different messages, so the style decides which to send.
std::vector<int> selected(HWND d) {
  HWND list = GetDlgItem(d, id_list);
  std::vector<int> out;
  if (GetWindowLongA(list, GWL_STYLE) & LBS_EXTENDEDSEL) {
    auto n = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
    if (n > 0) {
      out.resize(static_cast<std::size_t>(n));
      n = SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(out.data()));
      // Shrinks to the number of rows actually written; an error result, which is negative,
      // becomes an empty list.
      out.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
    }
  } else {
    auto i = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (i >= 0) out.push_back(static_cast<int>(i));
  }
  return out;
}

// Null when the row does not exist, since LB_ERR is negative, or when its data is out of range.
// The pointer is into `entries` and dangles after the next fill_list.
const entry_t* entry_at(HWND d, const file_state_t& s, int index) {
  auto data = SendDlgItemMessageA(d, id_list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  if (data < 0 || static_cast<std::size_t>(data) >= s.entries.size()) return nullptr;
  return &s.entries[static_cast<std::size_t>(data)];
}

// Selected files go into the name box; several as quoted names.
void on_selection(HWND d, file_state_t& s) {
  std::vector<std::string> names;
  for (int i : selected(d))
    if (auto* e = entry_at(d, s, i); e && !e->folder) names.push_back(e->name);
  // With nothing but folders selected, the box keeps what the user typed; saving under a typed
  // name after clicking through folders relies on this.
  if (names.empty()) return;
  // Two files give "a.txt" "b.txt", each in quotes with a space between, which is the form
  // typed_names reads back. A single name goes in bare, so spaces within it need no quoting.
  std::string text;
  if (names.size() == 1) text = names.front();
  else
    for (const auto& n : names) text += (text.empty() ? "\"" : " \"") + n + "\"";
  SetDlgItemTextA(d, id_file_name, text.c_str());
}

// The names in the box: quoted names when there are quotes, else the whole text.
std::vector<std::string> typed_names(const std::string& text) {
  std::vector<std::string> out;
  // Without quotes the text is one name, inner spaces included; only the outer spaces are trimmed.
  if (text.find('"') == std::string::npos) {
    std::string t = text;
    t.erase(0, t.find_first_not_of(' '));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty()) out.push_back(t);
    return out;
  }
  // In "a.txt" "b c.txt" the first pair of quotes is at 0 and 6, giving a.txt, and the search goes
  // on from 7. Text outside quotes is ignored, an empty pair is skipped, and a last quote left
  // open runs to the end of the text.
  std::size_t pos = 0;
  while ((pos = text.find('"', pos)) != std::string::npos) {
    auto end = text.find('"', pos + 1);
    if (end == std::string::npos) end = text.size();
    if (end > pos + 1) out.push_back(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return out;
}

// A path whose attributes can't be read, such as a missing file, counts as not read-only.
bool read_only(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Checks one chosen path against the flags; false after telling the user why not.
bool acceptable(HWND d, const file_state_t& s, const std::string& path) {
  // The checks run from folder to file to overwriting, so the user hears of the most basic problem
  // first. OFN_NOVALIDATE skips them all, the overwrite question included.
  DWORD f = s.ofn->Flags;
  if (f & OFN_NOVALIDATE) return true;
  std::string name = name_of(path);
  // OFN_FILEMUSTEXIST implies the folder check, which gives a more precise message than "File not
  // found" when the folder itself is missing.
  if ((f & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !is_folder(parent_of(path))) {
    tell(d, path + "\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
    return false;
  }
  bool there = exists(path);
  if ((f & OFN_FILEMUSTEXIST) && !there) {
    tell(d, name + "\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
    return false;
  }
  if (there && (f & OFN_NOREADONLYRETURN) && read_only(path)) {
    tell(d, name + "\nThis file is set to read-only.\nTry again with a different file name.", MB_OK | MB_ICONWARNING);
    return false;
  }
  // Opening a file, or saving to a new name, replaces nothing and needs no question.
  if (!s.save || !there) return true;
  if ((f & OFN_OVERWRITEPROMPT) && tell(d, name + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  return true;
}

std::string with_default_extension(const file_state_t& s, const std::string& path) {
  const char* ext = s.ofn->lpstrDefExt;
  // A dot anywhere in the name counts as an extension, so "report" with "txt" becomes "report.txt"
  // while "v1.2" stays. The dot is added here; the caller's extension is expected without one.
  if (!ext || !*ext || name_of(path).find('.') != std::string::npos) return path;
  if (!s.save && exists(path)) return path;  // an existing file opens as named
  return path + "." + ext;
}

// Writes the result into the caller's buffer; false (FNERR_BUFFERTOOSMALL) when it does not fit.
bool deliver(HWND d, file_state_t& s, const std::string& folder, const std::vector<std::string>& names) {
  // One name gives "/tmp/a.txt\0". Several give the folder, then each name, each ended by a zero
  // byte: "/tmp\0a.txt\0b.txt\0". The result is built in full first, so its size is known before
  // the caller's buffer is touched.
  OPENFILENAMEA& o = *s.ofn;
  std::string out;
  WORD offset = 0, extension = 0;
  if (names.size() == 1) {
    std::string path = join(folder, names.front());
    out = path;
    out.push_back('\0');
    // For "/tmp/a.txt" the name starts at 10 - 5 = 5, and with the dot at 1 in the name the
    // extension starts at 5 + 1 + 1 = 7. Both are capped to fit a WORD, and a name without a dot
    // leaves the extension at 0.
    offset = static_cast<WORD>(std::min<std::size_t>(path.size() - names.front().size(), 0xFFFF));
    auto dot = names.front().find_last_of('.');
    if (dot != std::string::npos) extension = static_cast<WORD>(std::min<std::size_t>(offset + dot + 1, 0xFFFF));
  } else {
    out = folder;
    out.push_back('\0');
    offset = static_cast<WORD>(std::min<std::size_t>(out.size(), 0xFFFF));
    for (const auto& n : names) {
      out += n;
      out.push_back('\0');
    }
  }
  // The extra zero byte ends the list for a caller that asked for multiple selection. It is added
  // even when one file was chosen, so such a caller can walk the buffer the same way.
  if (multi(s)) out.push_back('\0');
  if (out.size() > o.nMaxFile) {
    // When the result does not fit, the first two bytes of the buffer receive the size needed,
    // capped at 65535, so the caller can retry with a larger one. A one-byte buffer has no room
    // for that and is left alone.
    if (o.nMaxFile >= 2) {
      auto needed = static_cast<WORD>(std::min<std::size_t>(out.size(), 0xFFFF));
      std::memcpy(o.lpstrFile, &needed, sizeof needed);
    }
    set_error(FNERR_BUFFERTOOSMALL);
    return false;
  }
  std::memcpy(o.lpstrFile, out.data(), out.size());
  o.nFileOffset = offset;
  o.nFileExtension = extension;
  int fi = filter_index(d);
  // The caller counts filters from 1. Without a selection the field keeps its old value.
  if (fi >= 0) o.nFilterIndex = static_cast<DWORD>(fi + 1);
  if (o.lpstrFileTitle && o.nMaxFileTitle > 0) {
    // Several files have no single title, so the caller gets an empty string. A long title is cut
    // to leave room for the terminator.
    std::string title = names.size() == 1 ? names.front() : std::string();
    std::size_t n = std::min<std::size_t>(title.size(), o.nMaxFileTitle - 1);
    std::memcpy(o.lpstrFileTitle, title.data(), n);
    o.lpstrFileTitle[n] = '\0';
  }
  return true;
}

// Works from the text in the name box, not from the list selection, and may browse, refilter,
// complain or finish. Each return before the last line leaves the dialog open.
void on_ok(HWND d, file_state_t& s) {
  std::vector<std::string> names = typed_names(item_text(d, id_file_name));
  if (names.empty()) {  // an empty box opens the folder selected in the list
    auto sel = selected(d);
    if (sel.size() == 1)
      if (auto* e = entry_at(d, s, sel.front()); e && e->folder) go_to(d, s, join(s.folder, e->name));
    return;
  }
  if (!multi(s) && names.size() > 1) {
    tell(d, item_text(d, id_file_name) + "\nThe file name is not valid.", MB_OK | MB_ICONWARNING);
    return;
  }
  // A wildcard is not a file name: it becomes the pattern in force and the list is refilled. It
  // stays in force across folders until a filter is picked.
  if (names.size() == 1 && names.front().find_first_of("*?") != std::string::npos) {
    s.typed_pattern = names.front();
    fill_list(d, s);
    return;
  }
  std::vector<std::string> paths;
  // Relative names are resolved against the folder shown, not the process's current one.
  for (const auto& n : names) paths.push_back(absolute(n.front() == '/' ? n : join(s.folder, n)));
  // Tested before the default extension is added, or typing "docs" would look for "docs.txt"
  // instead of opening the folder.
  if (paths.size() == 1 && is_folder(paths.front())) {
    go_to(d, s, paths.front());
    SetDlgItemTextA(d, id_file_name, "");
    return;
  }
  for (auto& p : paths) p = with_default_extension(s, p);
  // Taken from the paths rather than from the folder shown, because a typed name may lead
  // elsewhere. The result holds a single folder for several names, hence the check that they share
  // it.
  std::string folder = parent_of(paths.front());
  for (const auto& p : paths) {
    if (parent_of(p) != folder) {
      tell(d, p + "\nAll files must be in one folder.", MB_OK | MB_ICONWARNING);
      return;
    }
    if (is_folder(p)) {
      tell(d, p + "\nThis is a folder.", MB_OK | MB_ICONWARNING);
      return;
    }
  }
  // A pass of its own, so that no overwrite question is asked before the whole set has passed the
  // checks above.
  for (const auto& p : paths)
    if (!acceptable(d, s, p)) return;
  std::vector<std::string> chosen;
  for (const auto& p : paths) chosen.push_back(name_of(p));
  // A result that does not fit still closes the dialog, but with IDABORT, so run_file_dialog
  // returns FALSE and the caller can enlarge its buffer.
  finish(d, deliver(d, s, folder, chosen) ? IDOK : IDABORT);
}

INT_PTR file_proc(HWND d, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // Must come first: the later branch finds the state through this slot.
    SetWindowLongPtrA(d, DWLP_USER, lparam);
    auto& s = *reinterpret_cast<file_state_t*>(lparam);
    for (const auto& f : s.filters)
      SendDlgItemMessageA(d, id_filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    if (!s.filters.empty()) {
      DWORD i = s.ofn->nFilterIndex;
      // nFilterIndex counts from 1; 0 or a number past the end selects the first filter. The
      // selection is made before go_to, whose listing depends on it.
      if (i == 0 || i > s.filters.size()) i = 1;
      SendDlgItemMessageA(d, id_filter, CB_SETCURSEL, i - 1, 0);
    }
    SetDlgItemTextA(d, id_file_name, s.initial_name.c_str());
    go_to(d, s, s.folder);
    // The name opens selected, so that typing replaces it.
    HWND name = GetDlgItem(d, id_file_name);
    SetFocus(name);
    SendMessageA(name, EM_SETSEL, 0, -1);
    // FALSE tells the dialog manager to keep the focus set here instead of moving it to the first
    // control.
    return FALSE;
  }
  auto* s = static_cast<file_state_t*>(state_of(d));
  // Messages sent before WM_INITDIALOG find no state and are left to the default handling.
  if (!s || message != WM_COMMAND) return FALSE;
  int id = LOWORD(wparam), code = HIWORD(wparam);
  switch (id) {
    case IDOK: on_ok(d, *s); return TRUE;
    case IDCANCEL: finish(d, IDCANCEL); return TRUE;
    case id_up:
      // An empty parent means there is nothing above, so the root is shown.
      go_to(d, *s, parent_of(s->folder).empty() ? "/" : parent_of(s->folder));
      return TRUE;
    case id_filter:
      if (code == CBN_SELCHANGE) {
        // A typed wildcard takes precedence over the filter, so without this the newly picked
        // filter would have no effect.
        s->typed_pattern.clear();
        fill_list(d, *s);
      }
      return TRUE;
    case id_list:
      if (code == LBN_SELCHANGE) on_selection(d, *s);
      if (code == LBN_DBLCLK) {
        auto sel = selected(d);
        if (sel.size() != 1) return TRUE;
        const entry_t* e = entry_at(d, *s, sel.front());
        if (!e) return TRUE;
        // join builds a new string before go_to clears `entries`, so `e` is not used after it
        // dangles. For a file, on_ok reads the name box, which the selection change of the first
        // click has filled.
        if (e->folder) go_to(d, *s, join(s->folder, e->name));
        else on_ok(d, *s);
      }
      return TRUE;
    default: return FALSE;
  }
}

std::string current_folder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

BOOL run_file_dialog(OPENFILENAMEA* ofn, bool save) {
  // Clears an earlier failure, so that a plain cancel is not reported as an error.
  set_error(0);
  if (!ofn) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    set_error(FNERR_INVALIDFILENAME);
    return FALSE;
  }
  file_state_t s;
  s.main_box = id_file_name;
  s.ofn = ofn;
  s.save = save;
  s.filters = read_filters(ofn->lpstrFilter);
  // The initial name is read within the buffer even when the caller left it unterminated.
  std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  // "/tmp/a.txt" opens "/tmp" with "a.txt" in the box. If that folder does not exist the name is
  // still kept and the folder comes from the choices below.
  if (initial.find('/') != std::string::npos) {
    std::string folder = parent_of(initial);
    if (is_folder(folder)) s.folder = folder;
    initial = name_of(initial);
  }
  s.initial_name = initial;
  // The folder in the caller's buffer wins over lpstrInitialDir, and the current folder is the
  // last resort.
  if (ofn->lpstrInitialDir && is_folder(ofn->lpstrInitialDir) && s.folder.empty()) s.folder = ofn->lpstrInitialDir;
  if (s.folder.empty()) s.folder = current_folder();
  s.folder = absolute(s.folder);

  std::string title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : save ? "Save As" : "Open";
  template_t t(title, 280, 178);
  t.control(atom_static, SS_LEFT, 7, 9, 40, 8, -1, "Look &in:");
  t.control(atom_edit, WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, 50, 7, 200, 12, id_folder, "");
  t.control(atom_button, WS_TABSTOP | BS_PUSHBUTTON, 255, 7, 18, 12, id_up, "..");
  DWORD list_style = WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  // selected() looks at this style to choose its messages, so the style and that function belong
  // together.
  if (ofn->Flags & OFN_ALLOWMULTISELECT) list_style |= LBS_EXTENDEDSEL;
  t.control(atom_listbox, list_style, 7, 24, 266, 108, id_list, "");
  // The label directly precedes its edit box so that its Alt key moves the focus there; keep the
  // pairs together when adding controls.
  t.control(atom_static, SS_LEFT, 7, 140, 50, 8, -1, "File &name:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 60, 138, 150, 12, id_file_name, "");
  t.control(atom_button, WS_TABSTOP | BS_DEFPUSHBUTTON, 220, 138, 53, 14, IDOK, save ? "&Save" : "&Open");
  t.control(atom_static, SS_LEFT, 7, 158, 50, 8, -1, "Files of &type:");
  t.control(atom_combobox, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 60, 156, 150, 100, id_filter, "");
  t.control(atom_button, WS_TABSTOP | BS_PUSHBUTTON, 220, 156, 53, 14, IDCANCEL, "Cancel");

  // The run is modal, so `s` and the title outlive the dialog that points to them.
  INT_PTR r = run(t, ofn->hwndOwner, file_proc, s, save ? kind_save : kind_open, title, s.folder);
  if (r == -1) set_error(CDERR_DIALOGFAILURE);
  // only OK through this dialog's own checks fills the buffer
  return r == IDOK && s.ended ? TRUE : FALSE;
}

}  // namespace

}  // namespace plat::commdlg

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return plat::commdlg::run_file_dialog(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return plat::commdlg::run_file_dialog(ofn, true); }
