// Command windows: windows that carry out commands of the command manager. The window that runs a
// command need not be the one that got the key or the menu message: it is the window itself, else
// the nearest one on the focus chain that knows the command, else the one enabled and visible
// window that knows it. GUI thread only.
#pragma once

#include "win/window.h"

namespace win {

// Mixed into a window class that carries out commands. Every handler is in one process-wide set
// from its construction to its destruction.
class command_handler_t {
public:
  command_handler_t();
  virtual ~command_handler_t();                                    // slot 0
  virtual bool has_command(int id);                                // 1: false here
  // Sets the menu entry's state before the menu shows; here: unchecked and grayed.
  virtual void update_command(int id, HMENU menu, int position);   // 2
  virtual void execute_command(int id);                            // 3: nothing here

  command_handler_t(const command_handler_t&) = delete;
  command_handler_t& operator=(const command_handler_t&) = delete;
};

// The handler to run the id: first (when it knows the id), the focus chain up through the
// parents, then the single enabled and visible window of the set that knows it; else null.
command_handler_t* find_command_handler(int id, command_handler_t* first);
// Runs the id on its handler; false for id 0 or when no handler is found.
bool run_command(int id, command_handler_t* first);
// Lets the handlers set the state of every entry with an id from 1000; entries no handler knows
// are unchecked and grayed unless keep_unhandled. Always true.
bool update_menu_items(HMENU menu, command_handler_t* first, bool keep_unhandled);
// A key that the accelerator table knows runs its command (true, also when no handler ran it).
bool handle_accelerator_key(command_handler_t* handler, unsigned virtual_key, long key_data);
// WM_COMMAND from a menu (code 0) or an accelerator (code 1) whose id the command manager holds;
// control notifications and unknown ids are not commands.
bool handle_menu_command(command_handler_t* handler, WPARAM wparam, LPARAM lparam);
// WM_INITMENUPOPUP: the window menu (high word of lParam set) keeps entries no handler knows.
bool update_menu_popup(command_handler_t* handler, HMENU menu, LPARAM lparam);

// A window class T that routes its keys, menu commands and menu pop-ups to command handlers,
// itself first. The concrete class overrides the handler operations.
template <class T>
class command_window_t : public T, public command_handler_t {
public:
  using T::T;

  LRESULT on_keydown(unsigned key, long key_data) override {
    if (handle_accelerator_key(this, key, key_data)) return 0;
    return T::on_keydown(key, key_data);
  }
  LRESULT on_command(unsigned id_and_code, HWND control) override {
    if (handle_menu_command(this, id_and_code, reinterpret_cast<LPARAM>(control))) return 0;
    return T::on_command(id_and_code, control);
  }
  LRESULT on_init_menu_popup(HMENU menu, long position_and_system) override {
    update_menu_popup(this, menu, static_cast<LPARAM>(position_and_system));
    return 0;
  }
};

}  // namespace win
