// The property editor, its in-place editor and the factory class "win::prop_editor_t".
#include "doc/property_editor.h"

#include "doc/selection_provider.h"
#include "win/factory.h"

#include "odb3/context.h"
#include "odb3/value.h"
#include "ox/console.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>

namespace doc {

// ---- the editor

namespace {

// The value's text as the database gives it; integers (rectangles during a move) without a stream.
std::string value_text(const odb3::value_t& value) {
  return value.type == odb3::type_int ? std::to_string(value.get_int()) : value.get_string();
}

}  // namespace

// With simple set, add_row() lists just the members flagged member_flag_simple. A null context
// falls back to odb3::get_context().
property_editor_t::property_editor_t(bool simple, odb3::context_t* context)
    : win::window_t(true), odb3::instance_observer_t(context ? context : odb3::get_context()), simple_(simple) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
}

property_editor_t::~property_editor_t() {
  end_watch_all();
  if (list_.hwnd()) DestroyWindow(list_.hwnd());
}

// add_row() and update() write the value to column 1, add_row() the type to column 2, and
// on_notify() edits column 1, so the order of the columns array must stay.
LRESULT property_editor_t::on_create(tagCREATESTRUCTA* create) {
  const LRESULT result = win::window_t::on_create(create);
  list_.create(hwnd_, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, 0, CW_USEDEFAULT,
               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
  SendMessageA(list_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  SendMessageA(list_.hwnd(), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const struct {
    const char* text;
    int width;
  } columns[] = {{"property", 100}, {"value", 100}, {"type", 50}};
  int index = 0;
  for (const auto& c : columns) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = c.width;
    column.pszText = const_cast<LPSTR>(c.text);
    SendMessageA(list_.hwnd(), LVM_INSERTCOLUMNA, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
  }
  // Fits the list to the client area at once; on_size() ignores its arguments and asks the window.
  on_size(0, {});
  return result;
}

LRESULT property_editor_t::on_size(unsigned, geo::api_point_t) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  SetWindowPos(list_.hwnd(), nullptr, client.left, client.top, client.right - client.left, client.bottom - client.top,
               SWP_SHOWWINDOW);
  return 0;
}

// Filling waits for the paint, so several selection changes between two paints cost a single
// rebuild(). Clearing dirty_ also lets update() write to the rows again.
LRESULT property_editor_t::on_paint() {
  if (dirty_) {
    dirty_ = false;
    rebuild();
  }
  return win::window_t::on_paint();
}

// A double click outside the rows carries item -1, for which edit_row() finds no row.
LRESULT property_editor_t::on_notify(int control_id, NMHDR* header) {
  if (header && header->hwndFrom == list_.hwnd() && header->code == NM_DBLCLK) {
    const auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
    if (activate->iSubItem == 1) edit_row(activate->iItem);
  }
  return win::window_t::on_notify(control_id, header);
}

// Returns null when the row is unknown or the window cannot be created; in the second case the
// editor is deleted here.
win::window_t* property_editor_t::edit_row(int row) {
  auto it = rows_.find(row);
  if (it == rows_.end()) return nullptr;
  RECT cell{};
  // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: top holds the column, here 1
  // for the value, and left the part wanted. Both must be set before the call.
  cell.top = 1;
  cell.left = LVIR_BOUNDS;
  SendMessageA(list_.hwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
  auto* editor = new prop_edit_window_t(it->second.instances, it->second.name);
  if (!editor->create(list_.hwnd(), "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, cell.left, cell.top,
                      cell.right - cell.left, cell.bottom - cell.top, nullptr)) {
    delete editor;
    return nullptr;
  }
  SetFocus(editor->hwnd());
  return editor;
}

// Swaps the watched instances but leaves the rows to the next paint; without a window dirty_ stays
// set until then. A null provider keeps the old selection.
void property_editor_t::selection_changed(selection_provider_t* provider) {
  if (!provider) return;
  end_watch_all();
  selection_.clear();
  // A viewer rebuilds its graphics after a removal, so a selection read meanwhile may still name
  // removed instances: only those in the document are listed.
  for (odb3::instance_t* instance : provider->get_selection(false))
    if (odb3::instance_alive(instance->serial) && instance->inserted) selection_.push_back(instance);
  for (odb3::instance_t* instance : selection_) begin_watch(instance);
  dirty_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

// The rows still name the instance until rebuild() runs, so dirty_ is set at once and update()
// keeps off them meanwhile.
void property_editor_t::instance_removed(odb3::instance_t* instance) {
  const auto at = std::find(selection_.begin(), selection_.end(), instance);
  if (at == selection_.end()) return;
  selection_.erase(at);
  dirty_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

// Refreshes single cells without a rebuild. A row keeps one text per instance and, in differing,
// how many of them are unlike the first instance's. With texts 5, 5 and 7 differing is 1 and the
// cell shows ~; when the third becomes 5, the count changes by 0 - 1 to 0 and the cell shows 5.
void property_editor_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  if (dirty_) return;
  for (const std::string& name : members) {
    auto found = names_.find(name);
    if (found == names_.end() || !instance->has_member(name)) continue;
    row_t& row = rows_[found->second];
    auto value = row.values.find(instance);
    if (value == row.values.end()) continue;
    const std::string text = value_text(instance->get(name));
    if (text == value->second) continue;
    const std::string old = std::move(value->second);
    value->second = text;
    const std::string& first = row.values[row.instances.front()];
    // A new text in the first instance can change the verdict on every other one, so the count
    // starts over; a change elsewhere moves it by at most one.
    if (instance == row.instances.front()) {
      row.differing = 0;
      for (const auto& [other, other_text] : row.values) row.differing += other_text != first;
    } else {
      row.differing += (text != first) - (old != first);
    }
    const std::string shown = row.differing == 0 ? first : "~";
    if (shown == row.shown) continue;
    row.shown = shown;
    set_cell(found->second, 1, shown);
  }
}

// Each accept() calls back the visit_ methods, which end in add_row(); visiting_ tells it whose
// members are arriving. Row numbers restart at 0, so the maps must be emptied together with the
// list.
void property_editor_t::rebuild() {
  SendMessageA(list_.hwnd(), LVM_DELETEALLITEMS, 0, 0);
  row_count_ = 0;
  rows_.clear();
  names_.clear();
  for (std::size_t i = 0; i < selection_.size(); ++i) {
    visiting_ = static_cast<int>(i);
    selection_[i]->accept(*this);
  }
}

void property_editor_t::set_cell(int row, int column, const std::string& text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<LPSTR>(text.c_str());
  SendMessageA(list_.hwnd(), LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The first instance with a member of this name creates the row; later ones join it and are
// compared with that first value. A member that some selected instances lack is listed all the
// same.
void property_editor_t::add_row(const std::string& name, const std::string& value, const char* type,
                                std::uint32_t flags) {
  if (simple_ && !(flags & member_flag_simple)) return;
  odb3::instance_t* visited = selection_[static_cast<std::size_t>(visiting_)];
  if (auto found = names_.find(name); found != names_.end()) {
    row_t& row = rows_[found->second];
    if (row.value != value && row.shown != "~") {
      row.shown = "~";
      set_cell(found->second, 1, "~");
    }
    row.instances.push_back(visited);
    row.values[visited] = value;
    row.differing += value != row.value;
    return;
  }
  const int index = row_count_++;
  rows_[index] = row_t{name, value, type, {visited}, {{visited, value}}, 0, value};
  names_[name] = index;
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  // The list has no sorting style, so the item lands at index and the keys of rows_ equal the item
  // numbers that on_notify() passes to edit_row().
  item.iItem = index;
  item.pszText = const_cast<LPSTR>(name.c_str());
  SendMessageA(list_.hwnd(), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  set_cell(index, 1, value);
  set_cell(index, 2, type);
}

void property_editor_t::visit_void(const std::string& name, std::uint32_t flags) { add_row(name, "0", "int", flags); }
void property_editor_t::visit_bool(const std::string& name, bool value, std::uint32_t flags) {
  add_row(name, odb3::value_t(value).get_string(), "bool", flags);
}
void property_editor_t::visit_string(const std::string& name, const std::string& value, std::uint32_t flags) {
  add_row(name, value, "string", flags);
}
void property_editor_t::visit_float(const std::string& name, float value, std::uint32_t flags) {
  add_row(name, odb3::value_t(value).get_string(), "float", flags);
}
void property_editor_t::visit_double(const std::string& name, double value, std::uint32_t flags) {
  add_row(name, odb3::value_t(value).get_string(), "double", flags);
}
void property_editor_t::visit_int(const std::string& name, std::int32_t value, std::uint32_t flags) {
  add_row(name, odb3::value_t(value).get_string(), "int", flags);
}

// ---- the in-place editor

namespace {

std::string merged_text(const std::vector<odb3::instance_t*>& instances, const std::string& member) {
  std::string text;
  for (odb3::instance_t* i : instances) {
    if (!i->has_member(member)) continue;
    const std::string value = i->get_string(member);
    if (text.empty())
      text = value;
    else if (value != text)
      text = "~";
  }
  return text;
}

// Succeeds only if the number fills the whole text: 12px stops at p and fails, as do an empty
// text, a leading space or plus sign, and a number out of range for T.
template <class T>
bool parses_whole(const std::string& text, T& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [last, error] = std::from_chars(begin, end, value);
  return error == std::errc() && last == end;
}

}  // namespace

// For an int, 1e3 is refused because reading stops at e, while float and double take it as 1000.
// Types without a case accept any text.
bool text_fits_type(const std::string& text, std::int32_t type) {
  switch (type) {
    case odb3::type_int: {
      std::int32_t v;
      return parses_whole(text, v);
    }
    case odb3::type_float: {
      float v;
      return parses_whole(text, v);
    }
    case odb3::type_double: {
      double v;
      return parses_whole(text, v);
    }
    case odb3::type_bool:
      return text == "true" || text == "false";
    default:
      return true;
  }
}

// The serial is kept beside the pointer because an instance can be freed while the editor is open,
// and on_destroy() must find that out without touching the pointer.
prop_edit_window_t::prop_edit_window_t(const std::vector<odb3::instance_t*>& instances, const std::string& member)
    : win::edit_t(merged_text(instances, member)), member_(member) {
  for (odb3::instance_t* i : instances) targets_.push_back({i, i->serial});
}

// The edit is committed as the window goes, while its text can still be read. done_ keeps a second
// call from committing again, and a cleared commit_ drops the edit.
LRESULT prop_edit_window_t::on_destroy() {
  if (done_ || !commit_) return win::edit_t::on_destroy();
  done_ = true;
  const int length = GetWindowTextLengthA(hwnd_);
  // One extra character holds the terminator. The reported length may exceed the real one, so the
  // text is cut at the first null afterwards.
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  GetWindowTextA(hwnd_, text.data(), static_cast<int>(text.size()));
  text.resize(std::char_traits<char>::length(text.c_str()));
  if (text == start_text_) return win::edit_t::on_destroy();

  // The test on the serial has to come first, since the other two conditions read the instance.
  std::vector<odb3::instance_t*> live;
  for (const target_t& t : targets_)
    if (odb3::instance_alive(t.serial) && t.instance->inserted && t.instance->has_member(member_))
      live.push_back(t.instance);
  // All targets are checked before any is written, so one that cannot take the text cancels the
  // edit for all.
  for (odb3::instance_t* i : live) {
    if (text_fits_type(text, i->get(member_).type)) continue;
    const std::string message = "'" + text + "' is not a valid value of the property '" + member_ + "'.";
    MessageBoxA(GetParent(hwnd_), message.c_str(), "edit property", MB_OK | MB_ICONERROR);
    return win::edit_t::on_destroy();
  }
  if (!live.empty()) {
    // A single operation covers all targets; if a set() or the commit throws, it is aborted as a
    // whole and the window still closes.
    odb3::context_t* context = live.front()->get_context();
    context->begin_operation("edit property");
    try {
      for (odb3::instance_t* i : live) i->set(member_, odb3::value_t(text));
      context->commit_operation();
    } catch (const std::exception& e) {
      context->abort_operation();
      ox::console << "edit property: " << e.what() << std::endl;
    }
  }
  return win::edit_t::on_destroy();
}

// ---- factory class

namespace {

// The attribute must read exactly true; a missing one gives the full list.
win::window_t* create_prop_editor(win::window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  auto it = request->attributes.find("simple");
  return new property_editor_t(it != request->attributes.end() && it->second == "true");
}

const win::factory_registrar_t prop_editor_registrar("win::prop_editor_t", &create_prop_editor);

}  // namespace

}  // namespace doc
