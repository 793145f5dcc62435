// The control link's two hot paths with 10,000 controls all changing on control_server_sim over
// loopback: changes delivered through gui_queue by a polling thread, the queue drained as the
// program's timer drains it, against a bare changes_read loop on the same server; and one timer
// tick writing 10,000 received values into a document of the shipped schema, the controls'
// requests brought into step with them, against a plain odb3 operation setting the members the
// received values go into (not the requests: the reference stays the work of a plain delivery).
// Also the loop paced as the thread is, the rates a thread reaches at poll rates 10 and 100, the
// longest of a run of ticks, and making and closing documents of 10,000 and 40,000 controls.
#include "bench_rounds.h"
#include "bench_smoke.h"

#include "doc/schema.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/context.h"
#include "odb3/factory.h"
#include "odb3/instance.h"
#include "ox/cm/proxy.h"
#include "ox/corba/orb.h"
#include "ox/pm/repository_proxy.h"
#include "oxcman/binding.h"
#include "oxcman/control_queue.h"
#include "oxcman/credentials.h"
#include "oxcman/link.h"
#include "oxcman/plugin_state.h"
#include "oxcman/polling_thread.h"
#include "plat/win32.h"
#include "plugin/registry.h"
#include "sim/sim_process.h"

#include <sim.hh>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <time.h>

namespace {

const int control_count = bench::sized(10000, 200);
const char* const manager_key = "bench/main/1/1/control_man_v3";

std::string pruid(int i) { return oxcman::make_pruid(1, "c" + std::to_string(i)); }

// One server for the program, every control changing at every read.
struct server_t {
  server_t() {
    ox::corba::orb_t::init("", false, 0);
    ox::corba::orb_t::get().set_round_trip_timeout(20000);
    values = (std::filesystem::temp_directory_path() / ("oxc_poll_bench_" + std::to_string(getpid()))).string();
    std::ofstream out(values);
    out << "user u h rw\nmanager " << manager_key << "\n";
    for (int i = 0; i < control_count; ++i) out << "control " << pruid(i) << " 0.5 rw text" << i << "\n";
    out.close();
    process = std::make_unique<sim::sim_process_t>(std::vector<std::string>{"--values", values, "--max-seconds", "600"});
    setenv("OX_KELDA_PORT", std::to_string(process->port()).c_str(), 1);
    control = ox::corba::orb_t::get().object_get<oxsim::control_i>(process->locator("sim_control"));
    control->churn(true);
  }
  ~server_t() { std::filesystem::remove(values); }
  std::uint32_t reads() { return control->calls("changes_read"); }

