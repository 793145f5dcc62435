// The page functions: lists, tabs, panes, visibility and order of pages.
#include "doc/pages.h"

#include "doc/defs.h"

#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"

namespace doc {

namespace {

const std::string show_tab{"show_tab"};
const std::string upper_last_child_focus{"upper_last_child_focus"};
const std::string lower_last_child_focus{"lower_last_child_focus"};

// A null instance, or one that belongs to no context, falls back to the global context, so that
// children_in can be asked about a null holder.
odb3::context_t* context_of(odb3::instance_t* instance) {
  odb3::context_t* context = instance ? instance->get_context() : nullptr;
  return context ? context : odb3::get_context();
}

// A null instance or a missing member reads as 0, which callers cannot tell from a stored 0.
std::int32_t get_int_member(odb3::instance_t* instance, const std::string& member) {
  return instance && instance->has_member(member) ? instance->get_int(member) : 0;
}

// A null instance or a class without the member is passed over silently, so that callers can write
// to pages, proxies and holders without testing for the member first.
void set_int_member(odb3::instance_t* instance, const std::string& member, std::int32_t value) {
  if (instance && instance->has_member(member)) instance->set(member, odb3::value_t(value));
}

// The instances of a table whose "parent" is the holder, in table order; none when the table is
// missing.
odb3::instance_list_t children_in(odb3::instance_t* holder, const std::string& table) {
  odb3::context_t* context = context_of(holder);
  odb3::instance_list_t out;
  if (odb3::table_t* t = context->get_table(table, false)) t->find_equal_to(page_base::parent, out, odb3::value_t(holder));
  return out;
}

}  // namespace

bool get_bool_member(odb3::instance_t* instance, const std::string& member, bool default_value) {
  return instance && instance->has_member(member) ? instance->get_bool(member) : default_value;
}

void set_bool_member(odb3::instance_t* instance, const std::string& member, bool value) {
  if (instance && instance->has_member(member)) instance->set(member, odb3::value_t(value));
}

// The holder's own show_tab member decides when there is one. Otherwise the first cookie found
// under it decides, since the loop returns on its first pass, and a holder with neither shows its
// tabs.
bool is_page_tab_shown(odb3::instance_t* instance) {
  if (instance && instance->has_member(show_tab)) return instance->get_bool(show_tab);
  for (odb3::instance_t* cookie : children_in(instance, root_page_cookie_base::class_name))
    return get_bool_member(cookie, root_page_cookie_base::b_tab_visible, true);
  return true;
}

void set_tab_visible(odb3::instance_t* page, bool value) { set_bool_member(page, show_tab, value); }

bool page_in_lower_pane(odb3::instance_t* page) { return get_bool_member(page, page_base::lower_pane, false); }

void set_page_in_lower_pane(odb3::instance_t* page, bool value) { set_bool_member(page, page_base::lower_pane, value); }

std::int32_t get_upper_last_child_focus(odb3::instance_t* holder) { return get_int_member(holder, upper_last_child_focus); }
std::int32_t get_lower_last_child_focus(odb3::instance_t* holder) { return get_int_member(holder, lower_last_child_focus); }
void set_upper_last_child_focus(odb3::instance_t* holder, std::int32_t n) { set_int_member(holder, upper_last_child_focus, n); }
void set_lower_last_child_focus(odb3::instance_t* holder, std::int32_t n) { set_int_member(holder, lower_last_child_focus, n); }

odb3::instance_t* find_page_lock(odb3::instance_t* page) {
  if (!page) return nullptr;
  // The first lock counts when a document holds several for one page.
  const odb3::instance_list_t locks = children_in(page, page_lock_base::class_name);
  return locks.empty() ? nullptr : locks.front();
}

bool is_page_locked(odb3::instance_t* page) { return find_page_lock(page) != nullptr; }

// A page without a lock counts as authenticated. A lock that lacks the member counts as closed.
bool is_page_authenticated(odb3::instance_t* page) {
  odb3::instance_t* lock = find_page_lock(page);
  return !lock || get_bool_member(lock, page_lock_base::authenticated, false);
}

// Without a lock find_page_lock gives null and set_bool_member ignores it, so callers need not ask
// first whether the page is locked.
void set_page_authenticated(odb3::instance_t* page, bool value) {
  set_bool_member(find_page_lock(page), page_lock_base::authenticated, value);
}

bool is_page_shown(odb3::instance_t* page) {
  return get_bool_member(page, page_base::visible, true) && is_page_authenticated(page);
}

// Adds to whatever the map already holds, and the result is the size of the whole map, not the
// number of pages added. An unknown mode adds nothing.
int collect_pages(odb3::instance_t* holder, page_map_t& map, int mode) {
  if (mode != all_pages && mode != upper_pages && mode != lower_pages) return static_cast<int>(map.size());
  for (const std::string* table : {&page_base::class_name, &page_proxy_base::class_name}) {
    for (odb3::instance_t* page : children_in(holder, *table)) {
      if (mode != all_pages) {
        const bool shown = get_bool_member(page, page_base::visible, true) && is_page_authenticated(page);
        // The pane test compares two booleans: a page in the lower pane passes only for
        // lower_pages, one in the upper pane only for upper_pages. Hidden pages and pages behind a
        // closed lock drop out in both modes, while all_pages skips this test and keeps them.
        if (!shown || page_in_lower_pane(page) != (mode == lower_pages)) continue;
      }
      // A page whose class has no index member is filed under 0.
      map.add(page->has_member(page_base::index) ? page->get_int(page_base::index) : 0, page);
    }
  }
  return static_cast<int>(map.size());
}

int get_all_pages(odb3::instance_t* holder, page_map_t& map) { return collect_pages(holder, map, all_pages); }
int get_upper_pages(odb3::instance_t* holder, page_map_t& map) { return collect_pages(holder, map, upper_pages); }
int get_lower_pages(odb3::instance_t* holder, page_map_t& map) { return collect_pages(holder, map, lower_pages); }

// Showing a page behind a closed lock asks for the password first, and a refused dialog leaves the
// page as it was. Hiding a page also closes its lock again, so the next attempt to show it asks
// once more.
void set_page_visible(odb3::instance_t* page, bool visible) {
  if (visible && !is_page_shown(page) && is_page_locked(page) && !is_page_authenticated(page)) {
    if (!ask_page_password(page)) return;
    // From false to true below, so that the page containers see the page come back.
    set_bool_member(page, page_base::visible, false);
  }
  // The lock is opened before visible changes, so code that reacts to the change and calls
  // is_page_shown already gets true.
  set_page_authenticated(page, visible);
  set_bool_member(page, page_base::visible, visible);
}

// Renumbers all pages and proxies under the parent from 0, with the page placed just before the
// target, or last when the target is null. With A=0, B=1, C=2, moving C before A walks A and B
// only: C gets 0, A gets 1 and B gets 2.
void move_page_before(odb3::instance_t* page, odb3::instance_t* target) {
  if (!page || page == target) return;
  odb3::context_t* context = context_of(page);
  odb3::instance_t* parent = page->has_member(page_base::parent) ? page->get_instance(page_base::parent) : nullptr;
  context->begin_operation("reorder pages");
  try {
    page_map_t siblings;
    // The moved page is left out here, because it gets its number when the walk below reaches the
    // target. Pages and proxies share one numbering, so both tables are read.
    for (const std::string* table : {&page_base::class_name, &page_proxy_base::class_name})
      for (odb3::instance_t* sibling : children_in(parent, *table))
        if (sibling != page) siblings.add(get_int_member(sibling, page_base::index), sibling);
    std::int32_t n = 0;
    for (const auto& [index, sibling] : siblings) {
      if (sibling == target) set_int_member(page, page_base::index, n++);
      set_int_member(sibling, page_base::index, n++);
    }
    // With no target, n now equals the number of siblings, which is the first free index after
    // them.
    if (!target) set_int_member(page, page_base::index, n);
  } catch (...) {
    // Takes back a renumbering that stopped halfway, then lets the caller see the error.
    context->abort_operation();
    throw;
  }
  context->commit_operation();
}

}  // namespace doc
