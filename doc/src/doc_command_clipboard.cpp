// The clipboard commands: the shared clipboard file, item files, and the system clipboard's text
// and picture formats.
#include "doc/command_clipboard.h"

#include <cstring>
#include <cstdint>

#include "app/document.h"
#include "cmd/item.h"
#include "doc/clipboard.h"
#include "doc/defs.h"
#include "doc/geometry.h"
#include "doc/image_cache.h"
#include "doc/viewer.h"
#include "ox/console.h"
#include "ox/gdi/dc.h"
#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/commdlg.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "plat/window.h"

namespace doc {

// Carries out the copy, cut and paste commands, mostly by handing the selection to shared
// clipboard and item file functions. Text and pictures instead go to the Windows clipboard,
// through a helper that opens, empties and fills it. Ownership of the data passes to the system
// only when that helper succeeds; otherwise the command frees it. Cut runs copying and removal
// inside one operation, so a failure in either aborts both document changes and the step. Scope
// objects restore the cursor, close the clipboard and release the drawing handles on early
// returns.
wait_cursor_t::wait_cursor_t() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
wait_cursor_t::~wait_cursor_t() { SetCursor(previous_); }

namespace {

// Without an "argument" the user names the item file: a save dialog for copying, an open dialog
// for pasting. Empty when cancelled.
std::string item_file(cmd::item_t& item, viewer_t* viewer, bool save) {
  std::string file = item.get_arg("argument", "");
  if (!file.empty()) return file;
  // Zeroed because the dialog reads the buffer as the initial file name; an empty one suggests no
  // file.
  char buffer[1024] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = viewer ? viewer->hwnd() : nullptr;
  // Pairs of label and pattern, each ended by a null; the literal's own terminator adds the second
  // null that closes the list.
  ofn.lpstrFilter = "Varnu items (*.vit)\0*.vit\0All files (*.*)\0*.*\0";
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = sizeof buffer;
  ofn.lpstrDefExt = "vit";
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling and a dialog error both end here, and the callers take the empty name as nothing to
  // do.
  if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn))) return {};
  return buffer;
}

bool has_text_or_name(odb3::instance_t* instance) {
  return instance->has_member("text") || instance->has_member("name");
}

// The system clipboard opened for the window while the scope lives.
class open_clipboard_t {
public:
  // Opening fails while another window holds the clipboard, so the result is kept and the
  // destructor closes only what was opened.
  explicit open_clipboard_t(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~open_clipboard_t() {
    if (open_) CloseClipboard();
  }
  open_clipboard_t(const open_clipboard_t&) = delete;
  open_clipboard_t& operator=(const open_clipboard_t&) = delete;
  bool is_open() const { return open_; }

private:
  bool open_;
};

// Empties the clipboard and hands it the data; the data stays the caller's when it is refused.
bool replace_clipboard(HWND owner, UINT format, HANDLE data) {
  open_clipboard_t clipboard(owner);
  if (!clipboard.is_open()) {
    ox::console << "the clipboard could not be opened (error " << GetLastError() << ")" << std::endl;
    return false;
  }
  // Emptying makes the owner window the clipboard's owner, which must happen before data is set.
  // The old contents are gone even if the new data is then refused.
  EmptyClipboard();
  if (SetClipboardData(format, data)) return true;
  ox::console << "the clipboard refused format " << format << " (error " << GetLastError() << ")" << std::endl;
  return false;
}

}  // namespace

// One line per instance, with "text" preferred over "name". An instance whose text is empty still
// adds a blank line, and one with neither member adds nothing.
std::string selection_text(viewer_t* viewer) {
  std::string text;
  for (odb3::instance_t* i : viewer->get_selection(true)) {
    if (i->has_member("text"))
      text += i->get_string("text") + "\r\n";
    else if (i->has_member("name"))
      text += i->get_string("name") + "\r\n";
  }
  return text;
}

// ---- copy and cut

void command_copy_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(selection_has_page_items(viewer, 0));
}

bool command_copy_t::execute(cmd::item_t&, viewer_t* viewer) {
  wait_cursor_t wait;
  copy_selection_to_clipboard(viewer, 0);
  return true;
}

void command_cut_t::update(cmd::item_t& item, viewer_t* viewer) {
  // Cut needs both halves to be possible: something to copy and something that may be removed.
  item.enable(selection_has_page_items(viewer, 1) && selection_has_items(viewer, delete_objects_cut));
}

bool command_cut_t::execute(cmd::item_t&, viewer_t* viewer) {
  wait_cursor_t wait;
  // Opened before copying, so an exception from the copy also ends the operation through the abort
  // below.
  viewer->begin_operation("cut");
  bool removed = false;
  try {
    // Filled by the copy with the instances it wrote; the removal list is drawn from it.
    odb3::instance_set_t written;
    copy_selection_to_clipboard(viewer, 1, &written);
    // Only what the clipboard holds now may go: a selected item the file did not take (one inside
    // an unselected group) would otherwise be lost.
    odb3::instance_list_t doomed;
    for (graphic_t* g : viewer->selection())
      if (written.count(g->instance) && g->instance->is_kind_of(object_base::class_name))
        doomed.push_back(g->instance);
    // False when nothing was removed, which sends the operation to the abort branch.
    removed = remove_movable(doomed);
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  if (removed)
    viewer->commit_operation();
  else
    viewer->abort_operation();  // no empty step
  return true;
}

void command_copy_to_file_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(selection_has_page_items(viewer, 0));
}

