// The user's text editor: the environment's values run as a shell takes them, the desktop's
// text/plain handler from its entry, and xdg-open on a ".txt" name as the last resort.
#include "ox/proc/process.h"
#include "ox/proc/text_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ox::proc::editor_command_t;

// Gives each test a private root with its own program and data folders and points PATH and the XDG
// variables there, so that a lookup finds only what the test has put in place. The destructor puts
// the environment back and deletes the root.
class text_editor_test : public ::testing::Test {
protected:
  text_editor_test() {
    std::string pattern = (fs::temp_directory_path() / "ox_editor_XXXXXX").string();
    root = ::mkdtemp(pattern.data()) ? pattern : "";
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/data/applications");
    // Has to run before the variables are changed below. An empty optional marks a variable that
    // was not set, so it can be removed again later and not left as an empty string. The value is
    // copied, because a pointer from getenv may not survive a setenv.
    for (const char* name : {"VISUAL", "EDITOR", "PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* value = std::getenv(name);
      saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::unsetenv("VISUAL");
    ::unsetenv("EDITOR");
    ::setenv("PATH", (root + "/bin").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
    // The editor stand-in: writes each argument it got on a line of its own.
    script("recorder", "for a; do printf '%s\\n' \"$a\"; done > '" + root + "/args'");
  }
  ~text_editor_test() override {
    for (const auto& [name, value] : saved) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    fs::remove_all(root);
  }

  // The interpreter is given by its full path, since PATH holds only the test's bin folder. The
  // stream is a temporary, so the file is closed before it is made executable and run; a file
  // still open for writing could not be started.
  void script(const std::string& name, const std::string& body) {
    const std::string path = root + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // Rewrites the same editor.desktop on each call, so only the latest entry exists. The fixed
  // Name=Ed is what %c expands to.
  std::string entry(const std::string& body) {
    const std::string path = root + "/data/applications/editor.desktop";
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Ed\n" << body << "\n";
    return path;
  }
  // Runs the command; the arguments the recorder received.
  std::vector<std::string> run(const editor_command_t& command) {
    // Removes the previous result, so a command that never reaches the recorder cannot pass on old
    // arguments.
    fs::remove(root + "/args");
    EXPECT_EQ(ox::proc::create_process(command.program, ox::proc::command_line_of(command.arguments)), 0)
        << ox::proc::command_line_of(command.arguments);
    std::ifstream in(root + "/args");
    std::vector<std::string> lines;
    // One line is one argument, and an empty argument shows up as an empty line. An argument with
    // a line break in it would be read as two.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string root;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(text_editor_test, visual_then_editor_are_split_as_a_shell_splits_them) {
  // A name with a space, quotes and a command substitution. If a shell ever evaluated it, touch
  // would create the file "ran", which is checked for at the end.
  const std::string file = root + "/a file $(touch " + root + "/ran) 'x'.py";
  const std::string recorder = root + "/bin/recorder";
  // A null pointer unsets the variable. A VISUAL that is empty or only blanks is passed over in
  // favour of EDITOR, and '' in the value stays as an empty argument.
  struct row_t {
    const char *visual, *editor;
    std::vector<std::string> received;
  } rows[] = {
      {"recorder -w", nullptr, {"-w", file}},
      {nullptr, "recorder -c -a ''", {"-c", "-a", "", file}},
      {"  ", "recorder --title 'two words'", {"--title", "two words", file}},
      {"", "recorder", {file}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.visual ? row.visual : "-") + " / " + (row.editor ? row.editor : "-"));
    row.visual ? ::setenv("VISUAL", row.visual, 1) : ::unsetenv("VISUAL");
    row.editor ? ::setenv("EDITOR", row.editor, 1) : ::unsetenv("EDITOR");
    const editor_command_t command = ox::proc::text_editor_command(file);
    // Empty when the editor gets the file under its own name; the xdg-open fallback is the case
    // that fills it.
    EXPECT_EQ(command.text_name, "");
    EXPECT_EQ(run(command), row.received);
  }
  // The file name never became shell text.
  EXPECT_FALSE(fs::exists(root + "/ran"));
}

TEST_F(text_editor_test, without_variables_the_desktops_text_handler_runs_from_its_entry) {
  // Answers only this exact query, so a different question to xdg-mime would find no handler.
  script("xdg-mime", "[ \"$*\" = 'query default text/plain' ] && echo editor.desktop");
  entry("Exec=recorder --new-window %U\nMimeType=text/plain;");
  const std::string file = root + "/script.py";
  const editor_command_t command = ox::proc::text_editor_command(file);
  EXPECT_EQ(command.program, root + "/bin/recorder");
  EXPECT_EQ(command.text_name, "");
  // %U yields the plain path here, not a file: address.
  EXPECT_EQ(run(command), (std::vector<std::string>{"--new-window", file}));

  // An entry that cannot run (its program is gone) leaves xdg-open, on a ".txt" name: by the
  // script's own type it would open in its interpreter.
  entry("Exec=gone %f");
  script("xdg-open", "exit 0");
  const editor_command_t fallback = ox::proc::text_editor_command(file);
  EXPECT_EQ(fallback.program, root + "/bin/xdg-open");
  EXPECT_EQ(fallback.text_name, file + ".txt");
  EXPECT_EQ(fallback.arguments, (std::vector<std::string>{"xdg-open", file + ".txt"}));

  // No handler at all, and no xdg-open: the name is kept for the start to fail on.
  fs::remove(root + "/bin/xdg-mime");
  fs::remove(root + "/bin/xdg-open");
  // The bare name, without a folder, shows that the program was not found on PATH.
  EXPECT_EQ(ox::proc::text_editor_command(file).program, "xdg-open");
}

TEST_F(text_editor_test, desktop_entry_exec_lines) {
  const std::string file = "/t/my file.py";
  const std::string recorder = root + "/bin/recorder";
  struct row_t {
    std::string body;
    std::optional<std::vector<std::string>> arguments;  // after the program; none: refused
  } rows[] = {
      {"Exec=recorder %f", std::vector<std::string>{file}},
      {"Exec=recorder --file=%f --literal=%%s", std::vector<std::string>{"--file=" + file, "--literal=%s"}},
      {"Icon=ed\nExec=recorder %i %c %k", std::vector<std::string>{"--icon", "ed", "Ed", root + "/data/applications/editor.desktop", file}},
      {"Exec=recorder %i %d %D %n %N %v %m -x", std::vector<std::string>{"-x", file}},
      {"Exec=\"recorder\" \"a \\\\\"q\\\\\" \\\\$HOME\"\\s%F", std::vector<std::string>{"a \"q\" $HOME", file}},
      {"Exec=" + recorder + " %u", std::vector<std::string>{file}},
      {"Exec=recorder %z", std::nullopt},
      {"Exec=recorder \"open", std::nullopt},
      {"Exec=", std::nullopt},
      {"Exec=missing %f", std::nullopt},
      {"Exec=recorder %f\nHidden=true", std::nullopt},
      {"Exec=recorder %f\nTryExec=missing", std::nullopt},
      {"Exec=recorder %f\nTerminal=true", std::nullopt},  // no x-terminal-emulator on PATH
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.body);
    editor_command_t command;
    const bool usable = ox::proc::desktop_entry_command(entry(row.body), file, command);
    // Fatal on a mismatch, because the lines below read row.arguments and may do so only when it
    // holds a value.
    ASSERT_EQ(usable, row.arguments.has_value());
    if (!usable) continue;
    EXPECT_EQ(command.program, recorder);
    // The table lists what follows the program, so argument zero is taken over from the result and
    // is not itself checked here.
    std::vector<std::string> expected{command.arguments.front()};
    expected.insert(expected.end(), row.arguments->begin(), row.arguments->end());
    EXPECT_EQ(command.arguments, expected);
  }

  // A terminal program runs in the desktop's terminal.
  script("x-terminal-emulator", "exit 0");
  editor_command_t command;
  // The table above refused this same entry. The terminal script must therefore be added only
  // after the loop.
  ASSERT_TRUE(ox::proc::desktop_entry_command(entry("Exec=recorder %f\nTerminal=true"), file, command));
  EXPECT_EQ(command.program, root + "/bin/x-terminal-emulator");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"x-terminal-emulator", "-e", "recorder", file}));
  // Keys outside the "Desktop Entry" group do not count.
  const std::string path = root + "/data/applications/editor.desktop";
  // Written directly, because entry() would put the "Desktop Entry" header in front.
  std::ofstream(path) << "[Desktop Action new]\nExec=recorder %f\n";
  EXPECT_FALSE(ox::proc::desktop_entry_command(path, file, command));
}

}  // namespace
