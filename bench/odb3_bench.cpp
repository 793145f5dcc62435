// Object database: 100,000 instances of an eight-member class inserted in one operation, one
// member of each changed in a second operation, that change undone and redone (with nothing, the
// root or every changed instance watched, by an observer that reads what it is told of or by one
// that tests the names, as the editor's graphics do), and lookups by an index. Undo and redo are
// compared with SQLite rolling the same changes back to a savepoint in an in-memory database
// (targets: 1.5x unwatched, 3x with every changed instance watched; bm_undo_floor and
// bm_undo_floor_by_names give what any such undo costs at least on the machine of the run), and
// the lookups (keys in order and shuffled) with an unordered_map from key to instance (targets:
// 5x in order, 3x shuffled), in alternating rounds (bench_rounds.h). Each benchmark reports the
// time per instance; the insert also reports the heap bytes per instance against the raw size of
// its member values.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/member_mgr.h"
#include "odb3/name_set.h"
#include "odb3/table.h"
#include "odb3/undo.h"
#include "odb3/watch.h"
#include "odb3_item_schema.h"

namespace {

const int instance_count = bench::sized(100000, 2000);

struct database_t {
  std::unique_ptr<odb3::context_t> ctx = std::make_unique<odb3::context_t>();
  odb3::class_t* cls = nullptr;
  std::vector<odb3::instance_t*> items;

  database_t() { cls = create_item_class(*ctx); }

  void insert_all() {
    ctx->begin_operation("Insert");
    items.reserve(instance_count);
    for (int n = 0; n < instance_count; ++n) {
      auto* i = insert_item(*ctx, cls, n, items.empty() ? ctx->root : items.back());
      items.push_back(i);
    }
    ctx->commit_operation();
  }

  void change_all() {
    ctx->begin_operation("Change");
    for (auto* i : items) i->set("count", odb3::value_t(i->get_int("count") + 1));
    ctx->commit_operation();
  }
};

// The same rows in SQLite: eight columns, the key and the parent indexed.
class sqlite_t {
public:
  sqlite_t() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) std::abort();
    exec("CREATE TABLE item(key INTEGER, count INTEGER, flags INTEGER, level REAL, name TEXT, style TEXT,"
         " parent INTEGER, peer INTEGER)");
    exec("CREATE INDEX item_key ON item(key)");
    exec("CREATE INDEX item_parent ON item(parent)");
    exec("BEGIN");
    sqlite3_stmt* insert = prepare("INSERT INTO item VALUES(?, ?, 0, ?, ?, ?, 1, ?)");
    const std::string style(item_text_length, 's');
    for (int n = 0; n < instance_count; ++n) {
      const std::string name(item_text_length, static_cast<char>('a' + n % 26));
      sqlite3_bind_int(insert, 1, n);
      sqlite3_bind_int(insert, 2, n % 7);
      sqlite3_bind_double(insert, 3, n * 0.5);
      sqlite3_bind_text(insert, 4, name.data(), int(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, style.data(), int(style.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 6, n + 1);
      step(insert);
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
  }
  ~sqlite_t() { sqlite3_close(db_); }

  // One change per row inside a savepoint, each a statement of its own as each set is.
  void change_all() {
    exec("SAVEPOINT change");
    sqlite3_stmt* update = prepare("UPDATE item SET count = count + 1 WHERE rowid = ?");
    for (int n = 1; n <= instance_count; ++n) {
      sqlite3_bind_int(update, 1, n);
      step(update);
    }
    sqlite3_finalize(update);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }

private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
  }
  static void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
  }
  sqlite3* db_ = nullptr;
};

void report_per_instance(benchmark::State& state, const bench::rounds_t& rounds, const std::string& name) {
  state.counters["ns_per_instance"] = rounds.median_ms(name) * 1e6 / instance_count;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * instance_count);
}

// Each round builds its database untimed; the timed part starts on a settled heap.
template <class Prepare, class Work>
void project_round(benchmark::State& state, Prepare prepare, Work work) {
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "odb3", {[&](bench::rounds_t& r) {
                     database_t db;
                     prepare(db);
                     bench::settle_allocator();
                     r.time("odb3", [&] { work(db); });
                   }});
  report_per_instance(state, rounds, "odb3");
}

void bm_insert_and_commit(benchmark::State& state) {
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "odb3", {[](bench::rounds_t& r) {
                     database_t db;
                     bench::settle_allocator();
                     const std::size_t before = mallinfo2().uordblks;
                     r.time("odb3", [&] { db.insert_all(); });
                     r.note("heap", double(mallinfo2().uordblks - before) / instance_count);
                   }});
  report_per_instance(state, rounds, "odb3");
  // Heap per instance, everything included: storage block, instance, table and index entries,
  // registry entries and the undo step that inserted it.
  state.counters["heap_bytes_per_instance"] = rounds.median_note("heap");
  state.counters["raw_value_bytes"] = 3 * 4 + 8 + 2 * double(item_text_length) + 2 * double(sizeof(void*));
  database_t probe;
  state.counters["storage_block_bytes"] = probe.cls->size;
}

