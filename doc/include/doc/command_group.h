// Grouping and locking: "group" gathers the selected items of the page under a new group,
// "ungroup" dissolves selected groups, "lock" and "unlock_all" switch the move and size abilities
// of items off and on by rewriting the words of their "flags". Words are separated by blanks, tabs
// and newlines; a word is locked when its second character is '_' ("m_ove", "s_ize"). Members of a
// group carry "si_ze" for "size", so they cannot be resized on their own.
#pragma once

#include <string>

#include "doc/tool.h"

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
