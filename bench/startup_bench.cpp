// Varnu starting on the sample project under a private X server, watched by another X client:
// - first_frame_ms: from the start to the first moment the main frame shows its caption and menu
//   bar on the server (the frame drawn when it is shown, before the project opens);
//   first_frame_cpu_ms: the processor time the program had used by then (all its threads), which
//   a loaded machine stretches less than the wall time;
// - open_ms: from the start to the project's "written by" line, the end of the start-up functions
//   (the reference: the first frame should come well before it);
// - page_ms, page_cpu_ms: until the frame shows the project's pages, both panes' grids drawn across
//   it; x_bytes_to_page: what the program had written to its X connection by then (it reaches
//   the server through a display of the test kit's that counts it);
// - rss_mb, pss_mb, threads: the program's memory and threads once it has opened the project and
//   settled (/proc/<pid>/smaps_rollup, /proc/<pid>/status).
// With OX_STARTUP_REFERENCE naming another build's Varnu (an earlier commit's, built with its
// plug-ins and configuration beside it), each round starts both on the same sample, in an order
// that alternates (bench_rounds.h): the reference's figures come as "ref_*", and the per-round
// ratios of the page time and the first frame as page_vs_reference and first_frame_vs_reference.
// The iteration time is first_frame_ms. Each start is afresh in a folder of its own (preferences,
// runtime folder, project copy), and the program is closed with WM_CLOSE.
// Two cases: "shared_memory", a server with MIT-SHM, which the program finds local and puts its
// windows through; "plain", a server without it, where every area goes in image requests as to
// a display over the network.
#include "bench_rounds.h"
#include "bench_smoke.h"

#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "plat/testkit_port.h"
#include "plat/window.h"
#include "plat/wnd_system.h"
#include "plat/x11_meter.h"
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// Whether the frame shows the project's pages: rows across its upper and its lower pane show a grid
// (more than one colour, hardly any of the frame's face colour, which fills it before the project
// opens and where a pane is not painted yet).
bool page_drawn(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.width < 64 || a.height < 64) return false;
  for (const double at : {0.3, 0.7}) {
    XImage* image = XGetImage(d, w, 0, static_cast<int>(a.height * at), static_cast<unsigned>(a.width), 1, AllPlanes,
                              ZPixmap);
    if (!image) return false;
    int face = 0, samples = 0;
    bool varied = false;
    unsigned long first = 0;
    for (int x = a.width / 20; x < a.width - a.width / 20; ++x, ++samples) {
      const unsigned long p = XGetPixel(image, x, 0) & 0xFFFFFF;
      if (!samples) first = p;
      varied = varied || p != first;
      face += p == 0xD4D0C8;
    }
    XDestroyImage(image);
    if (!varied || face * 10 > samples) return false;
  }
  return true;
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
  double mapped_ms = -1, first_frame_ms = -1, first_frame_cpu_ms = -1, open_ms = -1, page_ms = -1, page_cpu_ms = -1;
  double x_bytes_to_page = 0;
  double rss_mb = 0, pss_mb = 0, threads = 0;
  std::string error;
};

