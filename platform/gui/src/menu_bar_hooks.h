// The seam between the window system and menu bars: the window system draws the non-client area
// and routes clicks and menu keys, the menu module draws and tracks the bar itself.
#pragma once

#include "plat/types.h"

typedef struct _cairo cairo_t;

namespace plat::menu {

// The height of `menu` as a bar `width` pixels wide: one row of SM_CYMENU pixels, and one more for
// each time its entries wrap because the next does not fit beside those before it. Called with the
// window system's lock held, as paint_bar is.
int bar_height(HMENU menu, int width);
// Draws `menu` as a bar into `bar` (backing-store coordinates). Called with the window system's
// lock held: it must not call into the window system.
void paint_bar(HWND hwnd, HMENU menu, cairo_t* cr, RECT bar);
// Runs the bar's modal tracking: from a click at a screen point (key 0), from the menu key
// (VK_F10 or VK_MENU), or from Alt with a mnemonic character.
void track_bar(HWND hwnd, POINT screen, int key, char mnemonic);

}  // namespace plat::menu
