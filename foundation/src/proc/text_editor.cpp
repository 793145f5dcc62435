/*
 * Works out which command opens a text file in the user's editor, without starting it. It tries
 * $VISUAL, then $EDITOR, then the desktop entry registered for text/plain, and falls back to
 * xdg-open. A desktop entry passes through several stages: xdg-mime gives its id, the data folders
 * give its file, and its Exec line is split into words and its field codes expanded. Each stage
 * reports failure by an empty result or false, which moves the choice on to the next candidate.
 */
#include "ox/proc/text_editor.h"

#include "ox/proc/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace ox::proc {

namespace {

bool blank(const std::string& text) { return text.find_first_not_of(" \t\n") == std::string::npos; }

// An unset variable and an empty one look the same to callers.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The executable file a name gives: itself when it has a '/', else the first on PATH; empty when
// there is none.
std::string executable(const std::string& name) {
  const auto runnable = [](const std::string& path) {
    struct stat info {};
    // Directories usually have the execute bit too, so the regular file test is needed; stat
    // follows links, so a link to a program counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return {};
  // A name with a slash is tested as it stands, relative to the current folder, and never looked
  // up on PATH.
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  std::istringstream folders(variable("PATH"));
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && runnable(folder + "/" + name)) return folder + "/" + name;
  return {};
}

struct capture_t : create_process_callback_t {
  std::string text;
  void on_output(const char* characters, std::size_t length) override {
    // The limit is tested before appending, so the text can pass 4096 by one chunk but then stops
    // growing, while the child's output is still drained.
    if (text.size() < 4096) text.append(characters, length);
  }
};

// The desktop file id of the text/plain handler, or empty.
std::string text_handler_id() {
  const std::string xdg_mime = executable("xdg-mime");
  if (xdg_mime.empty()) return {};
  capture_t output;
  if (create_process(xdg_mime, command_line_of({"xdg-mime", "query", "default", "text/plain"}), &output) != 0)
    return {};
  // Keeps the first line only; without a newline find gives npos and the whole text is taken.
  std::string id = output.text.substr(0, output.text.find('\n'));
  while (!id.empty() && (id.back() == ' ' || id.back() == '\r')) id.pop_back();
  // An id names a file of an applications folder, nothing above it.
  const std::string suffix = ".desktop";
  // The size test also refuses an id that is nothing but the suffix.
  if (id.size() <= suffix.size() || id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0 ||
      id.find('/') != std::string::npos || id[0] == '.')
    return {};
  return id;
}

// The entry's file in the first data folder that has it ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
std::string desktop_entry_path(const std::string& id) {
  std::string home = variable("XDG_DATA_HOME");
  if (home.empty()) home = variable("HOME") + "/.local/share";
  std::string others = variable("XDG_DATA_DIRS");
  if (others.empty()) others = "/usr/local/share:/usr/share";
  // The user's folder comes first, so an entry there hides a system one with the same id. With no
  // XDG variables set, the search runs through ~/.local/share, /usr/local/share and /usr/share.
  std::istringstream folders(home + ":" + others);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string path = folder + "/applications/" + id;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return {};
}

// The keys of the entry's "Desktop Entry" group, their values unescaped (\s \n \t \r \\).
std::map<std::string, std::string> desktop_entry_keys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  bool in_group = false;
  std::size_t read = 0;
  // Reading stops once the lines add up to 1 MiB (1 << 20 bytes), which bounds the work on an
  // unexpectedly large file; the line that reaches the limit is not used.
  for (std::string line; std::getline(in, line) && (read += line.size()) < (1u << 20);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as those for extra actions, can have an Exec of their own, which must
      // not be mixed with the main one.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_group || equals == std::string::npos) continue;
    // The key is kept whole, so a translated Name[de] is stored beside Name and does not replace
    // it.
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    std::string value;
    for (std::size_t i = start; i < line.size(); ++i) {
      // A backslash that ends the line has nothing to escape and is kept.
      if (line[i] != '\\' || i + 1 == line.size()) {
        value += line[i];
        continue;
      }
      switch (line[++i]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        // For example \" stays as two characters, so split_exec still sees an escaped quote.
        default: value += '\\', value += line[i];  // kept for the Exec quoting below
      }
    }
    keys.emplace(key, value);  // the first of a repeated key counts
  }
  return keys;
}

