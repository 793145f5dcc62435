// The compiler program over the generated designs of chained_design.h (1,000 and 10,000 gains in
// units of 60), check only and in full with the tool-chain stand-in, each run in a fresh folder:
//   - bm_compile_check and bm_compile_full: the two sizes alternating in rounds (bench_rounds.h).
//     Counters "ms_per_device_1000" and "..._10000" (medians, wall-clock of the program),
//     "per_device_10000_vs_1000" (median over rounds of the per-device ratio; the aim is at most
//     1.5) and "load". The full compile also reports "tools_share": the part of the compile's time
//     that the program's "ADI tools took" lines give to the tool chain.
// A run that does not end with exit code 0 fails the benchmark.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "bench_rounds.h"
#include "chained_design.h"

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
  double tools_seconds = 0;
  bool ok = false;
};

// Runs the program on the design in a fresh folder; the tool chain's part from its timing lines.
run_t compile(const fs::path& folder, const std::string& design, const std::string& flags) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "design.xml") << design;
  const std::string command = "cd '" + folder.string() + "' && '" + std::string(OX_VORN_COMPILER) +
                              "' design.xml report.xml fatal.xml '" + flags + "' > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  run_t run;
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
  const std::string small = design_text(1000), large = design_text(10000);
  bench::rounds_t rounds;
  bool ok = true;
  double tools = 0, total = 0;
  auto side = [&](int devices, const std::string& design) {
    return [&, devices](bench::rounds_t& r) {
      run_t run;
      const bench::sample_t s =
          r.time(std::to_string(devices), [&] { run = compile(root / std::to_string(devices), design, flags); });
      ok = ok && run.ok;
      tools += run.tools_seconds;
      total += s.wall;
    };
  };
  bench::alternate(state, rounds, "10000", {side(1000, small), side(10000, large)});
  fs::remove_all(root);
  if (!ok) {
    state.SkipWithError("a compile did not end with exit code 0");
    return;
  }
  state.counters["ms_per_device_1000"] = rounds.median_ms("1000") / 1000;
  state.counters["ms_per_device_10000"] = rounds.median_ms("10000") / 10000;
  state.counters["per_device_10000_vs_1000"] = rounds.median_ratio("10000", "1000", false, 0.1);
  if (flags.empty()) state.counters["tools_share"] = total > 0 ? tools / total : 0;
}

void bm_compile_check(benchmark::State& state) { bm_compile(state, "C"); }
void bm_compile_full(benchmark::State& state) { bm_compile(state, ""); }

}  // namespace

// The child programs' time is wall-clock: manual timing.
BENCHMARK(bm_compile_check)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(bm_compile_full)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
