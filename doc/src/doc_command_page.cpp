// Page commands: creating, removing, locking, hiding, showing and moving pages, the tab switches
// and the regions of locked and hidden pages.
#include "doc/command_page.h"

#include <algorithm>
#include <set>

#include "app/settings.h"
#include "cmd/menu.h"
#include "doc/defs.h"
#include "doc/pages.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "ox/exception.h"
#include "plat/window.h"
#include "win/tab2.h"

namespace doc {

namespace {

const std::string default_page_class{"page_base"};
const std::string locked_suffix{" (locked)"};

// Accepts null, and counts proxies as pages, so commands can test the viewer's page with one call.
bool is_page(odb3::instance_t* instance) {
  return instance && (instance->is_kind_of(page_base::class_name) || instance->is_kind_of(page_proxy_base::class_name));
}

odb3::instance_t* parent_of(odb3::instance_t* page) {
  return page && page->has_member(page_base::parent) ? page->get_instance(page_base::parent) : nullptr;
}

std::string title_of(odb3::instance_t* page) {
  return page && page->has_member(page_base::title) ? page->get_string(page_base::title) : std::string();
}

std::int32_t index_of(odb3::instance_t* page) {
  return page->has_member(page_base::index) ? page->get_int(page_base::index) : 0;
}

// A table that does not exist gives an empty list. Hidden and locked pages are included, since
// nothing is filtered here.
odb3::instance_list_t children_in(odb3::context_t* context, odb3::instance_t* parent, const std::string& table) {
  odb3::instance_list_t out;
  if (odb3::table_t* t = context->get_table(table, false)) t->find_equal_to(page_base::parent, out, odb3::value_t(parent));
  return out;
}

// By index, equal indices in creation order.
void sort_pages(odb3::instance_list_t& pages) {
  // std::sort does not keep the order of equal elements, so the serial has to settle ties for the
  // result to be the same each time.
  std::sort(pages.begin(), pages.end(), [](odb3::instance_t* a, odb3::instance_t* b) {
    const std::int32_t ia = index_of(a), ib = index_of(b);
    return ia != ib ? ia < ib : a->serial < b->serial;
  });
}

// Falls back on the current context when there is no instance, or when it belongs to none.
odb3::context_t* context_of(odb3::instance_t* instance) {
  odb3::context_t* context = instance ? instance->get_context() : nullptr;
  return context ? context : odb3::get_context();
}

// The new page's class, refused before anything changes unless it is a page class.
void check_page_class(odb3::context_t* context, const std::string& class_name) {
  odb3::class_t* cls = context->get_class(class_name, true);
  if (!cls->is_kind_of(page_base::class_name)) throw ox::exception_t("'%s' is not a page class", class_name.c_str());
}

// Page classes may lack some of the members, and those are skipped.
void set_if_present(odb3::instance_t* instance, const std::string& member, const odb3::value_t& value) {
  if (instance->has_member(member)) instance->set(member, value);
}

odb3::instance_t* make_page(odb3::context_t* context, odb3::instance_t* parent, std::int32_t index,
                            const std::string& title, const std::string& class_name) {
  odb3::instance_t* page = context->create_instance(class_name);
  // The parent is written without a test, so the class must have that member; the others are
  // optional. All values are in place before the page is inserted.
  page->set(page_base::parent, odb3::value_t(parent));
  set_if_present(page, page_base::index, odb3::value_t(index));
  set_if_present(page, page_base::title, odb3::value_t(title));
  set_if_present(page, page_base::color_rgb, odb3::value_t(app::preferences.items().get_int("default_window_color", 0)));
  page->insert();
  return page;
}

// Runs the changes in the operation; a failure aborts it and goes on to the caller.
template <class F>
auto in_operation(odb3::context_t* context, const std::string& name, F&& change) {
  // The change must return a value, which is handed on after the commit. Since the commit is
  // inside the try, its failure aborts the operation too.
  context->begin_operation(name);
  try {
    auto result = change();
    context->commit_operation();
    return result;
  } catch (...) {
    context->abort_operation();
    throw;
  }
}

bool tessin_page(viewer_t* viewer) { return is_device_page(viewer->page_info(), tessin_dtid); }

void refuse_on_tessin(cmd::item_t& item, viewer_t* viewer, bool enabled) {
  if (tessin_page(viewer)) {
    item.set_text(tessin_refusal_text);
    item.enable(false);
  } else {
    // The text is set in this branch as well, so a refusal shown for an earlier page does not stay
    // on the entry.
    item.set_text(std::string());
    item.enable(enabled);
  }
}

// Counts the pages beside the viewer's page under the same parent. Remove, lock and hide all
// depend on it, as each would take an open page away.
bool more_than_one_open(viewer_t* viewer) { return open_page_count(parent_of(viewer->page_info())) > 1; }

}  // namespace

// Finds the lowest free number: with "Page 0" and "Page 2" present the result is "Page 1". The
// search ends because the set of taken titles is finite.
std::string new_page_title(odb3::context_t* context, odb3::instance_t* parent) {
  std::set<std::string> taken;
  for (odb3::instance_t* page : children_in(context, parent, page_base::class_name)) taken.insert(title_of(page));
  for (unsigned n = 0;; ++n) {
    std::string title = "Page " + std::to_string(n);
    if (!taken.count(title)) return title;
  }
}

std::vector<odb3::instance_t*> pages_in_order(odb3::instance_t* parent) {
  odb3::context_t* context = context_of(parent);
  odb3::instance_list_t pages = children_in(context, parent, page_base::class_name);
  const odb3::instance_list_t proxies = children_in(context, parent, page_proxy_base::class_name);
  // Pages and proxies come from separate tables, each in its own order, so they are joined first
  // and sorted as one list.
  pages.insert(pages.end(), proxies.begin(), proxies.end());
  sort_pages(pages);
  return pages;
}

// The two calls return the counts for the upper and the lower pane; the maps they fill are not
// needed here.
int open_page_count(odb3::instance_t* parent) {
  page_map_t upper, lower;
  return get_upper_pages(parent, upper) + get_lower_pages(parent, lower);
}

// Each test guards the next, so a null page, a page without a parent and a parent that is no
// device all give false.
bool is_device_page(odb3::instance_t* page, const std::string& kind) {
  if (!is_page(page)) return false;
  odb3::instance_t* parent = parent_of(page);
  return parent && parent->is_kind_of("device") && parent->has_member("dtid") && parent->get_string("dtid") == kind;
}

// Makes a page in front of the given one and renumbers its siblings within the same operation. The
// class is checked first, so a wrong one throws before an operation is open. With no page to stand
// before, the new one gets index 0 and the siblings keep theirs.
odb3::instance_t* create_page_before(odb3::context_t* context, odb3::instance_t* parent, odb3::instance_t* before,
                                     const std::string& class_name) {
  check_page_class(context, class_name);
  const std::string title = new_page_title(context, parent);
  return in_operation(context, "insert page", [&] {
    std::int32_t new_index = 0;
    if (before) {
      odb3::instance_list_t pages = children_in(context, parent, page_base::class_name);
      sort_pages(pages);
      std::int32_t c = 0;
      for (odb3::instance_t* page : pages) {
        // The new page takes a number just before its successor does. With three pages and the
        // second as target, the first gets 0, the new page 1, and the old second and third get 2
        // and 3. Gaps and equal indices among them vanish on the way.
        if (page == before) new_index = c++;
        set_if_present(page, page_base::index, odb3::value_t(c++));
      }
    }
    return make_page(context, parent, new_index, title, class_name);
  });
}

// Unlike an insertion this leaves the other pages' indices alone, since the new one is greater
// than any of them until the highest index is reached.
odb3::instance_t* append_page(odb3::context_t* context, odb3::instance_t* parent, const std::string& class_name) {
  check_page_class(context, class_name);
  return in_operation(context, "append page", [&] {
    return make_page(context, parent, index_after_last(parent), new_page_title(context, parent), class_name);
  });
}

std::int32_t index_after_last(odb3::instance_t* parent) {
  // Starting from 0 gives the first page of an empty parent the index 1; negative indices do not
  // lower the result.
  std::int32_t greatest = 0;
  for (odb3::instance_t* page : pages_in_order(parent)) greatest = std::max(greatest, index_of(page));
  // Saturates: a page at the highest index has no page after it.
  return greatest == INT32_MAX ? greatest : greatest + 1;
}

// ---- insert, append, remove ---------------------------------------------------------------------

void command_insert_page_t::update(cmd::item_t& item, viewer_t* viewer) { refuse_on_tessin(item, viewer, true); }

bool command_insert_page_t::execute(cmd::item_t& item, viewer_t* viewer) {
  odb3::instance_t* page = viewer->page_info();
  // The same conditions that disable the entry are tested again, so running the command directly
  // changes nothing either.
  if (!is_page(page) || tessin_page(viewer)) return true;
  viewer->begin_operation("insert page");
  create_page_before(viewer->context(), parent_of(page), page, item.get_arg("page_class", default_page_class));
  viewer->commit_operation();
  return true;
}

void command_append_page_t::update(cmd::item_t& item, viewer_t* viewer) { refuse_on_tessin(item, viewer, true); }

bool command_append_page_t::execute(cmd::item_t& item, viewer_t* viewer) {
  odb3::instance_t* page = viewer->page_info();
  if (!is_page(page) || tessin_page(viewer)) return true;
  viewer->begin_operation("append page");
  append_page(viewer->context(), parent_of(page), item.get_arg("page_class", default_page_class));
  viewer->commit_operation();
  return true;
}

void command_remove_page_t::update(cmd::item_t& item, viewer_t* viewer) {
  refuse_on_tessin(item, viewer, more_than_one_open(viewer));
}

bool command_remove_page_t::execute(cmd::item_t&, viewer_t* viewer) {
  // A reference from a document runs this without the entry's check.
  odb3::instance_t* page = viewer->page_info();
  if (!is_page(page) || tessin_page(viewer) || !more_than_one_open(viewer)) return true;
  viewer->begin_operation("remove page");
  page->remove();
  viewer->commit_operation();
  return true;
}

// ---- locks --------------------------------------------------------------------------------------

void command_page_toggle_lock_t::update(cmd::item_t& item, viewer_t* viewer) {
  odb3::instance_t* page = viewer->page_info();
  const std::string title = title_of(page);
  // Unlocking is always offered, but locking needs a second open page, so that one stays open.
  if (is_page_locked(page)) {
    item.enable(true);
    item.set_text("Unlock '" + title + "'");
  } else {
    item.enable(more_than_one_open(viewer));
    item.set_text("Lock '" + title + "'");
  }
}

bool command_page_toggle_lock_t::execute(cmd::item_t&, viewer_t* viewer) {
  odb3::instance_t* page = viewer->page_info();
  if (!is_page(page)) return true;
  // The state is read once, before the operation, and decides both the test below and the
  // direction of the change.
  const bool locked = is_page_locked(page);
  if (!locked && !more_than_one_open(viewer)) return true;
  viewer->begin_operation("lock page");
  // Either way a password is asked; a refused one changes nothing and the empty step is dropped.
  lock_page(page, !locked);
  viewer->commit_operation();
  return true;
}

namespace {

// The parent's first locked page titled so, in index order.
odb3::instance_t* locked_page_titled(viewer_t* viewer, const std::string& name) {
  // Pages are told apart by title alone, so of two locked pages with one title the first by index
  // is found, and the second only once the first is unlocked.
  for (odb3::instance_t* page : pages_in_order(parent_of(viewer->page_info())))
    if (is_page_locked(page) && title_of(page) == name) return page;
  return nullptr;
}

}  // namespace

void command_unlock_page_t::update(cmd::item_t& item, viewer_t* viewer) {
  const std::string name = item.get_arg("name", "");
  item.set_text("Unlock '" + name + "'");
  item.enable(locked_page_titled(viewer, name) != nullptr);
}

bool command_unlock_page_t::execute(cmd::item_t& item, viewer_t* viewer) {
  odb3::instance_t* page = locked_page_titled(viewer, item.get_arg("name", ""));
  // The page may have been unlocked or renamed since the entry was made; then nothing is done and
  // no operation is opened.
  if (!page) return true;
  viewer->begin_operation("unlock page");
  lock_page(page, false);
  viewer->commit_operation();
  return true;
}

void command_locked_page_list_t::update(cmd::item_t& item, viewer_t* viewer) {
  auto* region = dynamic_cast<cmd::menu_region_t*>(&item);
  if (!region) return;
  // Emptied before each filling, so pages unlocked since the last update lose their entries.
  region->clear();
  for (odb3::instance_t* page : pages_in_order(parent_of(viewer->page_info())))
    if (is_page_locked(page)) region->add_item("", "", "unlock_page", {{"name", title_of(page)}});
}

// ---- visibility ---------------------------------------------------------------------------------

void command_page_show_t::update(cmd::item_t& item, viewer_t*) {
  item.enable(true);
  // The "title" argument is only for display; execute finds the page by "name".
  item.set_text("Show '" + item.get_arg("title", "") + "'");
}

bool command_page_show_t::execute(cmd::item_t& item, viewer_t* viewer) {
  const std::string name = item.get_arg("name", "");
  viewer->begin_operation("change page visibility");
  // Every hidden page with this title is shown, not just the first, since the title cannot tell
  // them apart.
  for (odb3::instance_t* page : pages_in_order(parent_of(viewer->page_info())))
    if (!is_page_shown(page) && title_of(page) == name) set_page_visible(page, true);
  viewer->commit_operation();
  return true;
}

void command_page_hide_t::update(cmd::item_t& item, viewer_t* viewer) {
  odb3::instance_t* page = viewer->page_info();
  item.enable(more_than_one_open(viewer));
  // A locked page is marked in the text, so "Plan" reads as "Hide 'Plan (locked)'".
  item.set_text("Hide '" + title_of(page) + (is_page_locked(page) ? locked_suffix : std::string()) + "'");
}

bool command_page_hide_t::execute(cmd::item_t&, viewer_t* viewer) {
  // The last open page stays: hidden, no viewer would be left to show the others again.
  if (!more_than_one_open(viewer)) return true;
  viewer->begin_operation("change page visibility");
  set_page_visible(viewer->page_info(), false);
  viewer->commit_operation();
  return true;
}

void command_hidden_page_list_t::update(cmd::item_t& item, viewer_t* viewer) {
  auto* region = dynamic_cast<cmd::menu_region_t*>(&item);
  if (!region) return;
  region->clear();
  for (odb3::instance_t* page : pages_in_order(parent_of(viewer->page_info()))) {
    // Shown pages get no entry; the list holds only what show_page can bring back.
    if (is_page_shown(page)) continue;
    const std::string title = title_of(page);
    // Two arguments are needed because the suffix is not part of the title. For a locked "Plan",
    // "name" stays "Plan" for the search while "title" becomes "Plan (locked)" for the text.
    region->add_item("", "", "show_page",
                     {{"name", title}, {"title", title + (is_page_locked(page) ? locked_suffix : std::string())}});
  }
}

// ---- tabs and panes -----------------------------------------------------------------------------

void command_tab_vis_t::update(cmd::item_t& item, viewer_t* viewer) {
  odb3::instance_t* parent = parent_of(viewer->page_info());
  // The setting is kept on the parent and so holds for all its pages; a parent without the member
  // has nothing to switch.
  item.enable(parent && parent->has_member("show_tab"));
  item.set_text(is_page_tab_shown(parent) ? "Hide tab(s)" : "Show tab(s)");
}

bool command_tab_vis_t::execute(cmd::item_t&, viewer_t* viewer) {
  odb3::instance_t* parent = parent_of(viewer->page_info());
  viewer->begin_operation("change tab visibility");
  set_tab_visible(parent, !is_page_tab_shown(parent));
  viewer->commit_operation();
  return true;
}

void command_page_move_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(true);
  // The entry has always read with two blanks in a row: "Move " and a phrase with its own blank.
  item.set_text(std::string("Move ") + (page_in_lower_pane(viewer) ? " to upper pane" : " to lower pane"));
}

