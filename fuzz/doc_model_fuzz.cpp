// Bytes restored as a design document into a database with the document classes (the first byte
// chooses straight or curved wires). A file the reader refuses creates nothing; one it reads is
// inserted as a load, every page and the root are rebuilt as graphics and hit-tested at every
// graphic, every net is traced, proposed and validated, and wiring changes are made and undone;
// every holder's pages are listed, shown, hidden, moved, locked and unlocked (dialogs answer OK at
// once), and every object is located with marking. Nothing may crash, hang or leak.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "doc/connection.h"
#include "doc/connection_domain.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/graphic_object.h"
#include "doc/graphic_segment.h"
#include "doc/pages.h"
#include "doc/schema.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "kiv/host.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/restore.h"
#include "odb3/table.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"

namespace {

// Domain functions as host events: validation marks the point, proposals allow small nets.
class validate_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& e) override {
    if (e.instance && e.instance->has_member(doc::appearance_base::error))
      e.instance->set(doc::appearance_base::error, odb3::value_t(true));
    return true;
  }
};
class propose_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& e) override {
    std::int64_t total = 0;
    if (e.named_values)
      for (const auto& [type, count] : *e.named_values) total += count;
    e.result = total < 6;
    return true;
  }
};

void setup_once() {
  static bool done = [] {
    // Shapes may name plug-ins that do not exist: their error boxes are answered at once.
    static auto* session = new plat::testkit::session_t;
    static const std::string folder = session->folder();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    plat::wnd::set_answer_provider([](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;  // IDOK
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    odb3::set_log_sink([](const std::string&) {});
    static std::stringbuf sink;
    ox::console.rdbuf(&sink);  // graphics report damaged outlines there
    event_ns::get_registry().insert("fuzz_validate", new validate_t);
    event_ns::get_registry().insert("fuzz_propose", new propose_t);
    auto d = std::make_shared<doc::connection_domain_t>();
    d->name = "audio";
    d->validation_function = "@EVT:fuzz_validate";
    d->proposal_function = "@EVT:fuzz_propose";
    d->segment_class_name = "wire";
    d->waypoint_class_name = "bend";
    d->waypoint_width = d->waypoint_height = 16;
    doc::connection_domain_registry()["audio"] = d;
    return true;
  }();
  (void)done;
}

std::unique_ptr<odb3::context_t> make_database() {
  auto db = std::make_unique<odb3::context_t>();
  doc::create_document_classes(db.get());
  db->create_subclass_by_name("device", doc::object_base::class_name);
  db->create_subclass_by_name("port", doc::symbolpoint_base::class_name)
      ->add_member_string(doc::endpoint_base::type, "", 0);
  db->create_subclass_by_name("jack", doc::endpoint_base::class_name)->add_member_string(doc::endpoint_base::type, "", 0);
  db->create_subclass_by_name("bend", doc::waypoint_base::class_name);
  db->create_subclass_by_name("wire", doc::segment_base::class_name)->add_member_double(doc::segment_base::width, 1, 0);
  odb3::class_t* shape = db->create_subclass_by_name("shape", doc::shape_base::class_name);
  shape->add_member_string(doc::shape_base::on_hit_test, "", 0);
  odb3::class_t* page = db->create_subclass_by_name("page", doc::page_base::class_name);
  page->add_member_bool("show_tab", true, 0);
  page->add_member_int("upper_last_child_focus", 0, 0);
  page->add_member_int("lower_last_child_focus", 0, 0);
  return db;
}

void exercise_graphics(odb3::context_t* db, odb3::instance_t* root) {
  doc::graphic_manager_t manager(db, root);
  const doc::rectd_t extent = manager.get_extent();
  doc::graphic_list_t hits;
  manager.hit_test_rect(hits, extent);
  std::vector<doc::rectd_t> bounds;
  for (doc::graphic_t* g : manager.draw_list()) bounds.push_back(g->bounds);
  for (const doc::rectd_t& b : bounds) {
    for (const doc::pointd_t& p : {doc::pointd_t{(b.left + b.right) / 2, (b.top + b.bottom) / 2},
                                   doc::pointd_t{b.left, b.top}, doc::pointd_t{b.right, b.bottom}}) {
      hits.clear();
      manager.hit_test_point(hits, p);
      if (!hits.empty()) manager.select_instance(hits.back()->instance);
    }
  }
  doc::graphic_filter_true_t all;
  doc::graphic_filter_roots_only roots(all);
  for (doc::graphic_t* g : manager.draw_list()) (void)roots.accept(g);
  manager.rebuild();
  manager.deselect_all();
}

void exercise_nets(odb3::context_t* db) {
  odb3::table_t* endpoints = db->get_table(doc::endpoint_base::class_name);
  const odb3::instance_list_t points(endpoints->instances.begin(), endpoints->instances.end());
  odb3::instance_list_t out;
  for (std::size_t i = 0; i < points.size() && i < 64; ++i) {
    odb3::instance_t* a = points[i];
    odb3::instance_t* b = points[(i * 7 + 3) % points.size()];
    out.clear();
    doc::trace_net(db, out, doc::trace_plain_endpoints, a);
    out.clear();
    doc::trace_net(db, out, doc::trace_path | doc::trace_endpoints | doc::trace_segments, a, b);
    (void)doc::check_proposal(db, "audio", a, b);
    (void)doc::check_merge_proposal(db, "audio", a, b);
    (void)doc::run_precedence_function(db, a);
    doc::instance_pair_list_t pairs;
    (void)doc::connect_symbolpoints(db, a, b, i % 2 == 0, false, &pairs);
  }
  doc::validate_all_nets(db);
}

// Changes that run the monitors and the group rule, then undone.
void exercise_changes(odb3::context_t* db) {
  odb3::table_t* endpoints = db->get_table(doc::endpoint_base::class_name);
  odb3::table_t* segments = db->get_table(doc::segment_base::class_name);
  odb3::table_t* objects = db->get_table(doc::object_base::class_name);
  doc::graphic_manager_t watching(db, db->root);
  watching.rebuild_if_needed();
  db->begin_operation("fuzz");
  if (!endpoints->instances.empty()) {
    odb3::instance_t* a = *endpoints->instances.begin();
    odb3::instance_t* b = *endpoints->instances.rbegin();
    (void)doc::connect_symbolpoints(db, a, b, false, true, nullptr);
    (void)doc::connect_symbolpoints(db, a, b, true, true, nullptr);
    if (a->is_kind_of(doc::symbolpoint_base::class_name)) a->set(doc::symbolpoint_base::name, odb3::value_t("N"));
  }
  if (!segments->instances.empty()) {
    odb3::instance_t* s = *segments->instances.begin();
    (void)doc::insert_waypoint(db, s, s->get_instance(doc::segment_base::first), 10, 10);
  }
  if (!objects->instances.empty()) {
    odb3::instance_t* o = *objects->instances.rbegin();
    o->set(doc::object_base::rc_add_right, odb3::value_t(o->get_int(doc::object_base::rc_add_right) + 7));
    doc::set_member_recursive(db, o, doc::appearance_base::ghost, true);
  }
  doc::set_flag_all(db, doc::appearance_base::error, false);
  db->commit_operation();
  watching.rebuild_if_needed();
  db->undo();
  watching.rebuild_if_needed();
  db->redo();
}

// The page functions over every holder of pages (the root and each page), in one operation, undone.
void exercise_pages(odb3::context_t* db) {
  odb3::instance_list_t holders{db->root};
  for (odb3::instance_t* p : db->get_table(doc::page_base::class_name)->instances) holders.push_back(p);
  if (holders.size() > 32) holders.resize(32);
  db->begin_operation("pages");
  for (odb3::instance_t* holder : holders) {
    doc::page_map_t map;
    for (int mode = 0; mode < 4; ++mode) (void)doc::collect_pages(holder, map, mode);
    (void)doc::is_page_tab_shown(holder);
    doc::set_upper_last_child_focus(holder, doc::get_lower_last_child_focus(holder) + 1);
    odb3::instance_t* first = map.empty() ? nullptr : map.begin()->second;
    for (const auto& [index, p] : map) {
      (void)doc::is_page_shown(p);
      (void)doc::page_in_lower_pane(p);
      doc::set_page_visible(p, !doc::is_page_shown(p));
      doc::set_tab_visible(p, !doc::is_page_tab_shown(p));
    }
    if (first) {
      doc::lock_page(first, false);
      doc::set_page_in_lower_pane(first, true);
    }
  }
  db->commit_operation();
  db->undo();
  for (odb3::instance_t* holder : holders) {
    doc::page_map_t map;
    doc::get_all_pages(holder, map);
    if (map.size() >= 2) {
      doc::move_page_before(std::prev(map.end())->second, map.begin()->second);
      doc::move_page_before(map.begin()->second, nullptr);
    }
    if (!map.empty()) doc::lock_page(map.begin()->second, true);
  }
}

// Locating with marking walks every object's ancestors, parent cycles included.
void exercise_locate(odb3::context_t* db) {
  kiv::context_t context(db);
  kiv::instance_vector_t all;
  for (odb3::instance_t* o : db->get_table(doc::object_base::class_name)->instances) all.push_back(kiv::wrap(o));
  db->begin_operation("locate");
  context.locate(all, true);
  if (!all.empty()) context.locate({all.back()}, true);
  context.reset_attention(true);
  db->commit_operation();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  setup_once();
  doc::wire_settings().straight_wires = (data[0] & 1) != 0;
  doc::wire_settings().straight_wire_offset = data[0] >> 1;

  auto db = make_database();
  const int fd = ::memfd_create("doc_model_fuzz", 0);
  if (fd < 0) std::abort();
  if (size > 1 && ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
  odb3::instance_set_t instances;
  try {
    odb3::restore_bin_t reader(db.get(), "/proc/self/fd/" + std::to_string(fd));
    reader.set_root(db->root);
    reader.load();
    reader.get_instances(instances);
  } catch (const ox::exception_t&) {
  }
  ::close(fd);
  if (instances.empty()) return 0;

  db->set_flags(odb3::context_flag_loading);
  db->begin_operation("open");
  for (odb3::instance_t* i : instances) i->insert();
  db->commit_operation();
  db->clear_flags(odb3::context_flag_loading);
  db->flush_undo();

  exercise_graphics(db.get(), db->root);
  for (odb3::instance_t* page : db->get_table(doc::page_base::class_name)->instances) exercise_graphics(db.get(), page);
  exercise_nets(db.get());
  exercise_changes(db.get());
  exercise_pages(db.get());
  exercise_locate(db.get());
  return 0;
}
