// A plug-in of the kind the application loads by reference: built against the contract header
// alone, with hidden visibility and the entry points as its only exports; the chaining functions
// are registered to run from documents. Each function uses
// a part of the event or drawing object across the library boundary and reports what it saw in
// the event's results, so the application's tests can check both sides of the contract.
#include "kiv/kiv.h"

#include "command_probe.h"
#include "host_probe.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

std::string presence(bool present) { return present ? "object" : "empty"; }

// Reads and writes every public member.
void members(kiv::event_if* e) {
  e->result = true;
  e->results["out"] = e->environment["in"] + "/" + e->argument;
  e->results["sum"] = std::to_string(static_cast<int>(e->values[0] + e->values[1] + e->values[2] + e->values[3]));
  e->results["tool"] = std::to_string(e->tool_code) + (e->tool_dragging ? " dragging " : " ") + std::to_string(e->key);
  e->values[7] = e->values[4] * 2;
  e->argument = "argument from probe";
  e->environment["touched"] = "yes";
  e->text = "probed";
  e->checked = true;
  e->enabled = true;
  e->tool_code = 1;
  e->tool_cursor = nullptr;
  e->tool_dragging = !e->tool_dragging;
  e->key = 'k';
}

// Counts its calls in this copy of the library.
void count(kiv::event_if* e) {
  static int calls = 0;
  e->results["count"] = std::to_string(++calls);
  e->result = true;
}

// Runs the reference in "next" with the same event.
void chain(kiv::event_if* e) {
  e->results["chain"] += "+";
  e->execute(e->environment["next"]);
}

// Runs "next" through the application object, that is with a fresh event of the host.
void through_application(kiv::event_if* e) {
  kiv::string_map_t args{{"via", "application"}};
  e->get_application()->execute(e->environment["next"], args);
}

// The selection operations: selects the event's instance, then reports the selection, a hit test
// at the second page point and the named value "n".
void selection(kiv::event_if* e) {
  e->select(e->get_instance());
  const bool sorted = e->environment["sorted"] == "yes";
  e->results["selection"] = std::to_string(e->get_selection(sorted).size());
  e->results["hits"] = std::to_string(e->find_at_point(kiv::point_t{e->values[6], e->values[7]}).size());
  e->results["named"] = std::to_string(e->get_named("n"));
  if (e->environment["clear"] == "yes") {
    e->clear_selection();
    e->results["after_clear"] = std::to_string(e->get_selection(false).size());
  }
  if (e->environment["detach"] == "yes") e->detach_viewer();
  e->result = true;
}

// The objects the event hands out, and the raw pointers.
void objects(kiv::event_if* e) {
  e->results["application"] = presence(static_cast<bool>(e->get_application()));
  e->results["window"] = presence(static_cast<bool>(e->get_window()));
  e->results["context"] = presence(static_cast<bool>(e->get_context()));
  e->results["page"] = presence(static_cast<bool>(e->get_page()));
  kiv::instance_ref_t instance = e->get_instance();
  e->results["instance"] = presence(static_cast<bool>(instance));
  e->results["same_instance"] =
      instance && instance->get_odb3_instance() == e->get_odb3_instance() ? "yes" : "no";
  e->results["odb3_context"] = e->get_odb3_context() ? "set" : "null";
  e->set_instance(e->get_page());
  e->result = true;
}

// A handler that fails the way plug-ins report failure.
void fail(kiv::event_if* e) {
  e->result = false;
  e->environment["error"] = "probe failed";
}

void throws(kiv::event_if*) { throw std::runtime_error("probe exception"); }


// ---- the document interfaces, on a class "thing" with the members n (int), d (double),
// s (string), flag (bool) and parent (reference) that the tests define --------------------------

std::string yes(bool b) { return b ? "yes" : "no"; }

