// Umbrella header of the platform layer's GUI part, as system code includes it.
#pragma once

#include "plat/win32.h"
#include "plat/window.h"
#include "plat/wnd_system.h"
#include "plat/keyboard_nav.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "plat/dialog.h"
#include "plat/controls.h"
#include "plat/menu.h"
#include "plat/cursor.h"
#include "plat/commctrl.h"
#include "plat/prsht.h"
#include "plat/commdlg.h"
