/*
 * Defines the document's classes in the object database: their members with defaults and flags,
 * their tables and indexes, and the monitors that react to changes. create_document_classes()
 * takes one class after another; schema_t::make() creates a class with its table, and the code
 * after it adds members, indexes and further monitors. The local table variable means the table of
 * the last make(), so a class must get its indexes before the next call. Bases are looked up by
 * name and have to exist before their subclasses.
 */
#include "doc/schema.h"

#include <memory>

#include "doc/defs.h"
#include "doc/page_monitor.h"
#include "doc/segment_monitor.h"
#include "doc/symbolpoint_monitor.h"
#include "odb3/atom_table.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"

namespace doc {
namespace {

// Member flag words.
constexpr std::uint32_t plain = 0;
// Keeps a member out of both undo and storage; appearance_base uses it for its four flags.
constexpr std::uint32_t transient = odb3::flag_no_undo | odb3::flag_not_stored;                // 0x11
// Adds 0x06 to transient, for bookkeeping that is neither indexed nor watched, such as name_last.
constexpr std::uint32_t private_state = transient | odb3::flag_no_index | odb3::flag_no_watch;  // 0x17
// Leaves out flag_no_watch, unlike private_state: the one member using it, redraw, is a void that
// carries no value and serves by its notifications.
constexpr std::uint32_t notify_only =
    odb3::flag_no_undo | odb3::flag_no_index | odb3::flag_notify_every_store | odb3::flag_not_stored;  // 0x1B
constexpr std::uint32_t fixed = private_state | odb3::flag_constant;  // 0x57

// A class with its own table attached as its first monitor after the base.
struct schema_t {
  odb3::context_t* context;

  // Class and table parents are chosen apart, and a null one gives a root. object_base derives
  // from appearance_base but has a root table, while endpoint_base extends both the class and the
  // table of object_base.
  odb3::class_t* make(const std::string& name, const std::string* base, odb3::table_t*& table,
                      const std::string& table_name, const std::string* parent_table) {
    odb3::class_t* cls = base ? context->create_subclass_by_name(name, *base) : context->create_class(name);
    table = parent_table ? context->create_subtable_by_name(table_name, *parent_table)
                         : context->create_table(table_name);
    cls->add_monitor(table);
    return cls;
  }

