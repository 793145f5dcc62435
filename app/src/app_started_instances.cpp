// Instances this program started, watched until they end. One that ends by a fault or with an
// error code may have shown nothing (a crash while it opened its file takes its window with it):
// this program, still in front of the user, says so.
#include "app/commands.h"

#include "app/settings.h"

#include "ox/args_map.h"
#include "plat/dialog.h"
#include "plat/handle_table.h"
#include "plat/kernel.h"
#include "plat/process.h"
#include "plat/window.h"

#include <string.h>

#include <utility>
#include <vector>

namespace app {

namespace {

struct started_t {
  HANDLE process;
  std::string what;  // the file it was started for, empty for none
};

std::vector<started_t>& started() {
  static std::vector<started_t> list;
  return list;
}

UINT_PTR look_timer = 0;
constexpr UINT look_interval_ms = 500;

// What an instance is started for: the file its command line names, however it names it.
std::string file_of(const std::string& arguments) {
  const ox::args_map_t args(arguments);
  for (const char* name : {"/open", "/open_temp", "/template", "/connect", "/deploy", "anon_0"})
    if (std::string value = args.value(name); !value.empty()) return value;
  return {};
}

// The file name on one line, as the box shows it: a line break or any other control character
// (C0, DEL, C1) and the line and paragraph separators are written as escapes, so that a name can
// neither break the box's text into lines of its own nor hide what it holds.
std::string one_line(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0u;
    const auto after = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0u;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 .. U+009F
      out += "\\u00";
      out += hex[next >> 4];
      out += hex[next & 15];
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (after == 0xA8 || after == 0xA9)) {  // U+2028, U+2029
      out += after == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void stop_looking() {
  if (look_timer) KillTimer(nullptr, look_timer);
  look_timer = 0;
}

// "Segmentation fault, signal 11" for a process a signal ended (the layer gives 128 + the signal),
// else "exit code <n>".
std::string instance_ending(DWORD exit_code) {
  if (exit_code > 128 && exit_code < 128 + 65) {
    const int signal = static_cast<int>(exit_code - 128);
    const char* description = ::sigdescr_np(signal);
    return std::string(description ? description : "signal") + ", signal " + std::to_string(signal);
  }
  return "exit code " + std::to_string(exit_code);
}

void look_at_started(HWND, UINT, UINT_PTR, DWORD) {
  std::vector<std::pair<std::string, DWORD>> ended;
  std::vector<started_t>& list = started();
  for (auto it = list.begin(); it != list.end();) {
    DWORD code = STILL_ACTIVE;
    if (GetExitCodeProcess(it->process, &code) && code == STILL_ACTIVE) {
      ++it;
      continue;
    }
    CloseHandle(it->process);
    if (code != 0) ended.emplace_back(it->what, code);
    it = list.erase(it);
  }
  if (list.empty()) stop_looking();
  // Told after the list is settled: a tick during a box finds nothing twice.
  for (const auto& [what, code] : ended) {
    const std::string started_for = what.empty() ? std::string("for a new project") : "to open " + one_line(what);
    const std::string text =
        "The Varnu started " + started_for + " ended unexpectedly (" + instance_ending(code) + ").";
    MessageBoxA(main_frame_window, text.c_str(), "Instance Ended", MB_OK | MB_ICONERROR);
  }
}

}  // namespace

void watch_started_instance(HANDLE process, const std::string& arguments) {
  if (!process) return;
  started().push_back({process, file_of(arguments)});
  if (!look_timer) look_timer = SetTimer(nullptr, 0, look_interval_ms, &look_at_started);
}

std::size_t started_instances_watched() { return started().size(); }

void forget_started_instances() {
  stop_looking();
  for (const started_t& s : started()) CloseHandle(s.process);
  started().clear();
}

}  // namespace app
