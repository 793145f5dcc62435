// Clipboard commands of the page viewer. "copy" and "cut" write the selected top-level items to
// the clipboard file that every running instance shares, "paste" reads it back at the caret;
// "copy_to_file" and "paste_from_file" do the same with the file named by the item's "argument".
// "copy_text" puts the selection's texts, and "copy_wmf" a picture of the whole page, on the
// system clipboard.
#pragma once

#include <string>

#include "doc/tool.h"

namespace doc {

// The system's wait cursor while the scope lives; the previous cursor comes back however it ends.
class wait_cursor_t {
public:
  wait_cursor_t();
  ~wait_cursor_t();
  wait_cursor_t(const wait_cursor_t&) = delete;
  wait_cursor_t& operator=(const wait_cursor_t&) = delete;

private:
  HCURSOR previous_;
};

// One line ending in CR LF per selected item, top to bottom then left to right: its "text", else
// its "name"; items without either add nothing. Items at the same place each keep their line.
std::string selection_text(viewer_t* viewer);

class command_copy_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// Copies, then removes in one step "cut" only the selected movable items that went into the file:
// nothing when nothing was written. A failed write aborts the step.
class command_cut_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_copy_to_file_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// CF_TEXT; the system clipboard keeps what it had when there is no line.
class command_copy_text_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// CF_ENHMETAFILE of the page's extent grown by one unit each way, described by the open file's
// name. The picture is recorded before the clipboard is touched, so a failure keeps its content.
class command_copy_wmf_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_paste_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_paste_from_file_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