  std::string values;
  std::unique_ptr<sim::sim_process_t> process;
  oxsim::control_i_var control;
};

server_t& server() {
  static server_t s;
  return s;
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Changes per second, and this process's processor time per change.
struct rate_t {
  double per_s = 0;
  double cpu_per_change = 0;
};

rate_t rate_of(double changes, double seconds, double cpu) {
  return {changes / seconds, changes > 0 ? cpu / changes : 0};
}

// A bare loop: one group holding every control, read over and over. Paced (pace_ms >= 0), it
// waits after each read as the polling thread's idle cycle does: the poll period plus the
// smoothed latency of the reads.
rate_t bare_rate(double seconds, std::int32_t pace_ms) {
  auto repository = ox::pm::repository_proxy_create(server().process->locator("kelda"));
  std::string reference;
  repository->value_get(manager_key, reference);
  auto manager = ox::cm::manager_proxy_create(reference)->logon("u", "h");
  auto group = manager->change_group_create();
  std::vector<std::string> batch;
  for (int i = 0; i < control_count; ++i) {
    batch.push_back(pruid(i));
    if (batch.size() == 256 || i + 1 == control_count) {
      group->controls_add(batch);
      batch.clear();
    }
  }
  std::vector<ox::cm::change_value_t> changes;
  std::size_t n = 0;
  std::uint32_t smoothed = 0;
  const double cpu = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    changes.clear();
    const DWORD before = GetTickCount();
    group->changes_read(changes);
    n += changes.size();
    if (pace_ms < 0) continue;
    smoothed = fun::oxcman_if_thread_t::next_smoothed_latency(smoothed, GetTickCount() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms + smoothed));
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rate_of(double(n), elapsed, process_cpu_seconds() - cpu);
}

// The GUI thread's side of gui_queue: at every tick of the program's timer, which runs at the poll
// period, the queue is drained as the timer tick drains it (the writing into the document left
// out: bm_timer_tick times that). Counts the values delivered and its own processor time.
class drain_t {
public:
  explicit drain_t(std::int32_t period_ms) : thread_([this, period_ms] { run(period_ms); }) {}
  ~drain_t() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t delivered() const { return delivered_.load(); }
  double cpu_seconds() const { return cpu_.load(); }

private:
  void run(std::int32_t period_ms) {
    using lock_t = ox::pproc::named_critical_section_t::lock_t;
    const double start = bench::thread_cpu_seconds();
    std::vector<oxcman::control_info_t*> batch;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
      std::uint64_t n = 0;
      while (oxcman::gui_queue().pop_all(batch)) {
        for (oxcman::control_info_t* record : batch) {
          lock_t lock(oxcman::control_lock(*record));
          if (record->delivery_state != 2) continue;
          record->age_watch();
          record->delivery_state = 1;
          ++n;
        }
      }
      delivered_ += n;
      cpu_ = bench::thread_cpu_seconds() - start;
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<double> cpu_{0};
  std::thread thread_;
};

// Changes delivered through gui_queue by a polling thread at the given period, counted as the
// drain takes them; the processor time is the process's less the drain's, so the thread's (and
// its ORB's) per change delivered.
rate_t thread_rate(std::int32_t period_ms, double seconds) {
  oxcman::control_info_manager_t& table = oxcman::control_info_manager();
  table.reset(control_count);
  fun::oxcman_if_thread_t thread("main", manager_key, period_ms);
  for (int i = 0; i < control_count; ++i) {
    oxcman::control_info_t* record = table.create(pruid(i));
    record->thread = &thread;
    record->linked = true;  // stays watched with no painting
    thread.add_target_control(pruid(i));
  }
  oxcman::credential_store().set_credentials("u", "h");
  rate_t rate;
  {
    drain_t drain(period_ms);
    const std::uint32_t reads_before = server().reads();
    thread.start();
    // Past the first adds, each batch of which is followed by a read, and two reads more.
    const std::uint32_t first_reads = control_count / fun::oxcman_if_thread_t::batch_size + 2;
    while (server().reads() - reads_before < first_reads) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint64_t before = drain.delivered();
    const double drain_before = drain.cpu_seconds();
    const double cpu = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::uint64_t after = drain.delivered();
    const double used = process_cpu_seconds() - cpu - (drain.cpu_seconds() - drain_before);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rate = rate_of(double(after - before), elapsed, used);
    thread.stop();
  }
  oxcman::gui_queue().flush();
  table.clear();
  return rate;
}

// The headline: the polling thread at 1 ms against the bare changes_read loop, alternated round
// by round: processor time per change delivered to gui_queue over processor time per change read
// (`thread_over_bare_cpu_per_change`), and the rates (`bare_over_thread`). The thread waits the
// poll period plus the smoothed latency after each read, the bare loop not at all, so the rate
// ratio holds those waits too. Beside it, once: the loop paced as the thread is (the waits alike
// on both sides), and the rates at poll rates 100 and 10.
void bm_changes_to_gui_queue(benchmark::State& state) {
  server();
  std::vector<double> by_rate, by_cpu, thread_cpu, bare_cpu;
  std::size_t round = 0;
  for (auto _ : state) {
    rate_t thread, bare;
    if (round++ % 2 == 0) {
      thread = thread_rate(1, 1.5);
      bare = bare_rate(1.5, -1);
    } else {
      bare = bare_rate(1.5, -1);
      thread = thread_rate(1, 1.5);
    }
    by_rate.push_back(bare.per_s / thread.per_s);
    by_cpu.push_back(thread.cpu_per_change / bare.cpu_per_change);
    thread_cpu.push_back(thread.cpu_per_change);
    bare_cpu.push_back(bare.cpu_per_change);
  }
  state.counters["thread_over_bare_cpu_per_change"] = bench::median(by_cpu);
  state.counters["thread_over_bare_cpu_per_change_min"] = *std::min_element(by_cpu.begin(), by_cpu.end());
  state.counters["thread_over_bare_cpu_per_change_max"] = *std::max_element(by_cpu.begin(), by_cpu.end());
  state.counters["thread_cpu_us_per_change"] = bench::median(thread_cpu) * 1e6;
  state.counters["bare_cpu_us_per_change"] = bench::median(bare_cpu) * 1e6;
  state.counters["bare_over_thread"] = bench::median(by_rate);
  state.counters["bare_over_thread_min"] = *std::min_element(by_rate.begin(), by_rate.end());
  state.counters["bare_over_thread_max"] = *std::max_element(by_rate.begin(), by_rate.end());
  const double load = bench::load_average();
  const rate_t paced = bare_rate(2.0, 1);
  const rate_t ours = thread_rate(1, 2.0);
  state.counters["paced_over_thread"] = paced.per_s / ours.per_s;
  state.counters["thread_over_paced_cpu_per_change"] = ours.cpu_per_change / paced.cpu_per_change;
  state.counters["polled_per_s_rate_100"] = thread_rate(10, 2.0).per_s;
  state.counters["polled_per_s_rate_10"] = thread_rate(100, 2.0).per_s;
  state.counters["load"] = (load + bench::load_average()) / 2;
}

// References of the shipped schema that name this library run the copy linked into this program
// (loading the plug-in file would bring a second one); every other reference runs as in the
// program.
void run_reference(odb3::context_t* context, const std::string& reference, odb3::instance_t* instance) {
  std::string file, name;
  if (fun::manager_t::parse_reference(reference, file, name) == fun::kind_plugin && file == "oxcman_if.dll") {
    if (kiv::event_func_t function = plugin::cpp_func_registry_t::get().event_func_get(name)) {
      fun::event_t event;
      event.context = context;
      event.instance = instance;
      function(&event);
    }
    return;
  }
  kiv::execute_function_hook(context, reference, instance);
}

// A document of the program's classes and the shipped schema over them, handed to the link
// through the program's own document objects, with the link up.
struct document_t {
  document_t() {
    doc::create_document_classes(&db);
    const std::string schema = std::string(OX_SHIPPED_CONFIG) + "/schema/";
    if (!odb3::factory_t(&db).create(schema + "document.xml", {schema})) std::abort();
    db.set_execute_function(&run_reference);
    oxcman::plugin_state().link_up = true;
  }
  ~document_t() {
    oxcman::plugin_state().link_up = false;
    oxcman::control_info_manager().clear();
  }
  // A page of faders addressing controls 0 .. count - 1, each bound by the schema's creation
  // handler as it is inserted.
  void fill(int count) {
    oxcman::control_info_manager().reset(count);
    for (int i = 0; i < count; ++i) oxcman::control_info_manager().create(pruid(i));
    db.begin_operation("controls");
    page = db.create_instance("page");
    page->set("parent", odb3::value_t(db.root));
    page->insert();
    for (int i = 0; i < count; ++i) {
      odb3::instance_t* fader = db.create_instance("ctl_fader");
      fader->set("parent", odb3::value_t(page));
      fader->set("ruid", odb3::value_t("c" + std::to_string(i)));
      fader->set("device_id", odb3::value_t(1));
      fader->insert();
      instances.push_back(fader);
    }
    db.commit_operation();
    if (instances.back()->get_int("plugin_data") != count) std::abort();  // bound by the handler
  }
  // The link going down, then the document closing.
  void close() {
    fun::event_t event;
    event.context = &db;
    oxcman::unbind_control_instances(*event.get_context());
    db.begin_operation("close");
    db.remove_all();
    db.commit_operation();
    db.flush_undo();
    instances.clear();
  }
  void receive(int round) {
    for (std::int32_t i = 1; i <= std::int32_t(instances.size()); ++i) {
      oxcman::control_info_t* record = oxcman::control_info_manager().get(i);
      record->received_text = "value " + std::to_string(round);
      record->received_position = float(round);
      record->delivery_state = 2;
      oxcman::gui_queue().push(record);
    }
  }

