// X key symbols to virtual-key codes and to the text they type. Letters and digits are their
// upper-case ASCII codes; punctuation maps to the US layout's OEM keys, shifted or not, as typed
// text expects.
#include "plat/x11_presenter.h"

#include "x11_internal.h"

#include <X11/XKBlib.h>

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>
#include <xkbcommon/xkbcommon.h>

namespace plat::x11 {

// Tries the contiguous ranges first, then the table, then the shifted digits; 0 means no virtual
// key. pump() then sends what the key types as VK_PACKET, and held_of_keymap skips the key. Left
// and right Shift, Control and Alt each share one code.
int virtual_key(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>(keysym - XK_a) + 'A';
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym - XK_A) + 'A';
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym - XK_0) + '0';
  if (keysym >= XK_F1 && keysym <= XK_F12) return static_cast<int>(keysym - XK_F1) + VK_F1;
  // The numeric keypad has its own codes, 0x60 to 0x69, so XK_KP_5 gives 0x65 and not '5'.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>(keysym - XK_KP_0) + 0x60;
  struct entry_t {
    unsigned long keysym;
    int vk;
  };
  static const entry_t table[] = {
      {XK_BackSpace, VK_BACK},      {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
      {XK_Return, VK_RETURN},       {XK_KP_Enter, VK_RETURN},   {XK_Escape, VK_ESCAPE},
      {XK_space, VK_SPACE},         {XK_Delete, VK_DELETE},     {XK_Insert, VK_INSERT},
      {XK_Home, VK_HOME},           {XK_End, VK_END},           {XK_Prior, VK_PRIOR},
      {XK_Next, VK_NEXT},           {XK_Left, VK_LEFT},         {XK_Right, VK_RIGHT},
      {XK_Up, VK_UP},               {XK_Down, VK_DOWN},         {XK_Shift_L, VK_SHIFT},
      {XK_Shift_R, VK_SHIFT},       {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
      {XK_Alt_L, VK_MENU},          {XK_Alt_R, VK_MENU},        {XK_Caps_Lock, VK_CAPITAL},
      {XK_Pause, VK_PAUSE},         {XK_semicolon, VK_OEM_1},   {XK_colon, VK_OEM_1},
      {XK_equal, VK_OEM_PLUS},      {XK_plus, VK_OEM_PLUS},     {XK_comma, VK_OEM_COMMA},
      {XK_less, VK_OEM_COMMA},      {XK_minus, VK_OEM_MINUS},   {XK_underscore, VK_OEM_MINUS},
      {XK_period, VK_OEM_PERIOD},   {XK_greater, VK_OEM_PERIOD}, {XK_slash, VK_OEM_2},
      {XK_question, VK_OEM_2},      {XK_grave, VK_OEM_3},       {XK_asciitilde, VK_OEM_3},
      {XK_bracketleft, VK_OEM_4},   {XK_braceleft, VK_OEM_4},   {XK_backslash, VK_OEM_5},
      {XK_bar, VK_OEM_5},           {XK_bracketright, VK_OEM_6}, {XK_braceright, VK_OEM_6},
      {XK_apostrophe, VK_OEM_7},    {XK_quotedbl, VK_OEM_7},
  };
  for (const auto& e : table)
    if (e.keysym == keysym) return e.vk;
  // Shifted digits arrive as their symbols; the key is the digit's.
  static const char shifted_digits[] = ")!@#$%^&*(";
  // A symbol's index in the string is its digit: '%' is at index 5 and gives '5'. Latin-1 key
  // symbols equal their character codes, so they compare directly; stopping at 10 leaves out the
  // closing NUL.
  for (int i = 0; i < 10; ++i)
    if (keysym == static_cast<unsigned char>(shifted_digits[i])) return '0' + i;
  return 0;
}

std::string keysym_text(unsigned long keysym) {
  char buffer[16] = {};
  const int n = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), buffer, sizeof buffer);
  // 'a' gives 2; a symbol without a character gives 0 and a buffer too small gives -1, and both
  // become the empty string.
  return n > 1 ? std::string(buffer) : std::string();  // n counts the terminating NUL
}

wnd::held_keys_t held_of_state(unsigned state) {
  wnd::held_keys_t held;
  held.set(VK_SHIFT, (state & ShiftMask) != 0);
  held.set(VK_CONTROL, (state & ControlMask) != 0);
  // Alt is taken to be on Mod1, the usual modifier mapping.
  held.set(VK_MENU, (state & Mod1Mask) != 0);
  held.set(VK_LBUTTON, (state & Button1Mask) != 0);
  // X numbers the buttons left, middle, right, so the middle one is 2, as in pump().
  held.set(VK_MBUTTON, (state & Button2Mask) != 0);
  held.set(VK_RBUTTON, (state & Button3Mask) != 0);
  return held;
}

// Down keys are gathered by virtual key before any is reported, since several keycodes can share
// one: with left Shift down and right Shift up, setting each in turn would let the later one clear
// VK_SHIFT.
wnd::held_keys_t held_of_keymap(Display* display, const char* vector) {
  std::bitset<256> down;
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  // The map has one bit for each keycode, 32 bytes in all: keycode 50 is bit 2 of byte 6. Group 0,
  // level 0 names the key by its unshifted symbol, whatever modifiers are held.
  for (int code = low; code <= high && code < 256; ++code)
    if (vector[code / 8] & (1 << (code % 8)))
      if (const int vk = virtual_key(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0)))
        down.set(static_cast<std::size_t>(vk));
  wnd::held_keys_t held;
  // The keyboard's keys; the mouse buttons are not in a key map, and a packet is no key.
  for (int vk = VK_BACK; vk < 256; ++vk)
    if (vk != VK_PACKET) held.set(vk, down[static_cast<std::size_t>(vk)]);
  return held;
}

}  // namespace plat::x11
