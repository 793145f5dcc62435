// Grouping, ungrouping, locking and unlocking items, and the flag rewrites they make.
#include "doc/command_group.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

#include "cmd/item.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"

namespace doc {

namespace {

const std::string move_word{"move"};
const std::string size_word{"size"};
// The underscore as second character marks a locked word, as is_locked tests it. In "si_ze" it
// comes third, so the word set aside by grouping is not taken for a lock and unlocking leaves it
// alone.
const std::string locked_move_word{"m_ove"};
const std::string member_size_word{"si_ze"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Runs of blanks count as one separator, and blanks at either end give no empty words.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

bool is_locked(const std::string& word) { return word.size() >= 2 && word[1] == '_'; }

// Where the first whole word equal to the text starts, or npos.
std::size_t find_word(const std::string& text, const std::string& word, std::size_t from = 0) {
  // A hit inside a longer word is passed over and the search goes on one character later. In
  // "remove move" the hit at 2 is refused because an "e" stands before it, and the result is 7.
  for (std::size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || is_space(text[at - 1]);
    const std::size_t end = at + word.size();
    if (starts && (end == text.size() || is_space(text[end]))) return at;
  }
  return std::string::npos;
}

void replace_first_word(std::string& text, const std::string& word, const std::string& by) {
  const std::size_t at = find_word(text, word);
  if (at != std::string::npos) text.replace(at, word.size(), by);
}

// Callers compute in 64 bits and narrow here, so a z order beyond the 32-bit range stops at the
// limit instead of wrapping.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A missing member reads as 0.0, which in group_items still takes part in the minimum and maximum.
double member_double(odb3::instance_t* i, const std::string& member) {
  return i->has_member(member) ? i->get_double(member) : 0.0;
}

// Leaves an instance without the member untouched; set is never asked to write a member that is
// not there.
void add_to_member(odb3::instance_t* i, const std::string& member, double delta) {
  if (i->has_member(member)) i->set(member, odb3::value_t(i->get_double(member) + delta));
}

std::int32_t z_of(odb3::instance_t* i) { return i->has_member(object_base::z_order) ? i->get_int(object_base::z_order) : 0; }

// The selected instances, in selection order.
std::vector<odb3::instance_t*> selected_instances(viewer_t* viewer) {
  // The instances are copied out because callers go on to change the document and the selection
  // while they walk the list.
  std::vector<odb3::instance_t*> out;
  for (graphic_t* g : viewer->selection()) out.push_back(g->instance);
  return out;
}

// After a change of the document: the given instances become the selection.
void reselect(viewer_t* viewer, const std::vector<odb3::instance_t*>& instances) {
  // The rebuild comes first so that find_graphic searches the graphics as they are after the
  // change. An instance without a graphic is skipped, and an empty list just clears the selection.
  viewer->rebuild_if_needed();
  // The qualified name calls graphic_manager_t's own version, past any override in viewer_t.
  viewer->graphic_manager_t::deselect_all();
  for (odb3::instance_t* i : instances)
    if (viewer->find_graphic(i)) viewer->graphic_manager_t::select_instance(i);
}

}  // namespace

// Takes "move" out wherever it stands as a whole word and turns the first "size" into "si_ze", so
// a member is no longer moved or sized by itself. "a move size" becomes "a si_ze". A locked
// "m_ove" or "s_ize" is not matched and stays.
std::string flags_grouped(const std::string& flags) {
  std::string out = flags;
  // The search resumes at the place of the erased word, since whatever followed it has moved up to
  // there.
  for (std::size_t at = find_word(out, move_word); at != std::string::npos; at = find_word(out, move_word, at)) {
    out.erase(at, move_word.size());
    // Erasing a word between two blanks leaves both of them; one is dropped so that repeated
    // grouping does not widen the gaps.
    if (at > 0 && at < out.size() && out[at - 1] == ' ' && out[at] == ' ') out.erase(at, 1);
  }
  replace_first_word(out, size_word, member_size_word);
  return out;
}

// Undoes flags_grouped: "a si_ze" becomes "a size move". The order of the words may change, which
// does no harm to readers that look for whole words.
std::string flags_ungrouped(const std::string& flags) {
  std::string out = flags;
  // A member locked before grouping stays locked.
  if (find_word(out, move_word) == std::string::npos && find_word(out, locked_move_word) == std::string::npos)
    out += " " + move_word;
  replace_first_word(out, member_size_word, size_word);
  return out;
}

// Marks both words as locked and copies the others, so "move size" becomes "m_ove s_ize" with a
// blank after each word. Words already locked, and "si_ze", pass through unchanged, so locking
// twice equals locking once.
std::string flags_locked(const std::string& flags) {
  std::string out;
  for (const std::string& word : words_of(flags)) {
    if (word == move_word)
      out += "m_ove";
    else if (word == size_word)
      out += "s_ize";
    else
      out += word;
    out += ' ';
  }
  return out;
}

// Removes the second character of each locked word, so "m_ove s_ize" gives "move size". The flag
// is only ever set to true here; the caller must start it at false.
std::string flags_unlocked(const std::string& flags, bool& changed) {
  std::string out;
  for (std::string word : words_of(flags)) {
    if (is_locked(word)) {
      word.erase(1, 1);
      changed = true;
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

bool has_locked_word(const std::string& flags) {
  const std::vector<std::string> words = words_of(flags);
  return std::any_of(words.begin(), words.end(), is_locked);
}

// ---- group ------------------------------------------------------------------------------------

void command_group_t::update(cmd::item_t& item, viewer_t* viewer) { item.enable(viewer->selection().size() >= 2); }

// Creates a group on the page that encloses the items and makes them its members with positions
// relative to its top left corner. Items spanning 10 to 20 and 30 to 50 give a group from 10 to 50
// and members at 0 to 10 and 20 to 40. It opens no operation of its own, and the list must not be
// empty, or the starting limits would be stored as the rectangle.
odb3::instance_t* group_items(odb3::context_t* db, odb3::instance_t* page, const std::vector<odb3::instance_t*>& items) {
  double left = DBL_MAX, top = DBL_MAX, right = std::numeric_limits<double>::lowest(), bottom = right;
  // Starting at 0 means the group's z order is at least 1, even if all its items lie below zero.
  std::int32_t zmax = 0;
  for (odb3::instance_t* i : items) {
    left = std::min(left, member_double(i, object_base::rc_add_left));
    top = std::min(top, member_double(i, object_base::rc_add_top));
    right = std::max(right, member_double(i, object_base::rc_add_right));
    bottom = std::max(bottom, member_double(i, object_base::rc_add_bottom));
    zmax = std::max(zmax, z_of(i));
  }

  odb3::instance_t* group = db->create_instance(group::class_name);
  group->insert();
  group->set(object_base::rc_add_left, odb3::value_t(left));
  group->set(object_base::rc_add_right, odb3::value_t(right));
  group->set(object_base::rc_add_top, odb3::value_t(top));
  group->set(object_base::rc_add_bottom, odb3::value_t(bottom));
  // The group goes just above its highest item. The sum is made in 64 bits because zmax may
  // already be the greatest 32-bit value.
  group->set(object_base::z_order, odb3::value_t(clamp32(std::int64_t(zmax) + 1)));
  group->set(object_base::flags, odb3::value_t(move_word));
  group->set(object_base::parent, odb3::value_t(page));
  for (odb3::instance_t* i : items) {
    // Both edges of an axis move by the same amount, so the item keeps its width and height.
    add_to_member(i, object_base::rc_add_left, -left);
    add_to_member(i, object_base::rc_add_right, -left);
    add_to_member(i, object_base::rc_add_top, -top);
    add_to_member(i, object_base::rc_add_bottom, -top);
    if (i->has_member(object_base::flags))
      i->set(object_base::flags, odb3::value_t(flags_grouped(i->get_string(object_base::flags))));
    i->set(object_base::parent, odb3::value_t(group));
    // Members get their z order relative to the group's. With items at 2 and 5 the group gets 6
    // and the members -4 and -1; ungrouping adds 6 and gives 2 and 5 again.
    if (i->has_member(object_base::z_order))
      i->set(object_base::z_order, odb3::value_t(clamp32(std::int64_t(z_of(i)) - zmax - 1)));
  }
  return group;
}

bool command_group_t::execute(cmd::item_t&, viewer_t* viewer) {
  odb3::instance_t* page = viewer->root();
  // Only the page's own items move into the group; nested items are placed relative to their
  // parents, so they neither move nor count.
  std::vector<odb3::instance_t*> movers;
  for (odb3::instance_t* i : selected_instances(viewer))
    if (i->has_member(object_base::parent) && i->get_instance(object_base::parent) == page &&
        i->has_member(object_base::rc_add_left))
      movers.push_back(i);
  // Leaving before the operation begins means no empty step is made.
  if (movers.empty()) return true;

  viewer->begin_operation("group");
  odb3::instance_t* group = group_items(viewer->context(), page, movers);
  viewer->commit_operation();
  // The items now belong to the group, so the group becomes the selection in their place.
  reselect(viewer, {group});
  return true;
}

// ---- ungroup ----------------------------------------------------------------------------------

void command_ungroup_t::update(cmd::item_t& item, viewer_t* viewer) {
  const std::vector<odb3::instance_t*> selected = selected_instances(viewer);
  // One group among the selected items is enough; execute passes over the rest.
  item.enable(std::any_of(selected.begin(), selected.end(),
                          [](odb3::instance_t* i) { return i->is_kind_of(group::class_name); }));
}

bool command_ungroup_t::execute(cmd::item_t&, viewer_t* viewer) {
  // The groups are picked out before anything changes, and other selected items are left as they
  // are.
  std::vector<odb3::instance_t*> groups;
  for (odb3::instance_t* i : selected_instances(viewer))
    if (i->is_kind_of(group::class_name)) groups.push_back(i);
  if (groups.empty()) return true;

  odb3::context_t* db = viewer->context();
  std::vector<odb3::instance_t*> former_members;
  viewer->begin_operation("ungroup");
  for (odb3::instance_t* group : groups) {
    // The group's place is read once, before its members are moved, and serves as the offset for
    // all of them.
    const double gx = member_double(group, object_base::rc_add_left);
    const double gy = member_double(group, object_base::rc_add_top);
    const std::int32_t gz = z_of(group);
    // Members go to the group's own parent, so a group nested in another opens into the outer one
    // and not onto the page.
    odb3::instance_t* gp = group->has_member(object_base::parent) ? group->get_instance(object_base::parent) : nullptr;
    for (odb3::instance_t* member : db->find_equal_to_instance(object_base::class_name, object_base::parent, group)) {
      // The reverse of the shift in group_items: a member at 20 to 40 in a group whose left edge
      // is 10 returns to 30 to 50.
      add_to_member(member, object_base::rc_add_left, gx);
      add_to_member(member, object_base::rc_add_right, gx);
      add_to_member(member, object_base::rc_add_top, gy);
      add_to_member(member, object_base::rc_add_bottom, gy);
      if (member->has_member(object_base::flags))
        member->set(object_base::flags, odb3::value_t(flags_ungrouped(member->get_string(object_base::flags))));
      member->set(object_base::parent, odb3::value_t(gp));
      if (member->has_member(object_base::z_order))
        member->set(object_base::z_order, odb3::value_t(clamp32(std::int64_t(z_of(member)) + gz)));
      former_members.push_back(member);
    }
    // The group is removed only after its members have been given their new parent.
    group->remove();
  }
  viewer->commit_operation();
  reselect(viewer, former_members);
  return true;
}

// ---- lock and unlock --------------------------------------------------------------------------

void command_lock_t::update(cmd::item_t& item, viewer_t* viewer) { item.enable(!viewer->selection().empty()); }

bool command_lock_t::execute(cmd::item_t&, viewer_t* viewer) {
  viewer->begin_operation("Lock Items");
  for (odb3::instance_t* i : selected_instances(viewer))
    if (i->has_member(object_base::flags))
      i->set(object_base::flags, odb3::value_t(flags_locked(i->get_string(object_base::flags))));
  viewer->commit_operation();
  // An empty list clears the selection, so the items just locked do not stay selected.
  reselect(viewer, {});
  return true;
}

namespace {

// Reads the draw list and not the selection, so locked items are found whether or not they are
// selected. The rebuild brings that list up to date first.
std::vector<odb3::instance_t*> page_instances_with_flags(viewer_t* viewer) {
  viewer->rebuild_if_needed();
  std::vector<odb3::instance_t*> out;
  for (graphic_t* g : viewer->draw_list())
    if (g->instance && g->instance->has_member(object_base::flags)) out.push_back(g->instance);
  return out;
}

}  // namespace

void command_unlock_all_t::update(cmd::item_t& item, viewer_t* viewer) {
  const std::vector<odb3::instance_t*> instances = page_instances_with_flags(viewer);
  item.enable(std::any_of(instances.begin(), instances.end(), [](odb3::instance_t* i) {
    return has_locked_word(i->get_string(object_base::flags));
  }));
}

bool command_unlock_all_t::execute(cmd::item_t&, viewer_t* viewer) {
  std::vector<odb3::instance_t*> unlocked;
  viewer->begin_operation("Unlock all locked items");
  for (odb3::instance_t* i : page_instances_with_flags(viewer)) {
    bool changed = false;
    const std::string flags = flags_unlocked(i->get_string(object_base::flags), changed);
    // Items without a locked word are neither written nor selected afterwards.
    if (!changed) continue;
    i->set(object_base::flags, odb3::value_t(flags));
    unlocked.push_back(i);
  }
  viewer->commit_operation();
  reselect(viewer, unlocked);
  return true;
}

}  // namespace doc
