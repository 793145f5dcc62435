// The control link's two hot paths with 10,000 controls all changing on control_server_sim over
// loopback: changes reaching gui_queue through a polling thread against a bare changes_read loop
// on the same server; and one timer tick writing 10,000 received values into the document
// against a plain odb3 operation setting the same members. Also the rates a thread reaches at
// poll rates 10 and 100, and the longest of a run of ticks.
#include "bench_rounds.h"

#include "fake_host/host.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "odb3/table.h"
#include "ox/cm/proxy.h"
#include "ox/corba/orb.h"
#include "ox/pm/repository_proxy.h"
#include "oxcman/binding.h"
#include "oxcman/control_queue.h"
#include "oxcman/credentials.h"
#include "oxcman/link.h"
#include "oxcman/plugin_state.h"
#include "oxcman/polling_thread.h"
#include "plat/testkit.h"
#include "sim/sim_process.h"

#include <sim.hh>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

constexpr int control_count = 10000;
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

// Changes per second of a bare loop: one group holding every control, read over and over.
double bare_rate(double seconds) {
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
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    changes.clear();
    group->changes_read(changes);
    n += changes.size();
  }
  return double(n) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Changes per second reaching gui_queue through a polling thread at the given period: every
// change read is written into its record and pushed.
double thread_rate(std::int32_t period_ms, double seconds) {
  oxcman::control_info_manager_t& table = oxcman::control_info_manager();
  table.reset(control_count);
  fun::oxcman_if_thread_t thread("main", manager_key, period_ms);
  for (int i = 0; i < control_count; ++i) {
    oxcman::control_info_t* record = table.create(pruid(i));
    record->thread = &thread;
    thread.add_target_control(pruid(i));
  }
  oxcman::credential_store().set_credentials("u", "h");
  thread.start();
  std::string text;
  while (thread.status().describe(text) != connection_status::connected)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the first adds
  const std::uint32_t before = server().reads();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const std::uint32_t after = server().reads();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  thread.stop();
  oxcman::gui_queue().flush();
  table.clear();
  return double(after - before) * control_count / elapsed;
}

void bm_changes_to_gui_queue(benchmark::State& state) {
  server();
  for (auto _ : state) {
    const double bare = bare_rate(2.0);
    const double ours = thread_rate(1, 2.0);
    state.counters["bare_changes_per_s"] = bare;
    state.counters["thread_changes_per_s_rate_1000"] = ours;
    state.counters["bare_over_thread"] = bare / ours;
    state.counters["polled_per_s_rate_100"] = thread_rate(10, 2.0);
    state.counters["polled_per_s_rate_10"] = thread_rate(100, 2.0);
    state.counters["load"] = bench::load_average();
  }
}

// A fake host whose document holds 10,000 bound control instances.
struct document_t {
  document_t() {
    odb3::context_t& c = host.context();
    if (!c.get_class("ctl_oxcman_control", false)) {
      odb3::class_t* control = c.create_subclass_by_name("ctl_oxcman_control", "object");
      control->add_member_int("device_id", 0, 0);
      control->add_member_string("ruid", "", 0);
      control->add_member_int("plugin_data", 0, 0);
      control->add_member_int("redraw", 0, odb3::flag_no_undo);
      control->add_member_double("ctl_pos", 0, odb3::flag_no_undo);
      control->add_member_string("ctl_str", "", odb3::flag_no_undo);
      // The tick finds a record's instances by plugin_data: the schema indexes it.
      odb3::table_t* controls = c.create_table("ctl_oxcman_control");
      controls->add_index_int("plugin_data");
      control->add_monitor(controls);
      odb3::table_t* specs = c.create_table("ctl_oxcman_control_spec");
      specs->add_index_int("plugin_data");
      c.create_subclass("ctl_oxcman_control_spec", control)->add_monitor(specs);
    }
    oxcman::control_info_manager().reset(control_count);
    fun::event_t event;
    host.prepare(event);
    for (int i = 0; i < control_count; ++i) {
      oxcman::control_info_manager().create(pruid(i));
      kiv::instance_ref_t instance = event.get_context()->create_instance("ctl_oxcman_control");
      instance->set_int("device_id", 1);
      instance->set_string("ruid", "c" + std::to_string(i));
      instance->insert();
      oxcman::bind_control_instance(instance);
      instances.push_back(instance->get_odb3_instance());
    }
    oxcman::plugin_state().link_up = true;
  }
  ~document_t() {
    oxcman::plugin_state().link_up = false;
    oxcman::control_info_manager().clear();
  }
  void receive(int round) {
    for (std::int32_t i = 1; i <= control_count; ++i) {
      oxcman::control_info_t* record = oxcman::control_info_manager().get(i);
      record->received_text = "value " + std::to_string(round);
      record->received_position = float(round);
      record->delivery_state = 2;
      oxcman::gui_queue().push(record);
    }
  }

  plat::testkit::session_t kit;
  fake_host::host_t host{kit.folder(), {}};
  std::vector<odb3::instance_t*> instances;
};

void bm_timer_tick(benchmark::State& state) {
  document_t document;
  bench::rounds_t rounds;
  int round = 0;
  double longest = 0;
  auto ours = [&](bench::rounds_t& r) {
    document.receive(++round);
    fun::event_t event;
    document.host.prepare(event);
    const bench::sample_t s = r.time("tick", [&] { oxcman::on_timer(&event); });
    longest = std::max(longest, s.wall);
  };
  auto reference = [&](bench::rounds_t& r) {
    ++round;
    odb3::context_t& c = document.host.context();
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

BENCHMARK(bm_changes_to_gui_queue)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_timer_tick)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