void bm_change_and_commit(benchmark::State& state) {
  project_round(state, [](database_t& db) { db.insert_all(); }, [](database_t& db) { db.change_all(); });
}

// The reference of undo and redo: SQLite rolling the same changes back to a savepoint.
void sqlite_rollback_to(bench::rounds_t& r) {
  sqlite_t db;
  db.change_all();
  bench::settle_allocator();
  r.time("sqlite", [&] { db.exec("ROLLBACK TO change"); });
  db.exec("RELEASE change");
}

// What watches the changed instances during an undo or redo: nothing, the root only (a change
// nobody watches still passes the watch manager), or an observer on every changed instance, as
// the page viewer watches the graphics it shows.
enum class watch_t { none, root, every };

// Looks at what it is told, as the editor's observers do with an update: reads each member named
// through the instance. An observer on every changed instance hears one update of one member each.
class looking_observer_t : public odb3::instance_observer_t {
public:
  using odb3::instance_observer_t::instance_observer_t;
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override {
    for (const std::string& member : members) {
      const odb3::value_t value = instance->get(member);
      benchmark::DoNotOptimize(value.type);
      benchmark::DoNotOptimize(value.datum.i);
      ++updates;
    }
  }
  void reset() { updates = 0; }
  bool heard_each_once(std::size_t changes) const { return updates == changes; }
  std::size_t updates = 0;
};

// Tests the names it is told of, as the graphic of an object on the editor's page does with an
// update: a member that places the object (its bounds, z order, parent, layers or flags) makes
// the page stale, "ghost" repaints the whole page, any other repaints the object's bounds. The
// names are the editor's, in the same kind of set.
class name_testing_observer_t : public odb3::instance_observer_t {
public:
  using odb3::instance_observer_t::instance_observer_t;
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override {
    static const odb3::name_set_t placement{"rc_add_left", "rc_add_top", "rc_add_right", "rc_add_bottom",
                                            "z_order",     "parent",     "layers",       "flags"};
    static const odb3::name_set_t ghost{"ghost"};
    benchmark::DoNotOptimize(instance);
    if (placement.any_of(members))
      ++stale;
    else if (ghost.any_of(members))
      ++repainted_all;
    else
      ++repainted;
    ++updates;
  }
  void reset() { updates = stale = repainted_all = repainted = 0; }
  // The benchmark changes a member that places nothing: each change repaints its object.
  bool heard_each_once(std::size_t changes) const { return updates == changes && repainted == changes; }
  std::size_t updates = 0, stale = 0, repainted_all = 0, repainted = 0;
};

// Undo (or redo) of the change of every item against SQLite rolling the same changes back to a
// savepoint. The observer is made and told its instances untimed; the timed part includes the
// dispatch that calls it.
template <class Observer = looking_observer_t>
void undo_or_redo(benchmark::State& state, bool redo, watch_t watch) {
  bench::rounds_t rounds;
  bool heard_all = true;
  bench::alternate(state, rounds, "odb3",
                   {[&](bench::rounds_t& r) {
                      database_t db;
                      Observer observer(db.ctx.get());
                      if (watch == watch_t::root) observer.begin_watch(db.ctx->root);
                      db.insert_all();
                      if (watch == watch_t::every)
                        for (odb3::instance_t* i : db.items) observer.begin_watch(i);
                      db.change_all();
                      if (redo) db.ctx->undo();
                      observer.reset();
                      bench::settle_allocator();
                      r.time("odb3", [&] { redo ? db.ctx->redo() : db.ctx->undo(); });
                      if (watch == watch_t::every && !observer.heard_each_once(std::size_t(instance_count)))
                        heard_all = false;
                    },
                    sqlite_rollback_to});
  if (!heard_all) state.SkipWithError("the observer did not hear of every change as it should");
  report_per_instance(state, rounds, "odb3");
  rounds.report_ratio(state, "vs_sqlite_rollback_to", "odb3", "sqlite");
  rounds.report_ms(state, "sqlite");
}

