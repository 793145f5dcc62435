// The control link's client against its bare stubs, over loopback IIOP to control_server_sim:
// - a proxy round trip (repository ping) against the raw stub's ping to the same server (within 2x);
// - changes_read of 256 changes through the change-group proxy against the raw stub (within 2x);
// - 16 threads, each with its own manager and change group, 72,000 controls held in all, polling
//   changes_read: calls per second against one thread (at least 3x on 4 or more cores).
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so that the
// figures alternate and share the machine's load.
#include "bench_smoke.h"
#include "ox/cm/proxy.h"
#include "ox/corba/orb.h"
#include "ox/pm/repository_proxy.h"
#include "sim/sim_process.h"

#include <oxc.hh>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int thread_max = 16;
const int controls_held = bench::sized(72000, 1600);
constexpr int changes = 256;

struct world_t {
  world_t() {
    values = (std::filesystem::temp_directory_path() / ("control_link_bench_" + std::to_string(getpid()))).string();
    {
      std::ofstream out(values);
      out << "user bench h rw\nmanager control_root\n";
      for (int i = 0; i < controls_held; ++i) out << "control c" << i << " 0 rw\n";
    }
    server = std::make_unique<sim::sim_process_t>(std::vector<std::string>{"--values", values, "--max-seconds", "600"});
    ox::corba::orb_t::init("", false, 0);
    ox::corba::orb_t& orb = ox::corba::orb_t::get();
    orb.set_round_trip_timeout(10000);

    raw_repository = orb.object_get<oxc::pm::repository_i>(server->locator("kelda"));
    repository = ox::pm::repository_proxy_create(server->locator("kelda"));

    // The first manager's group holds the first 256 controls, for the change reads.
    root = ox::cm::manager_proxy_create(server->locator("control_root"));
    const int per_thread = controls_held / thread_max;
    for (int t = 0; t < thread_max; ++t) {
      managers.push_back(root->logon("bench", "h"));
      groups.push_back(managers.back()->change_group_create());
      std::vector<std::string> pruids;
      for (int i = t * per_thread; i < (t + 1) * per_thread; ++i) pruids.push_back("c" + std::to_string(i));
      groups.back()->controls_add(pruids);
      std::vector<ox::cm::change_value_t> first;
      groups.back()->changes_read(first);  // the first values
    }
    raw_manager = orb.object_get<oxc::cm::manager_i>(server->locator("control_root"));
    oxc::cm::manager_i_var user = raw_manager->logon("bench", "h");
    raw_group = user->change_group_create();
    raw_user = user._retn();
    proxy_group = managers[0]->change_group_create();
    oxc::cm::pruid_list_t pruids;
    pruids.length(changes);
    std::vector<std::string> names;
    for (int i = 0; i < changes; ++i) {
      pruids[static_cast<CORBA::ULong>(i)] = CORBA::string_dup(("c" + std::to_string(i)).c_str());
      names.push_back("c" + std::to_string(i));
    }
    raw_group->controls_add(pruids);
    proxy_group->controls_add(names);
  }
  ~world_t() { std::filesystem::remove(values); }

  std::string values;
  std::unique_ptr<sim::sim_process_t> server;
  oxc::pm::repository_i_var raw_repository;
  std::unique_ptr<ox::pm::repository_proxy_t> repository;
  std::unique_ptr<ox::cm::manager_if_t> root;
  std::vector<std::unique_ptr<ox::cm::manager_if_t>> managers;
  std::vector<std::unique_ptr<ox::cm::change_group_if_t>> groups;
  oxc::cm::manager_i_var raw_manager, raw_user;
  oxc::cm::change_group_i_var raw_group;
  std::unique_ptr<ox::cm::change_group_if_t> proxy_group;
};

world_t& world() {
  static world_t w;
  return w;
}

void echo_raw(benchmark::State& state) {
  world_t& w = world();
  for (auto _ : state) w.raw_repository->ping();
}

void echo_proxy(benchmark::State& state) {
  world_t& w = world();
  for (auto _ : state) w.repository->ping();
}

void changes_raw(benchmark::State& state) {
  world_t& w = world();
  for (auto _ : state) {
    w.raw_group->invalidate();
    oxc::cm::change_group_value_list_t_var read = w.raw_group->changes_read();
    if (read->length() != changes) state.SkipWithError("not every change read");
  }
}

void changes_proxy(benchmark::State& state) {
  world_t& w = world();
  std::vector<ox::cm::change_value_t> read;
  for (auto _ : state) {
    w.proxy_group->invalidate();
    read.clear();
    w.proxy_group->changes_read(read);
    if (read.size() != changes) state.SkipWithError("not every change read");
  }
}

// Polling as the polling threads do: each thread reads its own group, which has nothing new.
void threads_poll(benchmark::State& state) {
  world_t& w = world();
  ox::cm::change_group_if_t& group = *w.groups[static_cast<std::size_t>(state.thread_index())];
  std::vector<ox::cm::change_value_t> read;
  for (auto _ : state) {
    read.clear();
    group.changes_read(read);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(echo_raw);
BENCHMARK(echo_proxy);
BENCHMARK(changes_raw);
BENCHMARK(changes_proxy);
BENCHMARK(threads_poll)->Threads(1)->Threads(thread_max)->UseRealTime();

}  // namespace

// The server is started here, on the main thread: it ends when the thread that started it ends,
// and the benchmark's own threads end after each run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A set-up that fails (a call past its time-out on a loaded machine) says what failed instead
  // of ending in std::terminate.
  try {
    world();
  } catch (const std::exception& e) {
    std::cerr << "control_link_bench: set-up failed: " << e.what() << std::endl;
    return 1;
  } catch (const CORBA::Exception& e) {
    std::cerr << "control_link_bench: set-up failed: CORBA " << e._name() << std::endl;
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
