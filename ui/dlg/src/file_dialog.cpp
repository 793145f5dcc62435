/*
 * Wraps the system's file and folder choosers. For files, show packs the filters and the current
 * name into the layout the system expects, runs the open or save dialog, and splits the returned
 * buffer into file_name_ or chosen_files_. Folders go through browse_for_folder, which holds COM
 * for the length of the call. Cancelling returns false and leaves earlier results alone.
 */
#include "ox/dlg/file_dialog.h"

#include "ox/exception.h"
#include "plat/commdlg.h"

#include <cstring>

namespace ox {

std::string file_dialog_t::filter_text() const {
  std::string text;
  for (const auto& f : filters_) {
    // Going through c_str() cuts a text at an embedded null, which would otherwise shift the pairs
    // after it. "Text" with "*.txt" becomes Text, null, *.txt, null, and one more null ends the
    // list.
    text.append(f.description.c_str()).push_back('\0');
    text.append(f.pattern.c_str()).push_back('\0');
  }
  text.push_back('\0');
  if (filters_.empty()) text.push_back('\0');
  return text;
}

std::vector<char> file_dialog_t::initial_buffer() const {
  // A name that fills the buffer exactly is refused too, since its terminating null needs a place.
  if (file_name_.size() >= buffer_size)
    throw ox::exception_t("file name too long for the file dialog (%zu characters)", file_name_.size());
  std::vector<char> buffer(buffer_size, '\0');
  std::memcpy(buffer.data(), file_name_.data(), file_name_.size());
  return buffer;
}

unsigned file_dialog_t::flags() const {
  if (save_) return 0x88006;  // explorer, no read-only result, hide read-only, overwrite prompt
  return multi_select_ ? 0x81204 : 0x81004;  // explorer, must exist, (multi-select), hide read-only
}

void file_dialog_t::take_result(const std::vector<char>& buffer) {
  // Texts up to the first empty one, never reading past the buffer.
  std::vector<std::string> texts;
  std::size_t pos = 0;
  while (pos < buffer.size()) {
    std::size_t end = pos;
    while (end < buffer.size() && buffer[end] != '\0') ++end;
    // An empty text marks the end of the list.
    if (end == pos) break;
    texts.emplace_back(buffer.data() + pos, end - pos);
    pos = end + 1;
  }
  if (!multi_select_) {
    file_name_ = texts.empty() ? std::string() : texts.front();
    return;
  }
  if (texts.empty()) return;
  // A single file chosen in multi-select mode arrives as one full path, with no separate folder in
  // front.
  if (texts.size() == 1) {
    chosen_files_.push_back(texts.front());
    return;
  }
  // native paths: the folder and each name joined with '/'
  const std::string& folder = texts[0];
  std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
  // "src", "a.txt", "b.txt" become "src/a.txt" and "src/b.txt".
  for (std::size_t i = 1; i < texts.size(); ++i) chosen_files_.push_back(prefix + texts[i]);
}

bool file_dialog_t::show(HWND owner) {
  std::vector<char> buffer = initial_buffer();
  // The structure holds only pointers, so this text and the buffer must live until the dialog
  // returns.
  const std::string filters = filter_text();
  OPENFILENAMEA ofn{};
  ofn.lStructSize = 88;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  if (!title_.empty()) ofn.lpstrTitle = title_.c_str();
  if (!initial_folder_.empty()) ofn.lpstrInitialDir = initial_folder_.c_str();
  if (!default_extension_.empty()) ofn.lpstrDefExt = default_extension_.c_str();
  ofn.Flags = flags();
  BOOL chosen = save_ ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  if (!chosen) return false;
  take_result(buffer);
  return true;
}

namespace {

int CALLBACK_select_start(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  // TRUE says that `data` is a path text rather than an item list; it is the start folder passed
  // in lParam.
  if (message == BFFM_INITIALIZED) SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

// COM for the browser's thread, released on every way out (only when it was taken).
class com_scope_t {
public:
  // Success includes the case where COM was already initialised on this thread, which needs its
  // own CoUninitialize as well. A failed call must not be balanced.
  com_scope_t() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~com_scope_t() {
    if (initialised_) CoUninitialize();
  }
  com_scope_t(const com_scope_t&) = delete;
  com_scope_t& operator=(const com_scope_t&) = delete;

private:
  bool initialised_;
};

}  // namespace

bool browse_for_folder(std::string& result, HWND owner, const std::string& title, const std::string& start_folder) {
  com_scope_t com;
  char display[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  info.lpfn = CALLBACK_select_start;
  info.lParam = reinterpret_cast<LPARAM>(start_folder.c_str());
  PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info);
  bool chosen = false;
  char path[MAX_PATH];
  // Fails for a cancelled dialog and for a choice without a file system path; `result` then keeps
  // its value.
  if (list && SHGetPathFromIDListA(list, path)) {
    result = path;
    chosen = true;
  }
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator) {
    // The shell allocated the list and leaves freeing it to the caller; a null list is allowed
    // here.
    allocator->Free(list);
    allocator->Release();
  }
  return chosen;
}

}  // namespace ox