// What any undo of these changes with a watcher on each instance costs at least, for reading the
// ratios above on a busy machine: the old values traded back into the members through the
// member's type, then per instance a call of the same observer, found by one indexed load (the
// watch manager finds it with the change it logged), against the same ROLLBACK TO.
template <class Observer>
void undo_floor(benchmark::State& state) {
  bench::rounds_t rounds;
  bool heard_all = true;
  bench::alternate(state, rounds, "floor",
                   {[&](bench::rounds_t& r) {
                      database_t db;
                      db.insert_all();
                      auto* count = dynamic_cast<odb3::member_mgr_t<std::int32_t>*>(db.cls->find_member("count"));
                      if (!count) std::abort();
                      std::vector<std::int32_t> olds;
                      olds.reserve(db.items.size());
                      for (odb3::instance_t* i : db.items) olds.push_back(i->get_int("count") + 1);
                      Observer observer(db.ctx.get());
                      const std::vector<odb3::instance_observer_t*> watchers(db.items.size(), &observer);
                      const std::set<std::string> members{"count"};
                      bench::settle_allocator();
                      r.time("floor", [&] {
                        for (std::size_t k = db.items.size(); k-- > 0;) {
                          odb3::instance_t* i = db.items[k];
                          if (i->inserted && i->instance_class == db.cls) count->trade(i->storage, olds[k]);
                        }
                        for (std::size_t k = 0; k < db.items.size(); ++k) watchers[k]->update(db.items[k], members);
                      });
                      if (!observer.heard_each_once(db.items.size())) heard_all = false;
                    },
                    sqlite_rollback_to});
  if (!heard_all) state.SkipWithError("the observer did not hear of every change as it should");
  rounds.report_ratio(state, "vs_sqlite_rollback_to", "floor", "sqlite");
  rounds.report_ms(state, "sqlite");
}

void bm_undo_change(benchmark::State& state) { undo_or_redo(state, false, watch_t::none); }
void bm_undo_change_root_watched(benchmark::State& state) { undo_or_redo(state, false, watch_t::root); }
void bm_undo_change_watched(benchmark::State& state) { undo_or_redo(state, false, watch_t::every); }
void bm_undo_change_watched_by_names(benchmark::State& state) {
  undo_or_redo<name_testing_observer_t>(state, false, watch_t::every);
}
void bm_redo_change(benchmark::State& state) { undo_or_redo(state, true, watch_t::none); }
void bm_redo_change_watched(benchmark::State& state) { undo_or_redo(state, true, watch_t::every); }
void bm_redo_change_watched_by_names(benchmark::State& state) {
  undo_or_redo<name_testing_observer_t>(state, true, watch_t::every);
}
void bm_undo_floor(benchmark::State& state) { undo_floor<looking_observer_t>(state); }
void bm_undo_floor_by_names(benchmark::State& state) { undo_floor<name_testing_observer_t>(state); }

// Keys in ascending order, or in one shuffled order for both sides. std::hash of an int is the
// int itself, so ascending keys walk the map's buckets in order; shuffled keys show the cost of
// lookups that do not follow one another.
void index_lookup(benchmark::State& state, bool shuffled) {
  database_t db;
  db.insert_all();
  std::unordered_map<std::int32_t, odb3::instance_t*> by_key;
  for (auto* i : db.items) by_key.emplace(i->get_int("key"), i);
  std::vector<std::int32_t> keys(instance_count);
  for (int n = 0; n < instance_count; ++n) keys[n] = n;
  if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
  odb3::instance_list_t out;
  out.reserve(4);
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "odb3",
                   {[&](bench::rounds_t& r) {
                      r.time("odb3", [&] {
                        for (std::int32_t key : keys) {
                          out.clear();
                          db.ctx->find_equal("item", "key", key, out);
                          benchmark::DoNotOptimize(out.data());
                        }
                      });
                    },
                    [&](bench::rounds_t& r) {
                      r.time("unordered_map", [&] {
                        for (std::int32_t key : keys) {
                          out.clear();
                          auto found = by_key.find(key);
                          if (found != by_key.end()) out.push_back(found->second);
                          benchmark::DoNotOptimize(out.data());
                        }
                      });
                    }});
  report_per_instance(state, rounds, "odb3");
  rounds.report_ratio(state, "vs_unordered_map", "odb3", "unordered_map");
}

void bm_index_lookup(benchmark::State& state) { index_lookup(state, false); }
void bm_index_lookup_shuffled(benchmark::State& state) { index_lookup(state, true); }

}  // namespace

BENCHMARK(bm_insert_and_commit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(bm_change_and_commit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(bm_undo_change)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_undo_change_root_watched)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_undo_change_watched)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_undo_change_watched_by_names)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_redo_change)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_redo_change_watched)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_redo_change_watched_by_names)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_undo_floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_undo_floor_by_names)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(25));
BENCHMARK(bm_index_lookup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));
BENCHMARK(bm_index_lookup_shuffled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(15));

BENCHMARK_MAIN();