bool command_copy_to_file_t::execute(cmd::item_t& item, viewer_t* viewer) {
  const std::string file = item_file(item, viewer, true);
  if (!file.empty()) copy_selection_to_file(file, viewer, 0);
  return true;
}

// ---- the system clipboard

void command_copy_text_t::update(cmd::item_t& item, viewer_t* viewer) {
  bool any = false;
  for (graphic_t* g : viewer->selection())
    if ((any = has_text_or_name(g->instance))) break;
  item.enable(any);
}

bool command_copy_text_t::execute(cmd::item_t&, viewer_t* viewer) {
  const std::string text = selection_text(viewer);
  // Leaves the present clipboard contents alone when there is nothing to copy.
  if (text.empty()) return true;
  // Clipboard memory must be movable, and CF_TEXT ends with a null, hence the extra byte: "A" plus
  // its line break takes 4 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!block) {
    ox::console << "copy_text: no memory for " << text.size() + 1 << " bytes" << std::endl;
    return true;
  }
  void* bytes = GlobalLock(block);
  std::memcpy(bytes, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  // On success the system owns the block and it must not be freed here.
  if (!replace_clipboard(viewer->hwnd(), CF_TEXT, block)) GlobalFree(block);
  return true;
}

void command_copy_wmf_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

// Records the drawing into an enhanced metafile in memory and hands it to the clipboard. The order
// matters: draw, flush, close the recording to obtain the picture, then give the picture away.
bool command_copy_wmf_t::execute(cmd::item_t&, viewer_t* viewer) {
  const rectd_t extent = viewer->get_extent();
  // The extent grows by one unit on each side and is clamped to the 32-bit range.
  const std::int32_t left = saturate_int(extent.left - 1), top = saturate_int(extent.top - 1);
  const std::int32_t right = saturate_int(extent.right + 1), bottom = saturate_int(extent.bottom + 1);
  // The description must end in two nulls, so they are added explicitly inside the string.
  const std::string description = app::get_current_file() + std::string(2, '\0');

  struct window_dc_t {
    HWND window;
    HDC dc;
    ~window_dc_t() {
      if (dc) ReleaseDC(window, dc);
    }
  } screen{viewer->hwnd(), GetDC(viewer->hwnd())};
  // Without a file name the metafile stays in memory; without a rectangle its frame is computed
  // from what is drawn.
  HDC recorder = CreateEnhMetaFileA(screen.dc, nullptr, nullptr, description.c_str());
  if (!recorder) {
    ox::console << "copy_wmf: no metafile (error " << GetLastError() << ")" << std::endl;
    return true;
  }
  // Closed, and the picture dropped, unless the clipboard takes it.
  struct recording_t {
    HDC dc;
    HENHMETAFILE picture = nullptr;
    ~recording_t() {
      if (dc) picture = CloseEnhMetaFile(dc);
      if (picture) DeleteEnhMetaFile(picture);
    }
  } recording{recorder};
  {
    // Declared before the drawing context that points to it, so it is destroyed after it.
    image_cache_t cache;
    // Left and top are widened before negation, since the lowest 32-bit value has no 32-bit
    // negative. A width of 4000000000 saturates to 2147483647.
    const ox::gdi::rect_t area{left, top, saturate_add(right, -std::int64_t{left}),
                               saturate_add(bottom, -std::int64_t{top})};
    ox::gdi::dc_t dc(recorder, area, false, &cache);
    // The recording starts at its origin: the rectangle's top-left goes there.
    dc.transform({0, 0}, {left, top}, 1.0);
    viewer->draw_graphics(dc, rectd_t{double(left), double(top), double(right), double(bottom)}, 0);
    // Pending output must reach the recorder before the metafile is closed.
    dc.flush();
  }
  recording.picture = CloseEnhMetaFile(recording.dc);
  // Closing has used up the handle; clearing it stops the destructor from closing it again.
  recording.dc = nullptr;
  // Once the clipboard accepts the picture the system owns it, so the pointer is cleared to
  // prevent its deletion.
  if (recording.picture && replace_clipboard(viewer->hwnd(), CF_ENHMETAFILE, recording.picture))
    recording.picture = nullptr;
  return true;
}

// ---- paste

void command_paste_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_paste_t::execute(cmd::item_t&, viewer_t* viewer) {
  wait_cursor_t wait;
  paste_from_clipboard(viewer);
  return true;
}

void command_paste_from_file_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_paste_from_file_t::execute(cmd::item_t& item, viewer_t* viewer) {
  const std::string file = item_file(item, viewer, false);
  // A cancelled dialog changes nothing, yet the command still returns true.
  if (!file.empty()) paste_from_file(file, viewer);
  return true;
}

}  // namespace doc