  odb3::context_t db;
  odb3::instance_t* page = nullptr;
  std::vector<odb3::instance_t*> instances;
};

void bm_timer_tick(benchmark::State& state) {
  document_t document;
  document.fill(control_count);
  bench::rounds_t rounds;
  int round = 0;
  double longest = 0;
  auto ours = [&](bench::rounds_t& r) {
    document.receive(++round);
    fun::event_t event;
    event.context = &document.db;
    event.page = document.page;
    const bench::sample_t s = r.time("tick", [&] { oxcman::on_timer(&event); });
    longest = std::max(longest, s.wall);
  };
  auto reference = [&](bench::rounds_t& r) {
    ++round;
    odb3::context_t& c = document.db;
    const std::string text = "value " + std::to_string(round);
    r.time("odb3", [&] {
      c.begin_operation("timer");
      for (odb3::instance_t* instance : document.instances) {
        instance->set("ctl_str", odb3::value_t(text));
        instance->set("ctl_pos", odb3::value_t(double(round)));
        instance->set("redraw", odb3::value_t(1));
      }
      c.commit_operation();
    });
  };
  bench::alternate(state, rounds, "tick", {ours, reference});
  rounds.report_ratio(state, "tick_vs_odb3", "tick", "odb3");
  rounds.report_ms(state, "tick");
  state.counters["longest_tick_ms"] = longest * 1000;
}

// Making and binding a page of controls, unbinding them and closing the document: 40,000 against
// 10,000 in the same round, per control.
void bm_document_build(benchmark::State& state) {
  bench::rounds_t rounds;
  auto side = [](int count) {
    return [count](bench::rounds_t& r) {
      document_t document;
      r.time(std::to_string(count), [&] {
        document.fill(bench::sized(count, count / 100));
        document.close();
      });
    };
  };
  bench::alternate(state, rounds, "40000", {side(10000), side(40000)});
  rounds.report_ratio(state, "per_control_40000_vs_10000", "40000", "10000", 0.25);
  rounds.report_ms(state, "10000");
  rounds.report_ms(state, "40000");
}

BENCHMARK(bm_changes_to_gui_queue)->Iterations(bench::iterations(5))->Unit(benchmark::kMillisecond);
BENCHMARK(bm_timer_tick)->Iterations(bench::iterations(7))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bm_document_build)->Iterations(bench::iterations(5))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
