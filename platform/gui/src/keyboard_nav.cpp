#include "plat/keyboard_nav.h"

// Stands in until accelerator tables are linked in; their translation replaces this.
__attribute__((weak)) int TranslateAcceleratorA(HWND, HACCEL, LPMSG) { return 0; }

// Stands in until the dialog manager provides dialog navigation; its definition replaces this.
__attribute__((weak)) BOOL IsDialogMessageA(HWND, LPMSG) { return FALSE; }
