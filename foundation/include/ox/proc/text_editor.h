// The user's text editor: which program edits a text file, and with what arguments.
#pragma once

#include <string>
#include <vector>

namespace ox::proc {

// One way to start an editor on one file.
struct editor_command_t {
  std::string program;                 // what is started: a full path, or a name found nowhere
  std::vector<std::string> arguments;  // its argument vector, the program's name first
  // Not empty when the program chooses the application by the file's type: this ".txt" name,
  // which the arguments hold in place of the file, must lead to the file (the caller links it),
  // so that a script opens in a text editor and not in its interpreter.
  std::string text_name;
  std::string description;  // for messages: where the choice came from
};

// The editor the user's environment names for the file, in this order:
// - $VISUAL, else $EDITOR: the value run by /bin/sh as a shell takes it ("code -w",
//   "emacsclient -c -a ''"), the file passed as an argument of its own, never in the shell text;
// - the desktop's handler of text/plain (`xdg-mime query default text/plain`), started from its
//   desktop entry's Exec line (the entry passed over when hidden, when its program is missing or
//   when it needs a terminal and there is no x-terminal-emulator);
// - xdg-open on a ".txt" name of the file.
editor_command_t text_editor_command(const std::string& file);

// The command a desktop entry gives for the file, its field codes expanded (%f %F %u %U the file,
// %i the icon, %c the name, %k the entry, %% a percent sign; the deprecated ones dropped); the file
// is appended when the line names none. False when the entry gives no usable command.
bool desktop_entry_command(const std::string& entry_path, const std::string& file, editor_command_t& command);

// The arguments as one command line that CreateProcessA splits back into them.
std::string command_line_of(const std::vector<std::string>& arguments);

}  // namespace ox::proc