// One start of the program in a fresh folder, watched on the display until it has opened the
// project, painted its pages and settled; then closed.
// runtime: the user's runtime folder, shared with this process (which closes the program through
// it).
run_t start_once(const std::string& program, const std::string& display, const fs::path& runtime, int start) {
  run_t out;
  const fs::path folder = runtime.parent_path() / ("start" + std::to_string(start));
  fs::remove_all(folder);
  for (const char* sub : {"config", "data", "tmp"}) fs::create_directories(folder / sub);
  fs::copy_file(OX_SAMPLE_PROJECT, folder / "sample.vpa");
  const std::string output = (folder / "output.txt").string();
  // The program's connection goes through it; this process watches the server directly.
  plat::testkit::x11_meter_t meter(display);
  if (meter.name().empty()) {
    out.error = "no counting display";
    return out;
  }

  // Over this process's environment; the program picks its own presenter.
  const std::vector<std::string> variables{"DISPLAY=" + meter.name(),
                                           "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                           "XDG_DATA_HOME=" + (folder / "data").string(),
                                           "XDG_RUNTIME_DIR=" + runtime.string(),
                                           "TMPDIR=" + (folder / "tmp").string(),
                                           "OX_KELDA_PORT=" + plat::testkit::free_port(),
                                           "OX_PRESENTER"};
  const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Display* observer = XOpenDisplay(display.c_str());
  plat::wnd::set_desktop(meter.name());  // where the program's frame is found, to close it
  const auto t0 = clock_type::now();
  // Killed and reaped if it is still there when the round ends.
  plat::testkit::child_t varnu;
  if (observer && out_fd >= 0 && null_fd >= 0)
    varnu = plat::testkit::child_t(
        plat::testkit::spawn_t{{program, (folder / "sample.vpa").string()}, variables, -1, out_fd, null_fd});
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
  while (ms_since(t0) < 60000 && (out.first_frame_ms < 0 || out.open_ms < 0 || out.page_ms < 0)) {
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
    if (frame && out.first_frame_ms >= 0 && out.page_ms < 0 && page_drawn(observer, frame)) {
      out.page_ms = ms_since(t0);
      out.x_bytes_to_page = static_cast<double>(meter.written());
      out.page_cpu_ms = cpu_ms(pid);
    }
    if (out.open_ms < 0 &&
        plat::testkit::read_file(output).find("Project file was written by") != std::string::npos)
      out.open_ms = ms_since(t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended && out.error.empty() && out.first_frame_ms < 0) out.error = "the frame was never drawn";
  if (!ended && out.error.empty() && out.open_ms < 0) out.error = "the project did not open";
  if (!ended && out.error.empty() && out.page_ms < 0) out.error = "the pages were never drawn";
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

// The figures of a start noted beside the two it is timed by (first frame, page).
constexpr std::pair<const char*, double run_t::*> noted[] = {
    {"mapped_ms", &run_t::mapped_ms},
    {"first_frame_cpu_ms", &run_t::first_frame_cpu_ms},
    {"open_ms", &run_t::open_ms},
    {"page_cpu_ms", &run_t::page_cpu_ms},
    {"x_bytes_to_page", &run_t::x_bytes_to_page},
    {"rss_mb", &run_t::rss_mb},
    {"pss_mb", &run_t::pss_mb},
    {"threads", &run_t::threads}};

// The figures of one side's starts (its names begin with `side`): medians over the rounds.
void report_side(benchmark::State& state, const bench::rounds_t& rounds, const std::string& side) {
  for (const auto& [name, member] : noted) state.counters[side + name] = rounds.median_note(side + name);
  state.counters[side + "first_frame_ms"] = rounds.median_ms(side + "first_frame");
  state.counters[side + "page_ms"] = rounds.median_ms(side + "page");
}

void BM_start_sample(benchmark::State& state, bool shared_memory) {
  const std::vector<std::string> options =
      shared_memory ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"};
  plat::testkit::xvfb_t server(60, "Xvfb", "1280x1024x24", options);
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
  const char* reference = std::getenv("OX_STARTUP_REFERENCE");
  const bool with_reference = reference && *reference;
  if (with_reference && !fs::exists(reference)) {
    state.SkipWithError((std::string("no reference program ") + reference).c_str());
    return;
  }
  bench::rounds_t rounds;
  int starts = 0;
  std::string error;
  // One side: a start of the program, its figures noted under the side's name.
  const auto side = [&](const std::string& program, const std::string& name) {
    return [&, program, name](bench::rounds_t& r) {
      if (!error.empty()) return;
      const run_t run = start_once(program, server.name(), runtime, starts++);
      if (!run.error.empty()) {
        error = (name.empty() ? "" : "the reference: ") + run.error;
        return;
      }
      // Wall-clock time, with the program's processor time beside it.
      r.record(name + "first_frame", {run.first_frame_ms / 1000, run.first_frame_cpu_ms / 1000});
      r.record(name + "page", {run.page_ms / 1000, run.page_cpu_ms / 1000});
      for (const auto& [note, member] : noted) r.note(name + note, run.*member);
    };
  };
  std::vector<std::function<void(bench::rounds_t&)>> sides{side(VARNU_PROGRAM, "")};
  if (with_reference) sides.push_back(side(reference, "ref_"));
  bench::alternate(state, rounds, "first_frame", sides);
  fs::remove_all(base);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  report_side(state, rounds, "");
  if (!with_reference) return;
  report_side(state, rounds, "ref_");
  rounds.report_ratio(state, "page_vs_reference", "page", "ref_page");
  rounds.report_ratio(state, "first_frame_vs_reference", "first_frame", "ref_first_frame");
}
BENCHMARK_CAPTURE(BM_start_sample, shared_memory, true)
    ->UseManualTime()
    ->Iterations(bench::iterations(5))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_start_sample, plain, false)
    ->UseManualTime()
    ->Iterations(bench::iterations(5))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
