// Bringing a nested viewer's frame to the front when it gets the focus: a viewer inside a
// floating container over another viewer raises that container above its siblings and marks it
// as the active one, so the caption the user works in is the highlighted one.
#include "doc/viewer.h"
#include "plat/window.h"

namespace doc {

viewer_t* get_outermost_viewer(viewer_t* viewer) {
  viewer_t* outermost = viewer;
  for (HWND h = viewer ? viewer->hwnd() : nullptr; h && IsWindow(h); h = GetParent(h))
    if (auto* v = dynamic_cast<viewer_t*>(win::find_window_by_handle(h))) outermost = v;
  return outermost;
}

void set_sibling_nc_active(HWND window) {
  if (!window) return;
  for (HWND h = GetWindow(window, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
    SendMessageA(h, WM_NCACTIVATE, h == window ? TRUE : FALSE, 0);
}

void bring_viewer_to_front(viewer_t* viewer) {
  if (!viewer || get_outermost_viewer(viewer) == viewer) return;
  HWND frame = viewer->hwnd();
  while (frame && !(static_cast<DWORD>(GetWindowLongA(frame, GWL_STYLE)) & WS_SYSMENU)) frame = GetParent(frame);
  if (!frame) return;
  set_sibling_nc_active(frame);
  BringWindowToTop(frame);
  const std::vector<HWND> children = viewer->child_container_windows();
  if (children.empty()) return;
  HDWP defer = BeginDeferWindowPos(static_cast<int>(children.size()));
  HWND after = HWND_TOP;
  for (HWND child : children) {
    if (defer) defer = DeferWindowPos(defer, child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = child;
  }
  if (defer) EndDeferWindowPos(defer);
}

}  // namespace doc
