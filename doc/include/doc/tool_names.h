// The names the tools and document commands share: member names, flag and direction words,
// property-sheet environment keys, and the program cursors the move and polygon tools show. A
// cursor name loads its cursor from the program's resources on first use and keeps the handle.
// GUI thread only.
#pragma once

#include <string>

#include "plat/types.h"

namespace doc {

// The requested text of a control (gesture typing tool, its filter and text editor).
inline const std::string member_ctl_str_next{"ctl_str_next"};
// The word in "flags" that makes an item a gesture control.
inline const std::string flag_gesture{"gesture"};
// The colour member of the paint tool and "paint_copy".
inline const std::string member_color_rgb{"color_rgb"};

// Words of a symbolpoint's direction, as the wire tool reads them.
inline const std::string direction_left{"left"}, direction_right{"right"}, direction_up{"up"},
    direction_down{"down"}, direction_top{"top"}, direction_bottom{"bottom"}, direction_horizontal{"horizontal"},
    direction_vertical{"vertical"}, direction_compass{"compass"};

// Environment keys a property page hands back through.
inline const std::string env_dlg_proc{"dlg_proc"}, env_dlg_lparam{"dlg_lparam"}, env_dlg_tmpl{"dlg_tmpl"};

class cursor_name_t {
public:
  explicit cursor_name_t(const char* name) : name(name) {}
  cursor_name_t(const cursor_name_t&) = delete;
  cursor_name_t& operator=(const cursor_name_t&) = delete;

  // The cursor, loaded on the first call.
  HCURSOR get();

  const char* const name;
  HCURSOR handle = nullptr;  // null until first use
};

inline cursor_name_t cursor_edit{"EDIT"};
inline cursor_name_t cursor_edit_move{"EDIT_MOVE"};
inline cursor_name_t cursor_edit_duplicate{"EDIT_DUPLICATE"};
inline cursor_name_t cursor_polygon{"POLYGON"};
inline cursor_name_t cursor_polygon_add{"POLYGON_ADD"};
inline cursor_name_t cursor_polygon_del{"POLYGON_DEL"};

}  // namespace doc
