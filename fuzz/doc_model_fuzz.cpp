// Bytes restored as a design document into a database with the document classes (the first byte
// chooses straight or curved wires, and with its top bit the shipped class schema of config/
// instead of a few test classes). A file the reader refuses creates nothing; one it reads is
// inserted as a load, every page and the root are rebuilt as graphics and hit-tested at every
// graphic, every page is painted headless through a page viewer (devices by the device stand-in's
// draw function), every net is traced, proposed and validated, and wiring changes are made and
// undone; every holder's pages are listed, shown, hidden, moved, locked and unlocked (dialogs
// answer OK at once), and every object is located with marking. On every page (up to eight) each
// editing tool gets a fixed script of presses, drags, releases and keys over its graphics in a
// viewer, and then everything is undone: the document's dump must equal the one before. Nothing
// may crash, hang or leak.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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
#include "doc/tool.h"
#include "doc/tool_select.h"
#include "doc/viewer.h"
#include "app/settings.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/window.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "kiv/host.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/factory.h"
#include "odb3/log.h"
#include "odb3/monitor.h"
#include "odb3/restore.h"
#include "odb3/table.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/gdi/dc.h"
#include "plat/gdiplus.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include "fuzz_console.h"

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
    win::register_messages();
    win::register_control_classes();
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
    fuzz::quiet_console();  // graphics report damaged outlines there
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
    // The device stand-in draws the shipped schema's devices.
    app::personality.list("dll_path").assign(
        {std::filesystem::relative(OX_OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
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

// The document classes with the shipped schema files over them, as start-up makes them.
std::unique_ptr<odb3::context_t> make_shipped_database() {
  auto db = std::make_unique<odb3::context_t>();
  doc::create_document_classes(db.get());
  const std::string schema = std::string(OX_SHIPPED_CONFIG) + "/schema/";
  for (const char* file : {"document.xml", "export_page_cookie.xml"}) {
    odb3::factory_t factory(db.get());
    if (!factory.create(schema + file, {schema})) std::abort();  // the shipped schema must load
  }
  return db;
}

// Each page painted whole, headless, by a viewer in a host window, as a window paint would.
void exercise_paint(odb3::context_t* db) {
  static const HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                           nullptr, nullptr, nullptr, nullptr);
  const odb3::instance_set_t pages = db->get_table(doc::page_base::class_name)->instances;
  int painted = 0;
  for (odb3::instance_t* page : pages) {
    if (++painted > 8) break;
    auto* viewer = new doc::viewer_t(db, page);
    if (!viewer->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 300, 200, nullptr)) {
      delete viewer;
      continue;
    }
    Gdiplus::Bitmap bitmap(300, 200, Gdiplus::PixelFormat32bppARGB);
    {
      const doc::rectd_t all{0, 0, 299, 199};
      ox::gdi::dc_t dc(nullptr, doc::to_int_rect(all), &bitmap, nullptr);
      viewer->draw_page_background(dc, RECT{0, 0, 299, 199}, all, true, 0);
    }
    UpdateWindow(viewer->hwnd());
    DestroyWindow(viewer->hwnd());
  }
  win::delete_condemned();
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

// Every instance with its members, by creation.
std::string dump(odb3::context_t* db) {
  // Members that undo does not restore are left out.
  struct visitor_t : odb3::member_visitor_abc {
    std::ostringstream out;
    static bool kept(std::uint32_t f) { return !(f & (odb3::flag_no_undo | odb3::flag_not_stored)); }
    void visit_begin(odb3::instance_t* i) override { out << i->get_class_name() << " #" << i->serial << "\n"; }
    void visit_bool(const std::string& n, bool v, std::uint32_t f) override {
      if (kept(f)) out << n << "=" << v << "\n";
    }
    void visit_instance(const std::string& n, odb3::instance_t* v, std::uint32_t f) override {
      if (kept(f)) out << n << "=#" << (v ? v->serial : 0) << "\n";
    }
    void visit_string(const std::string& n, const std::string& v, std::uint32_t f) override {
      if (kept(f)) out << n << "=" << v << "\n";
    }
    void visit_float(const std::string& n, float v, std::uint32_t f) override {
      if (kept(f)) out << n << "=" << v << "\n";
    }
    void visit_double(const std::string& n, double v, std::uint32_t f) override {
      if (kept(f)) out << n << "=" << v << "\n";
    }
    void visit_int(const std::string& n, std::int32_t v, std::uint32_t f) override {
      if (kept(f)) out << n << "=" << v << "\n";
    }
  } visitor;
  odb3::instance_list_t all;
  for (const auto& [name, table] : db->tables)
    for (odb3::instance_t* i : table->instances) all.push_back(i);
  std::sort(all.begin(), all.end(), odb3::instance_order_t());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (odb3::instance_t* i : all) i->accept(visitor);
  return visitor.out.str();
}

// One tool's script over the viewer's graphics: plain, shift and ctrl drags from the first few
// graphics and the empty page, a right click mid-drag, a cancelled drag, and keys.
void script_tool(doc::viewer_t* v, doc::tool_t* tool) {
  v->rebuild_if_needed();
  std::vector<doc::pointd_t> starts{{-5, -5}};
  for (doc::graphic_t* g : v->draw_list()) {
    if (starts.size() >= 5) break;
    starts.push_back({(g->bounds.left + g->bounds.right) / 2, (g->bounds.top + g->bounds.bottom) / 2});
    starts.push_back({g->bounds.right, g->bounds.bottom});
  }
  int n = 0;
  for (const doc::pointd_t& p : starts) {
    for (int mods = 0; mods < 3; ++mods) {
      const bool shift = mods == 1, ctrl = mods == 2;
      v->rebuild_if_needed();
      doc::graphic_list_t hits;
      v->hit_test_point(hits, p);
      doc::graphic_t* g = hits.empty() ? nullptr : hits.back();
      tool->on_mouse_move(g, p.x, p.y, shift, ctrl);
      const doc::tool_result_t r = tool->on_left_down(g, p.x, p.y, shift, ctrl);
      if (r.code == doc::tool_result_t::capture) {
        tool->on_mouse_move(nullptr, p.x + 3, p.y + 2, shift, ctrl);
        tool->on_mouse_move(nullptr, p.x + 13, p.y + 7, shift, ctrl);
        if (++n % 4 == 0) {
          tool->on_right_down(nullptr, p.x + 20, p.y + 20, shift, ctrl);
        } else if (n % 4 == 1) {
          tool->on_mouse_cancel();
          continue;
        }
        tool->on_left_up(nullptr, p.x + 13, p.y + 7, shift, ctrl);
      } else {
        tool->on_left_up(g, p.x, p.y, shift, ctrl);
      }
      v->rebuild_if_needed();
      hits.clear();
      v->hit_test_point(hits, p);
      tool->on_left_double(hits.empty() ? nullptr : hits.back(), p.x, p.y, shift, ctrl);
    }
  }
  for (int key : {int(VK_LEFT), int(VK_UP), int(VK_RIGHT), int(VK_DOWN), int(VK_PRIOR), int(VK_HOME), int(VK_SPACE),
                  int(VK_CONTROL), int('A')}) {
    tool->on_keydown(key);
    tool->on_keyup(key);
  }
  tool->on_mouse_cancel();
  tool->reset();
}

// Each editing tool on the page, then every step undone.
void exercise_tools(odb3::context_t* db, odb3::instance_t* page, HWND host) {
  const std::string before = dump(db);
  auto* v = new doc::viewer_t(db, page);
  if (!v->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 300, 200, nullptr)) {
    delete v;
    return;
  }
  // Every registered tool but "menu", whose popup menus wait for a choice.
  const char* types[] = {"select", "size", "move", "move_ignoring_mouse_events", "wire", "gesture", "gesture_typing",
                         "pan", "middle_pan", "external_string_editor", "caret", "stealth_caret", "charged_cursor",
                         "composite", "hottrack_select", "paint", "polygon", "sympoint", "traverse",
                         "traverse_gesture", "typing", "waypoint", "zoom"};
  for (const char* type : types) {
    std::unique_ptr<doc::tool_t> tool(doc::tool_factory::create(type, v, false));
    if (!tool) continue;
    if (std::string(type) == "select") tool->insert_tool(doc::tool_factory::create("move", v, true));
    try {
      script_tool(v, tool.get());
    } catch (const std::exception&) {
    }
    win::delete_condemned();
  }
  DestroyWindow(v->hwnd());
  win::delete_condemned();
  while (db->can_undo()) db->undo();
  if (dump(db) != before) std::abort();
  db->flush_undo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  setup_once();
  doc::wire_settings().straight_wires = (data[0] & 1) != 0;
  doc::wire_settings().straight_wire_offset = (data[0] >> 1) & 0x3F;
  const bool shipped = (data[0] & 0x80) != 0;

  auto db = shipped ? make_shipped_database() : make_database();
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
  if (shipped) exercise_paint(db.get());
  exercise_nets(db.get());
  exercise_changes(db.get());
  exercise_pages(db.get());
  exercise_locate(db.get());

  // The tools on the pages, each page's work undone before the next.
  static HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                     nullptr, nullptr, nullptr);
  db->flush_undo();
  int pages = 0;
  const odb3::instance_list_t all_pages(db->get_table(doc::page_base::class_name)->instances.begin(),
                                        db->get_table(doc::page_base::class_name)->instances.end());
  for (odb3::instance_t* page : all_pages)
    if (pages++ < 8) exercise_tools(db.get(), page, host);
  return 0;
}