// Splits an Exec value into arguments: blanks separate them, double quotes group them, and inside
// quotes a backslash escapes the next character. False for an unterminated quote.
bool split_exec(const std::string& exec, std::vector<std::string>& words) {
  std::string word;
  // in_word is kept apart from the word's content, so a quoted empty string "" still gives an
  // argument. For example ed "a b" %f splits into ed, a b and %f.
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < exec.size()) word += exec[++i];
      else word += c;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '"') quoted = true;
      else word += c;
    }
  }
  if (quoted) return false;
  if (in_word) words.push_back(word);
  return true;
}

}  // namespace

std::string command_line_of(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += quote_argument(argument);
  return line;
}

// Returns false when the entry cannot be used, so the caller can try something else;
// command.program may have been emptied by then. On success program is the full path, while the
// first argument keeps the name as written.
bool desktop_entry_command(const std::string& entry_path, const std::string& file, editor_command_t& command) {
  const auto keys = desktop_entry_keys(entry_path);
  const auto value = [&](const char* key) {
    const auto found = keys.find(key);
    return found == keys.end() ? std::string() : found->second;
  };
  if (value("Hidden") == "true") return false;
  // TryExec names a program whose absence marks the application as not installed.
  if (!value("TryExec").empty() && executable(value("TryExec")).empty()) return false;
  std::vector<std::string> words;
  if (!split_exec(value("Exec"), words) || words.empty()) return false;

  std::vector<std::string> arguments;
  bool named_file = false;
  for (const std::string& word : words) {
    // %i is the one code that yields two arguments, so it is handled only as a whole word; inside
    // a longer word it is refused below as malformed.
    if (word == "%i") {
      if (!value("Icon").empty()) arguments.insert(arguments.end(), {"--icon", value("Icon")});
      continue;
    }
    std::string expanded;
    // With the file /tmp/a, the word --file=%f becomes --file=/tmp/a, while a lone %d disappears
    // instead of leaving an empty argument.
    bool dropped_only = true;  // the word held nothing but codes that expand to nothing
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%') {
        expanded += word[i];
        dropped_only = false;
        continue;
      }
      // A '%' at the end of a word has no code after it, so the line is malformed.
      if (++i == word.size()) return false;
      switch (word[i]) {
        case '%': expanded += '%'; dropped_only = false; break;
        case 'f': case 'F': case 'u': case 'U':
          expanded += file;
          named_file = true;
          dropped_only = false;
          break;
        case 'c': expanded += value("Name"); dropped_only = false; break;
        case 'k': expanded += entry_path; dropped_only = false; break;
        case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': break;
        default: return false;  // not a field code: the line is malformed
      }
    }
    if (!dropped_only) arguments.push_back(expanded);
  }
  if (arguments.empty()) return false;
  // An Exec line without a file code would open the editor empty, so the file is added at the end.
  if (!named_file) arguments.push_back(file);
  if (value("Terminal") == "true") {
    const std::string terminal = executable("x-terminal-emulator");
    if (terminal.empty()) return false;
    // Added at the front after expansion, so ed /tmp/a becomes x-terminal-emulator -e ed /tmp/a,
    // and the program looked up next is the terminal.
    arguments.insert(arguments.begin(), {"x-terminal-emulator", "-e"});
  }
  command.program = executable(arguments.front());
  if (command.program.empty()) return false;
  command.arguments = arguments;
  command.text_name.clear();
  command.description = entry_path;
  return true;
}

// The first variable that is not blank wins outright, with no check that its program exists; a bad
// value shows only when the command is run.
editor_command_t text_editor_command(const std::string& file) {
  editor_command_t command;
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const std::string value = variable(name);
    if (blank(value)) continue;
    // As version-control tools run an editor: the value is shell text, the file "$1".
    command.program = "/bin/sh";
    // With VISUAL set to ed -s the shell runs ed -s "$@". The value is passed again as $0, and the
    // file as $1, so spaces in the file name do not split it.
    command.arguments = {"sh", "-c", value + " \"$@\"", value, file};
    command.description = std::string("$") + name + " (" + value + ")";
    return command;
  }
  if (const std::string id = text_handler_id(); !id.empty())
    if (const std::string entry = desktop_entry_path(id); !entry.empty())
      if (desktop_entry_command(entry, file, command)) return command;
  command.program = executable("xdg-open");
  // The bare name keeps the command complete when xdg-open is not on PATH, so the failure appears
  // on starting it.
  if (command.program.empty()) command.program = "xdg-open";
  // The command opens this name, not file itself, so a file of this name has to exist when it
  // runs. The .txt ending leads xdg-open to a text handler.
  command.text_name = file + ".txt";
  command.arguments = {"xdg-open", command.text_name};
  command.description = "xdg-open";
  return command;
}

}  // namespace ox::proc
