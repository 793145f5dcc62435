// The compiler program over the generated designs of chained_design.h (1,000 and 10,000 gains in
// units of 60), check only and in full with the tool-chain stand-in, each run in a fresh folder:
//   - bm_compile_check and bm_compile_full: the two sizes in every round, in alternating order
//     (bench_rounds.h), so that each round gives one ratio of the two under the same load.
//     Counters "ms_per_device_1000" and "..._10000" (medians, wall-clock of the program; "_cpu":
//     its processor time, user and system), "per_device_10000_vs_1000" (median over rounds of the
//     per-device ratio, with "_min", "_max" and "_cpu"; the aim is at most 1.5), "peak_mb_1000" and
//     "..._10000" (the program's peak resident memory) with "peak_kb_per_device_...", and "load".
//     The full compile also reports "tools_share" (the part of the compile's time that the
//     program's "ADI tools took" lines give to the tool chain) and the per-device ratio of the time
//     apart from the tool chain, "per_device_10000_vs_1000_without_tools".
// A run that does not end with exit code 0 fails the benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "chained_design.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int per_unit = 60;

std::string property(const char* name, const char* type, const char* value) {
  return std::string("<property ruid='") + name + "' type='" + type + "' value='" + value + "' label=''/>";
}

// The generated design with this build's environment and the settings a compile reads.
std::string design_text(int devices) {
  std::string text = bench::chained_design_xml(devices, per_unit);
  const std::string tools = OX_DSP_TOOLS_DIR;
  const std::string environment = "<environment><path_base value='" + tools + "/'/><path_product value='" + tools +
                                  "/product/'/><path_devices value='" + tools +
                                  "/algorithms/'/><path_project value='./'/><project_name value='bench'/>"
                                  "<path_targets value='targets/'/></environment>";
  text.replace(text.find("<vorn_system_design>"), 0, environment);
  const std::string settings = "<properties>" + property("sample_rate", "frequency", "48000") +
                               property("vector_size", "int", "8") + property("frame_rate", "int", "30") +
                               property("security_level", "int", "1") + property("dsp_instrument", "boolean", "0") +
                               property("dsp_keep_files", "boolean", "0") + "</properties>";
  text.replace(text.find("<properties/>"), 13, settings);
  return text;
}

struct run_t {
  bench::sample_t time;        // wall-clock, and processor time of the program and its children
  double tools_seconds = 0;
  double peak_bytes = 0;
  bool ok = false;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs the program on the design in a fresh folder, standard output and error to files there;
// the tool chain's part from its timing lines.
run_t compile(const fs::path& folder, const std::string& design, const std::string& flags) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "design.xml") << design;
  run_t run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args{OX_VORN_COMPILER, "design.xml", "report.xml", "fatal.xml", flags};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, OX_VORN_COMPILER, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.time.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peak_bytes = double(usage.ru_maxrss) * 1024;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(folder / "out.txt");
  std::stringstream out;
  out << in.rdbuf();
  const std::string text = out.str();
  static const std::regex tools("ADI tools took ([0-9.e+-]+) (seconds|milliseconds)");
  for (std::sregex_iterator i(text.begin(), text.end(), tools), end; i != end; ++i)
    run.tools_seconds += std::stod((*i)[1].str()) * ((*i)[2].str() == "seconds" ? 1.0 : 0.001);
  return run;
}

void bm_compile(benchmark::State& state, const std::string& flags) {
  const fs::path root = fs::temp_directory_path() / ("compile_bench_" + std::to_string(::getpid()));
  // The sides keep their names; the smoke run compiles smaller designs under them.
  const std::string small = design_text(bench::sized(1000, 60)), large = design_text(bench::sized(10000, 120));
  bench::rounds_t rounds;
  bool ok = true;
  double tools = 0, total = 0;
  auto side = [&](int devices, const std::string& design) {
    return [&, devices](bench::rounds_t& r) {
      const std::string name = std::to_string(devices);
      const run_t run = compile(root / name, design, flags);
      r.record(name, run.time);
      r.record(name + "_without_tools", {run.time.wall - run.tools_seconds, run.time.cpu});
      r.note(name + "_peak", run.peak_bytes);
      ok = ok && run.ok;
      tools += run.tools_seconds;
      total += run.time.wall;
    };
  };
  bench::alternate(state, rounds, "10000", {side(1000, small), side(10000, large)});
  fs::remove_all(root);
  if (!ok) {
    state.SkipWithError("a compile did not end with exit code 0");
    return;
  }
  for (const int devices : {1000, 10000}) {
    const std::string name = std::to_string(devices);
    state.counters["ms_per_device_" + name] = rounds.median_ms(name) / devices;
    state.counters["ms_per_device_" + name + "_cpu"] = rounds.median_ms(name, true) / devices;
    state.counters["peak_mb_" + name] = rounds.median_note(name + "_peak") / 1e6;
    state.counters["peak_kb_per_device_" + name] = rounds.median_note(name + "_peak") / 1e3 / devices;
  }
  rounds.report_ratio(state, "per_device_10000_vs_1000", "10000", "1000", 0.1);
  if (flags.empty()) {
    state.counters["tools_share"] = total > 0 ? tools / total : 0;
    rounds.report_ratio(state, "per_device_10000_vs_1000_without_tools", "10000_without_tools", "1000_without_tools",
                        0.1);
    state.counters.erase("per_device_10000_vs_1000_without_tools_cpu");  // the tools' processor time is in it
  }
}

void bm_compile_check(benchmark::State& state) { bm_compile(state, "C"); }
void bm_compile_full(benchmark::State& state) { bm_compile(state, ""); }

}  // namespace

// The child programs' time is wall-clock: manual timing.
BENCHMARK(bm_compile_check)->Iterations(bench::iterations(5))->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(bm_compile_full)->Iterations(bench::iterations(3))->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
