// The status bar: a status-bar control whose cells come from a cell file. Each cell shows a text,
// an icon and a tooltip, greedy cells share the free width, and a double or right click runs the
// cell's function reference with the cell's attributes as the event's environment and the page
// of the frame's active viewer as the event's page. Code changes
// a cell with a text command: "<sep>name<sep>text<sep>icon<sep>tooltip".
#pragma once

#include "win/subclass.h"
#include "win/window.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win {

struct status_cell_t {
  status_cell_t() = default;
  ~status_cell_t();  // destroys the icon
  status_cell_t(const status_cell_t&) = delete;
  status_cell_t& operator=(const status_cell_t&) = delete;

  // Replaces the icon file and the icon: a file relative to the program folder. A name that is
  // absolute or holds ".." is not loaded (cells can carry document values); no icon then.
  void load_icon(const std::string& file);

  std::map<std::string, std::string> attributes;  // the element's, the environment of its events
  std::string text;
  std::string name;
  std::string icon_file;
  std::string tooltip;
  std::string on_right_click;
  std::string on_double_click;
  bool greedy = false;
  HICON icon = nullptr;
  std::int32_t width = 100;
};

// The fields of a text command; missing ones are empty.
struct status_command_t {
  std::string name, text, icon, tooltip;
};
// The first character separates the fields; every field keeps its place, empty ones too. A field
// that begins with a double quote runs to the next double quote, separators and all.
status_command_t parse_status_command(const std::string& command);

// The right edges of the parts for a client width: greedy cells share what the fixed widths and
// 10 pixels leave, or get nothing more when that is negative.
std::vector<int> status_part_edges(const std::vector<std::unique_ptr<status_cell_t>>& cells, int client_width);

class status_bar_t : public window_t {
public:
  status_bar_t();
  ~status_bar_t() override;

  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_get_min_max_info(tagMINMAXINFO* info) override;
  LRESULT on_notify(int control_id, NMHDR* header) override;
  // The text command.
  void handle_string(const std::string& text) override;

  // Appends the cells of a cell file. A file that cannot be read ends with a console line
  // ("status bar error : ..."), keeping the cells read before.
  void load(const std::string& path);
  // Changes every cell of the name; the part widths stay.
  void update_cell(const std::string& name, const std::string& text, const std::string& icon_file,
                   const std::string& tooltip);
  // Computes the parts and pushes every cell into the control.
  void layout();

  const std::vector<std::unique_ptr<status_cell_t>>& cells() const { return cells_; }
  HWND control() const { return control_.hwnd(); }

private:
  std::vector<std::unique_ptr<status_cell_t>> cells_;
  subclass_t control_;
};

// Shows the text in the named cell of the layout's "status_bar", when there is one, keeping the
// cell's icon and tooltip: a message to the user, the page in use.
void show_in_status_cell(const std::string& cell, const std::string& text);

}  // namespace win
