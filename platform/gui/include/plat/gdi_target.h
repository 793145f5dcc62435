// The seam between the window system and drawing: the window system owns each top-level window's
// backing store and hands GDI a target on it; GDI turns a target into a device context.
#pragma once

#include "plat/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace plat::gdi {

struct target_t {
  cairo_surface_t* surface = nullptr;  // the top-level window's backing store (CAIRO_FORMAT_RGB24)
  POINT origin{0, 0};                  // the window's client (or window) origin inside the surface
  RECT clip{0, 0, 0, 0};               // drawing is clipped to this rectangle, in surface pixels
  HWND hwnd = nullptr;                 // the window drawn into (null for the screen)
};

// Implemented by the drawing code: a device context drawing onto the target, and its release.
HDC create_target_dc(const target_t& target);
// Whether anything was drawn through the device context (a context taken only to measure, or as
// the reference of a memory context, draws nothing on the screen).
bool target_dc_drew(HDC dc);
void release_target_dc(HDC dc);

}  // namespace plat::gdi