kiv::string_list_t split(const std::string& text) {
  kiv::string_list_t out;
  std::string word;
  for (char c : text + ",") {
    if (c != ',') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// Every slot of the instance object, on the event's instance.
void instance_slots(kiv::event_if* e) {
  kiv::instance_ref_t i = e->get_instance();
  auto& r = e->results;
  r["valid"] = yes(i->is_valid());
  r["class"] = i->get_class_name();
  r["has_n"] = yes(i->has_member("n"));
  r["has_zz"] = yes(i->has_member("zz"));
  i->set_int("n", 7);
  i->set_double("d", 2.5);
  i->set_string("s", "text");
  i->set_instance("parent", e->get_page());
  i->set_instance("parent", kiv::instance_ref_t{});  // an empty argument changes nothing
  r["n"] = std::to_string(i->get_int("n"));
  r["d"] = std::to_string(i->get_double("d"));
  r["s"] = i->get_string("s");
  r["flag"] = yes(i->get_bool("flag"));
  kiv::instance_ref_t parent = i->get_instance("parent");
  r["parent"] = parent->is_valid() ? parent->get_class_name() : "none";
  r["kind"] = yes(i->is_kind_of("object_base"));
  r["inserted"] = yes(i->is_inserted());
  r["pointers"] = yes(i->get_odb3_instance() == i->get_odb3_pointer() && i->get_odb3_pointer() == e->get_odb3_instance());
  if (e->environment["cycle"] == "yes") {
    i->remove();
    r["after_remove"] = yes(i->is_inserted());
    i->insert();
    r["after_insert"] = yes(i->is_inserted());
  }
  e->result = true;
}

// The untracked slots on the event's instance: "d" and "s" as the environment gives them.
void untracked(kiv::event_if* e) {
  kiv::instance_ref_t i = e->get_instance();
  i->set_double_untracked("d", std::stod(e->environment["d"]));
  i->set_string_untracked("s", e->environment["s"]);
  e->result = true;
}

// Every slot of the document object that plain tables answer, on the event's context and page.
void context_slots(kiv::event_if* e) {
  kiv::ref_t<kiv::context_if> c = e->get_context();
  auto& r = e->results;
  r["root"] = yes(c->get_root()->is_valid());
  c->begin_operation("probe");
  kiv::instance_ref_t x = c->create_instance("thing");
  x->set_instance("parent", e->get_page());
  x->set_int("n", 5);
  x->set_string("s", "made");
  x->insert();
  c->commit_operation();
  r["undo"] = std::to_string(c->get_undo_count());
  r["modified"] = yes(c->is_modified());
  r["loading"] = yes(c->is_loading());
  r["all"] = std::to_string(c->find_all("thing").size());
  r["equal"] = std::to_string(c->find_equal("thing", "n", 5).size());
  r["equal_string"] = std::to_string(c->find_equal_to_string("thing", "s", "made").size());
  r["equal_instance"] = std::to_string(c->find_equal_to_instance("thing", "parent", e->get_page()).size());
  r["equal_empty"] = std::to_string(c->find_equal_to_instance("thing", "parent", {}).size());
  kiv::instance_vector_t pages{e->get_page()};
  r["any"] = std::to_string(c->find_equal_to_any("thing", "parent", pages, true).size());
  c->begin_operation("set all");
  c->set_all("thing", "s", "every");
  c->set_flag_all("flag", true);
  c->set_recursive(e->get_page(), "flag", false);
  c->commit_operation();
  r["s_after"] = x->get_string("s");
  r["flag_after"] = yes(x->get_bool("flag"));
  c->begin_operation("aborted");
  kiv::instance_ref_t gone = c->create_instance("thing");
  gone->insert();
  c->abort_operation();
  r["all_after_abort"] = std::to_string(c->find_all("thing").size());
  try {
    c->create_instance("no_such_class");
  } catch (const std::exception& ex) {
    r["error"] = ex.what();
  }
  if (e->environment["flush"] == "yes") {
    c->flush_undo();
    r["undo_flushed"] = std::to_string(c->get_undo_count());
  }
  if (e->environment["remove_all"] == "yes") {
    c->begin_operation("remove all");
    c->remove_all();
    c->commit_operation();
    r["all_removed"] = std::to_string(c->find_all("thing").size());
  }
  e->result = true;
}

// Watches the event's instance: environment "members" (comma list, none for a removal watch)
// and "reference"; "unwatch" yes removes its watches.
void watch(kiv::event_if* e) {
  kiv::ref_t<kiv::context_if> c = e->get_context();
  if (e->environment["unwatch"] == "yes") {
    c->unwatch(e->get_instance());
  } else {
    kiv::string_list_t members = split(e->environment["members"]);
    c->watch(e->get_instance(), members, e->environment["reference"]);
  }
  e->result = true;
}

void class_monitor(kiv::event_if* e) {
  auto& env = e->environment;
  kiv::string_list_t members = split(env["members"]);
  e->get_context()->add_class_monitor(env["class"], env["create"], env["destroy"], env["change"], members);
  e->result = true;
}

// Locates the event's instance, its page and an empty object as "count" says (1 to 3).
void locate(kiv::event_if* e) {
  kiv::instance_vector_t list{e->get_instance(), e->get_page(), kiv::instance_ref_t{}};
  list.resize(static_cast<std::size_t>(std::stoi(e->environment["count"])));
  e->get_context()->locate(list, e->environment["mark"] == "yes");
  if (e->environment["reset"] == "yes") e->get_context()->reset_attention(true);
  e->result = true;
}

// The wiring slots on the event's instance (a segment or an end point).
void wiring(kiv::event_if* e) {
  kiv::ref_t<kiv::context_if> c = e->get_context();
  kiv::instance_ref_t i = e->get_instance();
  auto& r = e->results;
  r["ends"] = std::to_string(c->get_segment_ends(i).size());
  r["segments"] = std::to_string(c->get_segments(i).size());
  r["net"] = std::to_string(c->trace_net(std::stoi(e->environment["flags"]), i, {}).size());
  r["net_empty"] = std::to_string(c->trace_net(1, {}, {}).size());
  e->result = true;
}

// Keeps an instance object across calls ("keep"), then uses it again ("use").
void stale(kiv::event_if* e) {
  static kiv::instance_ref_t kept;
  if (e->environment["keep"] == "yes") kept = e->get_instance();
  if (e->environment["use"] == "yes") {
    e->results["valid"] = yes(kept->is_valid());
    e->results["n"] = std::to_string(kept->get_int("n"));
    e->results["class"] = kept->get_class_name();
    e->results["pointer"] = kept->get_odb3_pointer() ? "set" : "null";
    kept->set_int("n", 99);
    kept->remove();
    kept = nullptr;
  }
  e->result = true;
}

// Fills its bounds, as a draw function of a graphic does.
void box(kiv::draw_if* d) {
  d->set_brush(0x0000FF);
  d->fill_rectangle(kiv::rect_t{0, 0, 1, 1}, true);
  d->draw_line(kiv::point_t{d->bounds.x, d->bounds.y},
               kiv::point_t{d->bounds.x + d->bounds.width, d->bounds.y + d->bounds.height}, false);
  d->attributes["drawn"] = "box";
}


// Every drawing slot once, in relative coordinates.
void every_slot(kiv::draw_if* d) {
  const kiv::rect_t all{0, 0, 1, 1}, half{0.25, 0.25, 0.5, 0.5};
  const std::vector<kiv::point_t> tri{{0, 1}, {0.5, 0}, {1, 1}};
  const std::vector<kiv::point_t> curve{{0, 1}, {0.2, 0}, {0.8, 0}, {1, 1}};
  d->set_pen(1, 0x000000);
  d->set_brush(0xFFFFFF);
  d->set_font("Arial", 8, 0);
  d->set_brush_alpha(0x00FF00, 128);
  d->set_pen_alpha(2, 0xFF0000, 200);
  d->set_brush_gradient_alpha({0, 0}, {1, 1}, 0x0000FF, 255, 0xFF0000, 128, true);
  d->set_brush_gradient({0, 0}, {0, 1}, 0x0000FF, 0xFF0000, true);
  d->fill_vertical_gradient(all, 0x000000, 0xFFFFFF, true);
  d->draw_noise(half, 0x0000FF, 0x80, 3, true);
  d->draw_shading(all, 2, 0.5, true, false, true);
  d->fill_translucent(half, true);
  d->set_brush(0x00FFFF);
  d->fill_ellipse(half, true);
  d->draw_ellipse(half, true);
  d->draw_rectangle(all, true);
  d->fill_rectangle({0.1, 0.1, 0.1, 0.1}, true);
  d->draw_round_rectangle(half, 3, 3, true);
  d->fill_round_rectangle({0.6, 0.6, 0.3, 0.3}, 2, 2, true);
  d->draw_polygon(tri, true);
  d->fill_polygon(tri, true);
  d->draw_beziers(curve, true);
  d->fill_beziers(curve, true);
  d->draw_lines(tri, true);
  d->draw_line({0, 0}, {1, 1}, true);
  d->draw_image("no_such_image", half, true);
  d->fill_texture("no_such_image", half, true);
  d->draw_text("probe", all, 1, 1, true, false, true);
  d->fill_shape();
  d->draw_shape();
  d->draw_star(half, 0.5, 5, 0, true);
  d->get_context();
  d->get_instance();
}

// What the drawing object hands out, into its own map (for callers that built it).
void report(kiv::draw_if* d) {
  kiv::ref_t<kiv::context_if> c = d->get_context();
  d->attributes["root"] = c && c->get_root()->is_valid() ? "valid" : "none";
  kiv::instance_ref_t i = d->get_instance();
  d->attributes["class"] = i->is_valid() ? i->get_class_name() : "none";
  d->attributes["bounds"] = std::to_string(static_cast<int>(d->bounds.x)) + "," +
                            std::to_string(static_cast<int>(d->bounds.y)) + "," +
                            std::to_string(static_cast<int>(d->bounds.width)) + "," +
                            std::to_string(static_cast<int>(d->bounds.height));
}

// Sets pen and brush, then runs the reference in the drawn instance's "s".
void outer(kiv::draw_if* d) {
  d->set_pen(1, 0x00FF00);
  d->set_brush(0x00FF00);
  d->draw(d->get_instance()->get_string("s"));
}

// A box with the instance's "name" written in it, as a device draws its label.
void label(kiv::draw_if* d) {
  d->set_pen(1, 0x000000);
  d->draw_rectangle(kiv::rect_t{0, 0, 1, 1}, true);
  d->set_font("Arial", 8, 0);
  d->draw_text(d->get_instance()->get_string("name"), kiv::rect_t{0, 0, 1, 1}, 1, 1, false, false, true);
}

// Fills its bounds with whatever brush it was given.
void inner(kiv::draw_if* d) { d->fill_rectangle({0, 0, 1, 1}, true); }

// Fills far beyond its bounds.
void outside(kiv::draw_if* d) {
  d->set_brush(0x0000FF);
  d->fill_rectangle({-1000, -1000, 3000, 3000}, false);
}

// Bands of noise from one seed.
void noise(kiv::draw_if* d) { d->draw_noise({0, 0, 1, 1}, 0x0000FF, 0x80, 42, true); }

// Coordinates that cannot be drawn.
void unreasonable(kiv::draw_if* d) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  d->set_brush(0x0000FF);
  d->fill_rectangle({nan, 0, 1, 1}, true);
  d->fill_rectangle({0, 0, 1e30, 10}, false);
  d->fill_rectangle({0, 0, inf, 1}, true);
  d->fill_polygon({{0, 0}, {1e12, 0}, {0, 10}}, false);
  d->draw_line({0, 0}, {nan, 5}, false);
  d->draw_star({0, 0, 1, 1}, 0.5, -3, 0, true);
}

// A control-server link that is always connected.
void is_connected(kiv::event_if* e) { e->result = true; }

// A media library of three images; an import brings "new.png".
void get_image_list(kiv::event_if* e) {
  e->results["back.png"] = "";
  e->results["new.png"] = "";
  e->results["tile.png"] = "";
  e->result = true;
}
void media_import(kiv::event_if* e) {
  e->result = e->environment["image_only"] == "true";
  e->environment["media"] = "new.png";
}

// A draw function that fails after drawing a little.
void throws_drawing(kiv::draw_if* d) {
  d->fill_rectangle({0, 0, 1, 1}, true);
  throw std::runtime_error("draw failure");
}

// A scripted tool: the press selects what lies at the point and keeps the mouse, the release
// lets it go; an answer out of range; keys taken only for 'A'; a filter of instances.
void tool_press(kiv::event_if* e) {
  for (const kiv::instance_ref_t& i : e->find_at_point(kiv::point_t{e->values[4], e->values[5]})) e->select(i);
  e->tool_code = 1;
  e->tool_dragging = true;
}
void tool_release(kiv::event_if* e) {
  e->tool_code = e->get_odb3_instance() ? 3 : 0;
  e->tool_dragging = false;
}
void tool_code7(kiv::event_if* e) { e->tool_code = 7; }
void tool_key(kiv::event_if* e) { e->result = e->key == 'A'; }
void tool_filter(kiv::event_if* e) { e->result = e->get_odb3_instance() != nullptr; }

struct entry_t {
  const char* name;
  kiv::event_func_t function;
  std::uint32_t flags = 0;
};
constexpr entry_t events[] = {
    {"members", &members}, {"count", &count}, {"chain", &chain, kiv::func_runs_from_document},
    {"selection", &selection},
    {"through_application", &through_application, kiv::func_runs_from_document},
    {"objects", &objects}, {"fail", &fail},   {"throw", &throws},
    {"instance_slots", &instance_slots}, {"untracked", &untracked}, {"context_slots", &context_slots},
    {"watch", &watch},
    {"class_monitor", &class_monitor}, {"locate", &locate}, {"wiring", &wiring}, {"stale", &stale},
    {"is_connected", &is_connected}, {"get_image_list", &get_image_list}, {"media_import", &media_import},
    {"application_slots", &probe::application_slots}, {"kill_own_timer", &probe::kill_own_timer},
    {"start_timer", &probe::start_timer, kiv::func_runs_from_document},
    {"window_slots", &probe::window_slots}, {"worker_start", &probe::worker_start},
    {"worker_finish", &probe::worker_finish}, {"worker_done", &probe::worker_done},
    {"tool_press", &tool_press}, {"tool_release", &tool_release}, {"tool_code7", &tool_code7},
    {"tool_key", &tool_key}, {"tool_filter", &tool_filter},
    {"script", &probe::script}, {"script_init", &probe::script_init}, {"page_supplier", &probe::page_supplier},
};

struct draw_entry_t {
  const char* name;
  kiv::draw_func_t function;
};
constexpr draw_entry_t draws[] = {
    {"box", &box},     {"every_slot", &every_slot}, {"report", &report},   {"outer", &outer},
    {"inner", &inner}, {"outside", &outside},       {"noise", &noise},     {"unreasonable", &unreasonable},
    {"throws", &throws_drawing}, {"label", &label},
};

}  // namespace

KIV_EXPORT kiv::event_func_t cpp_event_func_get(const char* name) {
  for (const entry_t& e : events)
    if (name && std::strcmp(name, e.name) == 0) return e.function;
  return nullptr;
}

KIV_EXPORT std::uint32_t cpp_event_func_flags_get(const char* name) {
  for (const entry_t& e : events)
    if (name && std::strcmp(name, e.name) == 0) return e.flags;
  return 0;
}

KIV_EXPORT kiv::draw_func_t cpp_draw_func_get(const char* name) {
  for (const draw_entry_t& d : draws)
    if (name && std::strcmp(name, d.name) == 0) return d.function;
  return nullptr;
}
