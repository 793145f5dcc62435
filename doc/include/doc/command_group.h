// Grouping and locking: "group" gathers the selected items of the page under a new group,
// "ungroup" dissolves selected groups, "lock" and "unlock_all" switch the move and size abilities
// of items off and on by rewriting the words of their "flags". Words are separated by blanks, tabs
// and newlines; a word is locked when its second character is '_' ("m_ove", "s_ize"). Members of a
// group carry "si_ze" for "size", so they cannot be resized on their own.
#pragma once

#include <string>
#include <vector>

#include "doc/tool.h"

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

namespace doc {

// The flag rewrites, on whole words.
// Grouping: every "move" goes (a blank run it leaves becomes one blank) and the first "size"
// becomes "si_ze".
std::string flags_grouped(const std::string& flags);
// Ungrouping: " move" is appended unless a move word, plain or locked, is left; the first "si_ze"
// becomes "size".
std::string flags_ungrouped(const std::string& flags);
// Locking: every word followed by one blank, "move" and "size" locked.
std::string flags_locked(const std::string& flags);
// Unlocking: the words joined by single blanks, each locked word without its '_'. Sets `changed`
// when some word was locked.
std::string flags_unlocked(const std::string& flags, bool& changed);
bool has_locked_word(const std::string& flags);

// Gathers the items, each lying on the page itself, under a new group on the page, inside the
// caller's open operation: the group takes their bounding box, the flags "move" and a z-order
// above theirs; they become relative to it, fixed ("move" taken out, "size" made "si_ze") and
// stacked below it. Returns the group.
odb3::instance_t* group_items(odb3::context_t* db, odb3::instance_t* page, const std::vector<odb3::instance_t*>& items);

class command_group_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_ungroup_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_lock_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_unlock_all_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
