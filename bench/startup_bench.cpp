// Varnu starting on the sample project under a private X server, watched by another X client:
// - first_frame_ms: from the start to the first moment the main frame shows its caption and menu
//   bar on the server (the frame drawn when it is shown, before the project opens);
//   first_frame_cpu_ms: the processor time the program had used by then (all its threads), which
//   a loaded machine stretches less than the wall time;
// - open_ms: from the start to the project's "written by" line, the end of the start-up functions
//   (the reference: the first frame should come well before it);
// - rss_mb, pss_mb, threads: the program's memory and threads once it has opened the project and
//   settled (/proc/<pid>/smaps_rollup, /proc/<pid>/status).
// The iteration time is first_frame_ms. Each iteration starts the program afresh in a folder of
// its own (preferences, runtime folder, project copy) and closes it with WM_CLOSE.
#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "plat/testkit_port.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// A viewable top-level X window titled "Varnu..." (a child of the root, or of a manager's frame).
Window find_frame(Display* d, Window parent, int depth = 0) {
  Window root = 0, above = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, parent, &root, &above, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    bool named = false;
    if (XFetchName(d, children[i], &name) && name) {
      named = std::string(name).rfind("Varnu", 0) == 0;
      XFree(name);
    }
    XWindowAttributes a{};
    if (named && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
    else if (!named && depth < 2) found = find_frame(d, children[i], depth + 1);
  }
  if (children) XFree(children);
  return found;
}

// Whether the frame shows its caption (either caption colour) and its menu bar (the menu colour).
bool frame_drawn(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.width < 64 || a.height < 64) return false;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), 48, AllPlanes, ZPixmap);
  if (!image) return false;
  bool caption = false, menu = false;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < a.width; x += 3) {
      const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
      caption = caption || p == 0x0A246A || p == 0x808080;
      menu = menu || p == 0xD4D0C8;
    }
  XDestroyImage(image);
  return caption && menu;
}

std::optional<long> proc_kb(pid_t pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return std::nullopt;
}

// Processor time of all the process's threads so far.
double cpu_ms(pid_t pid) {
  std::error_code ec;
  double ns = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return ns / 1e6;
}

struct run_t {
  double mapped_ms = -1, first_frame_ms = -1, first_frame_cpu_ms = -1, open_ms = -1;
  double rss_mb = 0, pss_mb = 0, threads = 0;
  std::string error;
};

// One start of the program in a fresh folder, watched on the display until it has opened the
// project and settled; then closed.
// runtime: the user's runtime folder, shared with this process (which closes the program through
// it).
run_t start_once(const std::string& display, const fs::path& runtime, int round) {
  run_t out;
  const fs::path folder = runtime.parent_path() / ("round" + std::to_string(round));
  fs::remove_all(folder);
  for (const char* sub : {"config", "data", "tmp"}) fs::create_directories(folder / sub);
  fs::copy_file(OX_SAMPLE_PROJECT, folder / "sample.vpa");
  const std::string output = (folder / "output.txt").string();

  // Over this process's environment; the program picks its own presenter.
  const std::vector<std::string> variables{"DISPLAY=" + display,
                                           "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                           "XDG_DATA_HOME=" + (folder / "data").string(),
                                           "XDG_RUNTIME_DIR=" + runtime.string(),
                                           "TMPDIR=" + (folder / "tmp").string(),
                                           "OX_KELDA_PORT=" + plat::testkit::free_port(),
                                           "OX_PRESENTER"};
  const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Display* observer = XOpenDisplay(display.c_str());
  const auto t0 = clock_type::now();
  // Killed and reaped if it is still there when the round ends.
  plat::testkit::child_t varnu;
  if (observer && out_fd >= 0 && null_fd >= 0)
    varnu = plat::testkit::child_t(
        plat::testkit::spawn_t{{VARNU_PROGRAM, (folder / "sample.vpa").string()}, variables, -1, out_fd, null_fd});
  for (int fd : {out_fd, null_fd})
    if (fd >= 0) ::close(fd);
  const pid_t pid = varnu.pid();
  if (pid <= 0) {
    out.error = observer ? "Varnu did not start" : "no display";
    if (observer) XCloseDisplay(observer);
    return out;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // its windows come and go

  Window frame = 0;
  bool ended = false;
  while (ms_since(t0) < 60000 && (out.first_frame_ms < 0 || out.open_ms < 0)) {
    if (!varnu.running()) {
      ended = true;
      out.error = "Varnu ended during start-up";
      break;
    }
    if (!frame && (frame = find_frame(observer, DefaultRootWindow(observer)))) out.mapped_ms = ms_since(t0);
    if (frame && out.first_frame_ms < 0 && frame_drawn(observer, frame)) {
      out.first_frame_ms = ms_since(t0);
      out.first_frame_cpu_ms = cpu_ms(pid);
    }
    if (out.open_ms < 0 &&
        plat::testkit::read_file(output).find("Project file was written by") != std::string::npos)
      out.open_ms = ms_since(t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended && out.error.empty() && out.first_frame_ms < 0) out.error = "the frame was never drawn";
  if (!ended && out.error.empty() && out.open_ms < 0) out.error = "the project did not open";
  if (!ended) {
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settled: the first paint and idle actions done
    out.rss_mb = static_cast<double>(proc_kb(pid, "smaps_rollup", "Rss:").value_or(0)) / 1024.0;
    out.pss_mb = static_cast<double>(proc_kb(pid, "smaps_rollup", "Pss:").value_or(0)) / 1024.0;
    out.threads = static_cast<double>(proc_kb(pid, "status", "Threads:").value_or(0));
    // Closed as a user closes it.
    if (HWND main = FindWindowA("oxw::app_frame", nullptr)) PostMessageA(main, WM_CLOSE, 0, 0);
    varnu.wait_for(std::chrono::seconds(30));
  }
  varnu.stop();
  XCloseDisplay(observer);
  fs::remove_all(folder);
  return out;
}

void BM_start_sample(benchmark::State& state) {
  plat::testkit::xvfb_t server;
  if (server.name().empty()) {
    state.SkipWithError(server.why().c_str());
    return;
  }
  // The runtime folder this process shares with the program's, set before the window system
  // first looks for it.
  const fs::path base = fs::temp_directory_path() / ("startup_bench_" + std::to_string(getpid()));
  const fs::path runtime = base / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  double mapped = 0, first_frame = 0, first_frame_cpu = 0, open = 0, rss = 0, pss = 0, threads = 0;
  int runs = 0;
  for (auto _ : state) {
    const run_t r = start_once(server.name(), runtime, runs);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    state.SetIterationTime(r.first_frame_ms / 1000.0);
    mapped += r.mapped_ms;
    first_frame += r.first_frame_ms;
    first_frame_cpu += r.first_frame_cpu_ms;
    open += r.open_ms;
    rss += r.rss_mb;
    pss += r.pss_mb;
    threads += r.threads;
    ++runs;
  }
  fs::remove_all(base);
  if (!runs) return;
  auto average = [&](double sum) { return benchmark::Counter(sum / runs); };
  state.counters["mapped_ms"] = average(mapped);
  state.counters["first_frame_ms"] = average(first_frame);
  state.counters["first_frame_cpu_ms"] = average(first_frame_cpu);
  state.counters["open_ms"] = average(open);
  state.counters["rss_mb"] = average(rss);
  state.counters["pss_mb"] = average(pss);
  state.counters["threads"] = average(threads);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
BENCHMARK(BM_start_sample)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
