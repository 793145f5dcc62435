// The tool container and the factory class "win::container_t".
#include "win/container.h"

#include "win/factory.h"

#include "ox/pref/item_map.h"

#include <algorithm>

namespace win {

namespace {

// Rounds up: 7 cells in rows of 3 give (7 + 2) / 3 = 3 rows. A divisor of 0 or less gives 0.
int ceil_div(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }

// Cells that fit along `length`, at least 1 and at most the count (1 when there are none).
int fitting_cells(int length, int border, int step, int count) {
  // The caller has ruled out a step of 0. A length of 150 with border 2 and step 34 gives 148 / 34
  // = 4 cells.
  const int cells = (length - border) / step;
  return std::clamp(cells, 1, std::max(count, 1));
}

}  // namespace

// The true has the object deleted after its window is gone, so it must be made with new.
container_t::container_t(int tool_size, int border) : window_t(true), tool_size_(tool_size), border_(border) {}

const char* container_t::get_class_name() const { return "win::container_t"; }

void container_t::get_window_class(WNDCLASSEXA& wc) {
  window_t::get_window_class(wc);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_ACTIVEBORDER + 1));
}

int container_t::child_count() const {
  int count = 0;
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++count;
  return count;
}

void container_t::layout() {
  const RECT window = get_window_rect();
  const int width = window.right - window.left;
  const int step = border_ + tool_size_;
  int x = border_, y = border_;
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SetWindowPos(child, nullptr, x, y, tool_size_, tool_size_, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    x += step;
    // Wraps when one more tool and its border would pass the width. Tools of 32 with border 2 fill
    // a width of 104 with three: 70 + 34 is not beyond it, 104 + 34 is.
    if (x + step > width) {
      x = border_;
      y += step;
    }
  }
}

LRESULT container_t::on_size(unsigned, geo::api_point_t) {
  layout();
  return default_handler();
}

LRESULT container_t::on_get_min_max_info(tagMINMAXINFO* info) {
  if (info) info->ptMinTrackSize.y = info->ptMaxTrackSize.y = tool_size_ + 2 * border_;
  return 0;
}

// The dragged edge decides which direction is rounded down to whole cells; the other follows from
// the count. Dragging the right edge to a width of 150 with five tools of 32 and border 2 gives 4
// columns and 2 rows, so 138 by 70.
void container_t::snap(unsigned edge, RECT& r, int count, int tool_size, int border) {
  const int step = border + tool_size;
  if (step <= 0) return;  // no cell size to snap to
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT:
    case WMSZ_BOTTOMLEFT:
    case WMSZ_BOTTOMRIGHT: {
      const int columns = fitting_cells(r.right - r.left, border, step, count);
      const int rows = ceil_div(count, columns);
      if (edge == WMSZ_RIGHT || edge == WMSZ_BOTTOMRIGHT)
        r.right = r.left + columns * step + border;
      else
        r.left = r.right - columns * step - border;
      r.bottom = r.top + rows * step + border;
      break;
    }
    case WMSZ_TOP:
    case WMSZ_TOPLEFT:
    case WMSZ_TOPRIGHT:
    case WMSZ_BOTTOM: {
      const int rows = fitting_cells(r.bottom - r.top, border, step, count);
      if (edge == WMSZ_BOTTOM)
        r.bottom = r.top + rows * step + border;
      else
        r.top = r.bottom - rows * step - border;
      r.right = r.left + ceil_div(count, rows) * step + border;
      break;
    }
    default:
      break;
  }
}

LRESULT container_t::on_sizing(unsigned edge, geo::api_rect_t* rect) {
  if (rect) snap(edge, *rect, child_count(), tool_size_, border_);
  return 0;
}

LRESULT container_t::on_parent_notify(unsigned event_and_child_id, long data) {
  // Creation notices climb through the ancestors, so the tools' own children are filtered out
  // here.
  if (LOWORD(event_and_child_id) != WM_CREATE || GetParent(reinterpret_cast<HWND>(data)) != hwnd_) return 0;
  // Back to a single row: three tools of 32 with border 2 need 2 + 3 * 34 = 104 by 36.
  set_client_size(border_ + child_count() * (border_ + tool_size_), tool_size_ + 2 * border_);
  layout();
  SendMessageA(GetParent(hwnd_), registered_messages().parent_notify, reinterpret_cast<WPARAM>(hwnd_), 0);
  return 0;
}

namespace {

window_t* create_container(window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ox::pref::item_map_t attributes;
  attributes.insert(request->attributes.begin(), request->attributes.end());
  // Only the object is made; the style went into the request, from which create_window_from_xml
  // then creates the window.
  return new container_t(attributes.get_int("tool_size", 32), attributes.get_int("border", 2));
}

const factory_registrar_t container_registrar("win::container_t", &create_container);

}  // namespace

}  // namespace win
