// Keyboard translation that a message loop offers a window before dispatching: accelerator tables
// and dialog navigation.
#pragma once

#include "plat/window.h"

// Sends WM_COMMAND for the first entry of the table matching a key message: non-zero when one did.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);
// Dialog navigation belongs to the dialog manager; windows without one never consume the message.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