  void atom(odb3::class_t* cls, const std::string& member, const std::string& def) {
    cls->add_member_atom_string(member, def, plain, context->atom_table.get());
  }
  // Serves for any indexed reference, not just a parent: segment_base passes first and second,
  // page_proxy_base its page. The table given must be that of cls.
  static void parent(odb3::class_t* cls, odb3::table_t* table, const std::string& member) {
    cls->add_member_reference(member, nullptr, plain);
    table->add_index_reference(member);
  }
};

}  // namespace

// Order matters: appearance_base precedes object_base and segment_base, object_base precedes
// endpoint_base and group, and endpoint_base precedes the four point classes built on it.
void create_document_classes(odb3::context_t* context) {
  schema_t s{context};
  odb3::table_t* table = nullptr;

  {
    namespace n = appearance_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::table_name, nullptr);
    for (const std::string* m : {&n::attention, &n::ghost, &n::error, &n::warning})
      c->add_member_bool(*m, false, transient);
  }
  {
    namespace n = object_base;
    odb3::class_t* c = s.make(n::class_name, &appearance_base::class_name, table, n::class_name, nullptr);
    s.parent(c, table, n::parent);
    c->add_member_void(n::redraw, notify_only);
    for (const std::string* m : {&n::rc_add_left, &n::rc_add_top, &n::rc_add_right, &n::rc_add_bottom})
      c->add_member_int(*m, 0, plain);
    c->add_member_int(n::z_order, 0, plain);
    s.atom(c, n::flags, "move size");
    s.atom(c, n::layers, "");
  }
  {
    namespace n = polygon;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    s.parent(c, table, n::parent);
    c->add_member_int(n::num_points, 0, plain);
    c->add_member_int(n::index, 0, plain);
    // Each polygon has point_count coordinate pairs, with suffixes 0 to point_count - 1, whatever
    // num_points holds.
    c->add_member_int(n::max_points, n::point_count, fixed);
    for (int i = 0; i < n::point_count; ++i) {
      c->add_member_float(n::x_prefix + std::to_string(i), 0.0f, plain);
      c->add_member_float(n::y_prefix + std::to_string(i), 0.0f, plain);
    }
  }
  {
    namespace n = shape_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    s.parent(c, table, n::parent);
  }
  {
    namespace n = endpoint_base;
    odb3::class_t* c = s.make(n::class_name, &object_base::class_name, table, n::class_name, &object_base::class_name);
    s.atom(c, n::domain, "");
    s.atom(c, n::direction, "horizontal");
  }
  {
    namespace n = symbolpoint_base;
    odb3::class_t* c = s.make(n::class_name, &endpoint_base::class_name, table, n::class_name, &endpoint_base::class_name);
    c->adopt_monitor(std::make_unique<symbolpoint_monitor_t>(context));
    c->add_member_string(n::name, "", plain);
    table->add_index_string(n::name);
    // name_last and domain_last serve symbolpoint_monitor_t, which compares them with the current
    // values to find what changed. They are not stored, so symbolpoint_on_create_t fills them from
    // the point itself.
    c->add_member_string(n::name_last, "", private_state);
    c->add_member_atom_string(n::domain_last, "", private_state, context->atom_table.get());
    // 0 stands for no system; symbolpoint_on_change_t passes a rename on only when this is not 0.
    c->add_member_uid_ref(n::system, 0, plain);
  }
  s.make(waypoint_base::class_name, &endpoint_base::class_name, table, waypoint_base::class_name,
         &endpoint_base::class_name);
  {
    namespace n = internalpoint_base;
    odb3::class_t* c = s.make(n::class_name, &endpoint_base::class_name, table, n::class_name, &endpoint_base::class_name);
    s.parent(c, table, n::xpoint);
  }
  s.make(externalpoint_base::class_name, &endpoint_base::class_name, table, externalpoint_base::class_name,
         &endpoint_base::class_name);
  {
    namespace n = segment_base;
    odb3::class_t* c = s.make(n::class_name, &appearance_base::class_name, table, n::class_name, nullptr);
    c->adopt_monitor(std::make_unique<segment_monitor_t>(context));
    s.parent(c, table, n::first);
    s.parent(c, table, n::second);
  }
  {
    namespace n = controlpoint_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    s.parent(c, table, n::segment);
    c->add_member_float(n::pt_add_x, 0.0f, plain);
    c->add_member_float(n::pt_add_y, 0.0f, plain);
    c->add_member_float(n::pt_mul_x, 0.5f, plain);
    c->add_member_float(n::pt_mul_y, 0.5f, plain);
    c->add_member_int(n::index, 0, plain);
    c->add_member_float(n::force, 25.0f, plain);
  }
  {
    namespace n = page_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    c->adopt_monitor(std::make_unique<page_monitor_t>(context));
    s.parent(c, table, n::parent);
    c->add_member_string(n::title, "Untitled page", plain);
    table->add_index_string(n::title);
    c->add_member_int(n::color_rgb, 0xE5E5E5, plain);
    s.atom(c, n::on_paint, "");
    c->add_member_string(n::image, "", plain);
    c->add_member_int(n::draw_style, 0, plain);
    c->add_member_int(n::index, 0, plain);
    c->add_member_bool(n::visible, true, plain);
    c->add_member_bool(n::lower_pane, false, plain);
    context->add_class_alias(n::alias, n::class_name);
  }
  {
    namespace n = root_page_cookie_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    s.parent(c, table, n::parent);
    c->add_member_bool(n::b_tab_visible, true, plain);
  }
  {
    namespace n = page_proxy_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    // A second page_monitor_t beside the one of page_base, so a change to that monitor affects
    // both pages and proxies.
    c->adopt_monitor(std::make_unique<page_monitor_t>(context));
    s.parent(c, table, n::parent);
    s.parent(c, table, n::page);
    c->add_member_string(n::title, "Untitled page", plain);
    table->add_index_string(n::title);
    c->add_member_int(n::index, 0, plain);
    c->add_member_bool(n::visible, true, plain);
    c->add_member_bool(n::lower_pane, false, plain);
  }
  {
    namespace n = page_lock_base;
    odb3::class_t* c = s.make(n::class_name, nullptr, table, n::class_name, nullptr);
    s.parent(c, table, n::parent);
    c->add_member_string(n::hash, "", plain);
    // Neither stored nor undone, so it starts as false in a newly loaded lock.
    c->add_member_bool(n::authenticated, false, private_state);
  }
  {
    // The group's table is attached after its member.
    namespace n = group;
    // make() does not fit here because it attaches the table before any member is added.
    odb3::class_t* c = context->create_subclass_by_name(n::class_name, object_base::class_name);
    s.atom(c, n::on_paint, "");
    c->add_monitor(context->create_subtable_by_name(n::class_name, object_base::class_name));
  }
}

}  // namespace doc