bool command_page_move_t::execute(cmd::item_t&, viewer_t* viewer) {
  viewer->begin_operation("change page pane");
  // The pane is asked for again at this point, so the move goes by the present state and not by
  // the text the entry last showed.
  set_page_in_lower_pane(viewer, !page_in_lower_pane(viewer));
  viewer->commit_operation();
  return true;
}

void command_page_next_t::update(cmd::item_t& item, viewer_t* viewer) {
  const UINT message = win::tab_messages().change_page;
  // A parameter of 0 asks the parent window whether a change is possible, and a nonzero answer
  // enables the entry. Without a registered message there is nothing to ask, and the entry is
  // disabled.
  item.enable(message != 0 && SendMessageA(GetParent(viewer->hwnd()), message, 0, 0) != 0);
}

bool command_page_next_t::execute(cmd::item_t&, viewer_t* viewer) {
  const UINT message = win::tab_messages().change_page;
  // The same message with the step as its last parameter carries out the change.
  if (message != 0) SendMessageA(GetParent(viewer->hwnd()), message, 0, static_cast<LPARAM>(step));
  return true;
}

}  // namespace doc

namespace app {

void command_insert_page_t::update(cmd::item_t& item, HWND) { item.enable(true); }

bool command_insert_page_t::execute(cmd::item_t& item, HWND) {
  odb3::context_t* context = odb3::get_context();
  // No viewer is involved here: the page goes under the root of the current context. Passing no
  // successor gives it index 0 without renumbering, and create_page_before supplies the operation.
  doc::create_page_before(context, context->root, nullptr, item.get_arg("page_class", "page_base"));
  return true;
}

}  // namespace app
