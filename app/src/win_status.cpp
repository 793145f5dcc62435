// The status bar and the factory class "win::status_t".
#include "win/status_bar.h"

#include "app/settings.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "win/factory.h"

#include "gdi/hdc.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "ox/pref/item_map.h"

#include <exception>

namespace win {

// The cell owns its icon: LoadImageA with LR_LOADFROMFILE and no LR_SHARED returns a handle that
// must be destroyed. A copied cell would destroy it twice, which is why the bar holds cells by
// unique_ptr.
status_cell_t::~status_cell_t() {
  if (icon) DestroyIcon(icon);
}

// The file name is stored even when the load is refused or fails. update_cell() compares names, so
// it does not try the same file again on each update.
void status_cell_t::load_icon(const std::string& file) {
  icon_file = file;
  if (icon) DestroyIcon(icon);
  // Cleared before the early return, so that a rejected name leaves no handle to a destroyed icon.
  icon = nullptr;
  if (file.empty() || !gdi::is_safe_image_name(file)) return;
  icon = static_cast<HICON>(
      LoadImageA(app::module_instance, (ox::module_folder() + file).c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}

// The first character of the command defines the separator, so the sender can pick one its texts
// do not contain. "|clock|12:30" gives the name "clock" and the text "12:30", with icon and
// tooltip empty.
status_command_t parse_status_command(const std::string& command) {
  std::vector<std::string> fields;
  if (!command.empty()) {
    const char separator = command[0];
    std::size_t i = 1;
    for (;;) {
      std::string field;
      // A quoted field may contain the separator: in :clock:"a:b" the text is a:b. Without a
      // closing quote the field takes the rest of the command.
      if (i < command.size() && command[i] == '"') {
        const std::size_t close = command.find('"', i + 1);
        field = command.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
        i = close == std::string::npos ? command.size() : close + 1;
        // What follows the closing quote up to the separator belongs to the field.
        const std::size_t end = std::min(command.find(separator, i), command.size());
        field += command.substr(i, end - i);
        i = end;
      } else {
        // find() returns npos for the last field; the minimum turns that into the end of the
        // string.
        const std::size_t end = std::min(command.find(separator, i), command.size());
        field = command.substr(i, end - i);
        i = end;
      }
      fields.push_back(std::move(field));
      // A separator at the very end still yields one last empty field, because i then equals the
      // size only after the increment.
      if (i >= command.size()) break;
      ++i;  // the separator
    }
  }
  // Missing fields become empty and a fifth or later one is dropped, so the four indexes below
  // exist even for an empty command.
  fields.resize(4);
  return {fields[0], fields[1], fields[2], fields[3]};
}

// Computes the right edge of each part, as SB_SETPARTS expects, not its width. In a 500-pixel
// client with cells of 100 and 100, the second greedy, 500 - 200 - 10 = 290 pixels are free and
// the edges are 100 and 490.
std::vector<int> status_part_edges(const std::vector<std::unique_ptr<status_cell_t>>& cells, int client_width) {
  long long fixed = 0;
  int greedy = 0;
  for (const auto& cell : cells) {
    fixed += cell->width;
    if (cell->greedy) ++greedy;
  }
  const long long free_width = client_width - fixed - 10;
  // With no greedy cell or no free space the share is 0 and the cells keep their set widths, even
  // if they run past the window. The division drops its remainder, so a few pixels may stay
  // unused.
  const long long share = greedy > 0 && free_width > 0 ? free_width / greedy : 0;
  std::vector<int> edges;
  long long right = 0;
  for (const auto& cell : cells) {
    right += cell->width + (cell->greedy ? share : 0);
    edges.push_back(static_cast<int>(right));
  }
  return edges;
}

status_bar_t::status_bar_t() : window_t(true), control_("msctls_statusbar32", false) {
  // Makes sure the status bar class is registered before on_create() creates a control of it.
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
}

status_bar_t::~status_bar_t() = default;

// Only fills cells_; the control sees the cells at the next layout(). An exception is logged and
// ends the reading, but cells already added stay.
void status_bar_t::load(const std::string& path) {
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(path);
    ox::lxml::node_list_t elements;
    ox::lxml::select_nodes(root, "cell", elements);
    for (ox::lxml::node_t* node : elements) {
      ox::lxml::element_t& element = node->as_element();
      ox::pref::item_map_t attributes;
      for (const ox::lxml::attribute_t* a : element.attributes()) attributes[a->name()] = a->value();
      const std::string name = attributes.get("name", "");
      // Cells are addressed by name, so one without a name could not be updated and is left out.
      if (name.empty()) continue;
      auto cell = std::make_unique<status_cell_t>();
      cell->name = name;
      cell->text = attributes.get("text", "bob");
      cell->width = attributes.get_int("width", 100);
      cell->load_icon(attributes.get("icon", ""));
      cell->on_right_click = attributes.get("on_right_click", "");
      cell->on_double_click = attributes.get("on_double_click", "");
      cell->tooltip = attributes.get("tooltip", "");
      cell->greedy = attributes.get_int("greedy", 0) != 0;
      // The whole attribute set is kept, since on_notify() hands it to the cell's commands as
      // their environment.
      cell->attributes.insert(attributes.begin(), attributes.end());
      cells_.push_back(std::move(cell));
    }
  } catch (const std::exception& e) {
    ox::console << "status bar error : " << e.what() << std::endl;
  }
}

LRESULT status_bar_t::on_create(tagCREATESTRUCTA*) {
  const LRESULT result = default_handler();
  control_.create(hwnd_, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_TOOLTIPS, 0, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
  SendMessageA(control_.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return result;
}

// WM_SIZE makes the status control work out its own height. Setting both the minimum and the
// maximum to it fixes the bar's height and leaves the width free.
LRESULT status_bar_t::on_get_min_max_info(tagMINMAXINFO* info) {
  SendMessageA(control_.hwnd(), WM_SIZE, SIZE_RESTORED, 0);
  RECT r{};
  GetWindowRect(control_.hwnd(), &r);
  if (info) info->ptMinTrackSize.y = info->ptMaxTrackSize.y = r.bottom - r.top;
  return 0;
}

// The greedy shares depend on the client width, so each resize needs a new layout().
LRESULT status_bar_t::on_size(unsigned, geo::api_point_t size) {
  const LRESULT result = default_handler();
  control_.set_client_size(size.x, size.y);
  layout();
  return result;
}

void status_bar_t::layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const std::vector<int> edges = status_part_edges(cells_, client.right - client.left);
  const HWND bar = control_.hwnd();
  // The parts first: the control keeps no text for a part it does not have yet.
  SendMessageA(bar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const status_cell_t& cell = *cells_[i];
    SendMessageA(bar, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(cell.text.c_str()));
    SendMessageA(bar, SB_SETICON, i, reinterpret_cast<LPARAM>(cell.icon));
    SendMessageA(bar, SB_SETTIPTEXTA, i, reinterpret_cast<LPARAM>(cell.tooltip.c_str()));
  }
}

// Sends the control only what differs from the cell, which spares needless repaints. The loop does
// not stop at a match, so cells sharing a name are all updated.
void status_bar_t::update_cell(const std::string& name, const std::string& text, const std::string& icon_file,
                               const std::string& tooltip) {
  const HWND bar = control_.hwnd();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    status_cell_t& cell = *cells_[i];
    if (cell.name != name) continue;
    if (cell.text != text) {
      cell.text = text;
      SendMessageA(bar, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(cell.text.c_str()));
    }
    if (cell.icon_file != icon_file) {
      cell.load_icon(icon_file);
      SendMessageA(bar, SB_SETICON, i, reinterpret_cast<LPARAM>(cell.icon));
    }
    if (cell.tooltip != tooltip) {
      cell.tooltip = tooltip;
      SendMessageA(bar, SB_SETTIPTEXTA, i, reinterpret_cast<LPARAM>(cell.tooltip.c_str()));
    }
  }
}

// A command replaces text, icon and tooltip together: one that leaves out the last two clears
// them.
void status_bar_t::handle_string(const std::string& text) {
  const status_command_t command = parse_status_command(text);
  update_cell(command.name, command.text, command.icon, command.tooltip);
}

// Handles double and right clicks only; 1 tells that a cell's command was run, 0 that nothing was
// done.
LRESULT status_bar_t::on_notify(int, NMHDR* header) {
  if (!header || (header->code != NM_DBLCLK && header->code != NM_RCLICK)) return 0;
  const auto* mouse = reinterpret_cast<const NMMOUSE*>(header);
  // The part index equals the cell index because layout() sets the parts in the order of cells_.
  // The value is unsigned, so a click outside the parts, reported as a negative number, fails this
  // test too.
  if (mouse->dwItemSpec >= cells_.size()) return 0;
  const status_cell_t& cell = *cells_[mouse->dwItemSpec];
  fun::event_t event;
  event.window = app::main_frame_window;
  event.context = odb3::get_context();
  // The current page: that of the active viewer, when it lies in this bar's frame or in a window
  // the frame owns.
  if (doc::viewer_t* viewer = doc::active_viewer();
      viewer && viewer->hwnd() && GetAncestor(viewer->hwnd(), GA_ROOTOWNER) == GetAncestor(hwnd(), GA_ROOTOWNER))
    event.page = viewer->root();
  event.environment = cell.attributes;
  fun::execute(header->code == NM_DBLCLK ? cell.on_double_click : cell.on_right_click, event);
  return 1;
}

// Changes the text only: the cell's present icon and tooltip are passed back, and update_cell()
// finds them equal. Without a bar named "status_bar", or a cell of that name, nothing happens.
void show_in_status_cell(const std::string& cell, const std::string& text) {
  const HWND hwnd = find_window_by_name("status_bar");
  auto* bar = hwnd ? dynamic_cast<status_bar_t*>(find_window_by_handle(hwnd)) : nullptr;
  if (!bar) return;
  for (const auto& c : bar->cells())
    if (c->name == cell) {
      // Set directly: the text command's separators would cut a text such as "a : b".
      bar->update_cell(cell, text, c->icon_file, c->tooltip);
      return;
    }
}

namespace {

window_t* create_status_bar(window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS;
  auto* bar = new status_bar_t;
  auto it = request->attributes.find("xml_file");
  // Loaded before the window exists, so the first layout() already knows the cells. Without
  // "xml_file" the bar has none.
  if (it != request->attributes.end()) bar->load(ox::module_folder() + it->second);
  return bar;
}

const factory_registrar_t status_registrar("win::status_t", &create_status_bar);

}  // namespace

}  // namespace win
