// The real program as a child process on an X server, for the end-to-end tests under Xvfb.
#pragma once

#include "plat/testkit.h"
#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "plat/window.h"
#include "plat/wnd_system.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline std::string read_output(const std::string& path) { return plat::testkit::read_file(path); }

// What a command line prints, standard error included.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Waits in real time: a loaded machine starts the program slowly (fonts, the X server). The time is
// the clock's, not a count of tries: a check that itself waits (for a peer's next line) must not
// stretch the deadline by its own time at each try.
template <class F>
inline bool wait_for(F&& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Varnu on the display with the arguments, its standard output in a file; killed if the test
// leaves before it ended.
class program_t {
public:
  // program: the installed Varnu (build/app/main) or the one beside the tests (test personalities).
  // environment: "NAME=value" entries besides the test's own (which stays as it is).
  // group: own for a program the test stops (see plat::testkit::group_t).
  program_t(const std::string& program, const std::string& display, const std::vector<std::string>& arguments,
            const std::string& output, const std::vector<std::string>& environment = {},
            plat::testkit::group_t group = plat::testkit::group_t::shared)
      : output_(output) {
    // This process finds and posts to the windows of the programs it starts: on their display's desktop.
    plat::wnd::set_desktop(display);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> changes{"DISPLAY=" + display, "OX_PRESENTER"};
    changes.insert(changes.end(), environment.begin(), environment.end());
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    plat::testkit::spawn_t how{words, changes, -1, out};
    how.group = group;
    child_ = plat::testkit::child_t(std::move(how));
    ::close(out);
    started_ = child_.pid() > 0;
    pid_ = child_.pid();
  }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }  // which process it was; never signalled
  // Still running (not ended, not reaped).
  bool running() { return child_.running(); }
  // Sends the signal while it still runs; false, and no signal at all, once it ended.
  bool signal(int number) { return child_.signal(number); }
  // The exit status once it ended within the time, else -1.
  int wait(int seconds) {
    if (!wait_for([&] { return !running(); }, seconds)) return -1;
    return plat::testkit::child_t::exit_code(child_.status().value_or(-1));
  }
  std::string output() const { return read_output(output_); }

private:
  std::string output_;
  plat::testkit::child_t child_;  // killed and reaped when the test leaves before it ended
  pid_t pid_ = -1;
  bool started_ = false;
};

// Whether every frame of the program titled so (instances on a shared project show the same title)
// takes its messages: a WM_NULL sent to it, the hang probe, is answered. A program answers from its
// message loop, which runs once its start-up functions have all run, or from a box it shows; a
// frame shown, or titled, answers nothing before.
inline bool started_up(const std::string& title) {
  std::vector<HWND> frames;
  for (HWND w = FindWindowExA(nullptr, nullptr, "oxw::app_frame", title.c_str()); w;
       w = FindWindowExA(nullptr, w, "oxw::app_frame", title.c_str()))
    frames.push_back(w);
  for (const HWND frame : frames)
    if (!SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr)) return false;
  return !frames.empty();
}

// What the project that a start of the program names (or the untitled one it makes) lacks to be
// ready, empty once it is. At its start the program shows its frame, then makes the project current
// (the frame takes the project's name: "Varnu [<name>]"), reads the project's design in its working
// folder or, for an untitled project, writes one there, and runs the rest of its start-up functions;
// only then does its message loop run. Ready is all of that: the frame so titled, `design` (the
// design read or written, as the caller knows it) and the start-up over (started_up). A frame shown,
// or titled, is not: the title is set before the design is read or written.
inline std::string project_unready(const std::string& title, const std::function<bool()>& design) {
  if (!FindWindowA("oxw::app_frame", title.c_str())) return "no frame titled " + title;
  if (!design()) return title + ": the project's design is not read or written yet";
  if (!started_up(title)) return title + ": the program takes no messages yet (its start-up is not over)";
  return {};
}

// Waits until the project of the program's start is ready (project_unready); empty once it is, else
// what it lacked when the time ran out or the program ended.
inline std::string wait_project_ready(program_t& varnu, const std::string& title, const std::function<bool()>& design,
                                      int seconds = 120) {
  std::string missing = "not looked at";
  wait_for([&] { return (missing = project_unready(title, design)).empty() || !varnu.running(); }, seconds);
  if (!missing.empty() && !varnu.running()) missing += "; the program ended";
  return missing;
}

// The design that the program read from the project's archive: it says who wrote it once it has.
inline std::function<bool()> design_read(const program_t& varnu) {
  return [&varnu] { return varnu.output().find("Project file was written by") != std::string::npos; };
}

// The untitled project's design, written into its working folder: a save writes it under another
// name and renames it into place, so it is there whole or not at all.
inline std::function<bool()> design_written(const std::string& folder) {
  return [folder] { return std::filesystem::exists(folder + "/data.qdm"); };
}

}  // namespace e2e
