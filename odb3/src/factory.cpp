/*
 * Loads an XML schema and builds the database's classes from it, each with a table of the same
 * name. Every class element is read into a plain description, and insert_class turns that into
 * members, indexes, monitors and scripts. Elements are handled in document order, so a base class
 * or an external member's base must be defined before the class that uses it. A class that fails
 * halfway is rolled back, while those before it stay, and create then logs the error and returns
 * false.
 */
#include "odb3/factory.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include <ox/exception.h>
#include <ox/lxml/document.h>
#include <ox/lxml/node.h>
#include <ox/lxml/preprocessor.h>
#include <ox/lxml/xpath.h>
#include <ox/text.h>

#include "odb3/action.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/monitor.h"
#include "odb3/table.h"

namespace odb3 {
namespace {

// The number part at the start of a text: blanks skipped, then sign and digits.
std::string_view number_start(const std::string& text, bool& negative) {
  // "  -42px" gives negative as true and returns "42px". Only one sign is taken, so "--5" returns
  // "-5", which both number readers turn into zero.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  return std::string_view(text).substr(i);
}

// The match is exact: "1", "TRUE" and an empty text all count as false.
bool is_true(const std::string& text) { return text == "true"; }

// One table subscribed to the class, with an index added to it for a member.
struct added_index_t {
  table_t* table;
  std::string member;
};

// Undoes what a failed insert_class made, so that no half-built class or table remains.
class class_rollback_t {
public:
  explicit class_rollback_t(context_t* context_) : context(context_) {}
  ~class_rollback_t() {
    if (done) return;
    // Indexes go first, while their tables surely still exist. Only those added to external tables
    // are listed, because an index on the class's own table goes away with that table.
    for (auto& [table, member] : indexes) table->remove_index(member);
    // Last made, first removed. The list names only tables this insert created, so an external
    // table that existed before is kept.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) context->remove_table(*it);
    if (!class_name.empty()) context->classes.erase(class_name);
    // Puts back the lock state the base had before the subclass was made.
    if (base) base->locked = base_was_locked;
  }

  context_t* context;
  std::string class_name;
  class_t* base = nullptr;
  bool base_was_locked = false;
  std::vector<std::string> tables;
  std::vector<added_index_t> indexes;
  // Set at the very end of insert_class; until then the destructor undoes everything recorded so
  // far.
  bool done = false;
};

// The uid types are indexed as plain ints and both string types as strings. A type not named here
// adds nothing.
void add_index(table_t* table, const std::string& type, const std::string& member) {
  if (type == "float") table->add_index_float(member);
  else if (type == "double") table->add_index_double(member);
  else if (type == "string" || type == "atom_string") table->add_index_string(member);
  else if (type == "ref") table->add_index_reference(member);
  else if (type == "int" || type == "uid" || type == "uid_ref") table->add_index_int(member);
  else if (type == "bool") table->add_index_bool(member);
}

class_description_t read_class(ox::lxml::element_t* element) {
  class_description_t d;
  d.name = element->attribute_value("name", "");
  d.base_class = element->attribute_value("base_class", "");
  d.on_create = element->attribute_value("on_create", "");
  d.on_create_and_load = element->attribute_value("on_create_and_load", "");
  d.on_destroy = element->attribute_value("on_destroy", "");
  for (ox::lxml::node_t* child : element->children()) {
    auto* m = dynamic_cast<ox::lxml::element_t*>(child);
    // Text, comments, other elements and members in an XML namespace are passed over.
    if (!m || m->name() != "member" || !m->namespace_name().empty()) continue;
    member_description_t md;
    md.type = m->attribute_value("type", "");
    md.name = m->attribute_value("name", "");
    md.value = m->attribute_value("value", "");
    md.on_change = m->attribute_value("on_change", "");
    md.external_table = m->attribute_value("external_table", "");
    md.table = is_true(m->attribute_value("table", ""));
    // This and the next three settings are on when the attribute is absent; table, shared,
    // constant and simple are off. Writing anything but "true" turns a setting off.
    md.undo = is_true(m->attribute_value("undo", "true"));
    md.watch = is_true(m->attribute_value("watch", "true"));
    md.delta = is_true(m->attribute_value("delta", "true"));
    md.persist = is_true(m->attribute_value("persist", "true"));
    md.shared = is_true(m->attribute_value("shared", ""));
    md.constant = is_true(m->attribute_value("constant", ""));
    md.simple = is_true(m->attribute_value("simple", ""));
    // If a name is repeated within a class element, the later member replaces the earlier one.
    d.members[md.name] = std::move(md);
  }
  return d;
}

}  // namespace

std::int32_t schema_int(const std::string& text) {
  bool negative;
  std::string_view rest = number_start(text, negative);
  std::int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') break;
    // Capping at INT_MAX + 1 keeps long inputs from overflowing and still leaves room for INT_MIN.
    // "-2147483648" reaches 2147483648 and is negated to INT_MIN, while "99999999999" stops at the
    // same cap and is clamped to 2147483647.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t(INT_MAX) + 1);
  }
  if (negative) value = -value;
  // Text without leading digits gives 0, and "12abc" gives 12.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

double schema_double(const std::string& text) {
  bool negative;
  std::string_view rest = number_start(text, negative);
  // Only digits may start the number: no infinity, nan or hexadecimal forms.
  const bool digit_first = !rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]));
  const bool point_first = rest.size() > 1 && rest[0] == '.' && std::isdigit(static_cast<unsigned char>(rest[1]));
  // A sign alone, a lone point or a word gives 0. "-.5e1x" passes as point first, is read up to
  // the x as 5, and comes back as -5.
  if (!digit_first && !point_first) return 0.0;
  double value = 0.0;
  auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;  // overflow reads as infinity
  else if (result.ec != std::errc()) value = 0.0;
  return negative ? -value : value;
}

// Most flags mark a setting that is switched off. A member read with no optional attributes
// therefore carries flag_no_index and nothing else.
std::uint32_t member_description_t::flags() const {
  std::uint32_t f = 0;
  if (!undo) f |= flag_no_undo;
  if (!table && external_table.empty()) f |= flag_no_index;
  if (!watch) f |= flag_no_watch;
  if (!delta) f |= flag_notify_every_store;
  if (!persist) f |= flag_not_stored;
  if (shared) f |= flag_shared;
  if (constant) f |= flag_constant;
  if (simple) f |= flag_simple;
  return f;
}

void odb_factory_t::insert_class(const class_description_t* d) {
  if (!d) return;
  // Names are recorded only after the matching create call succeeds. If the class name is already
  // taken, the rollback has nothing to erase and the existing class survives.
  class_rollback_t rollback(context);

  class_t* cls;
  table_t* table;
  if (d->base_class.empty()) {
    cls = context->create_class(d->name);
    rollback.class_name = d->name;
    table = context->create_table(d->name);
  } else {
    class_t* base = context->get_class(d->base_class, true);
    // Read before create_subclass, so that the rollback restores the state from before that call.
    const bool was_locked = base->locked;
    cls = context->create_subclass(d->name, base);
    rollback.class_name = d->name;
    rollback.base = base;
    rollback.base_was_locked = was_locked;
    // The base's own name, so that a base named through an alias still finds its table.
    table = context->create_subtable(d->name, context->get_table(base->name, true));
  }
  rollback.tables.push_back(d->name);

  // Made on first use, so a class without scripts gets no action monitor. It belongs to this
  // function until the class adopts it, and is freed if something throws earlier.
  std::unique_ptr<action_monitor_t> actions;
  auto action_monitor = [&]() -> action_monitor_t* {
    if (!actions) actions = std::make_unique<action_monitor_t>(context);
    return actions.get();
  };
  if (!d->on_create.empty()) action_monitor()->add_script_on_create(d->on_create, false);
  if (!d->on_create_and_load.empty()) action_monitor()->add_script_on_create(d->on_create_and_load, true);
  if (!d->on_destroy.empty()) action_monitor()->add_script_on_destroy(d->on_destroy);

  for (const auto& [name, m] : d->members) {
    const std::uint32_t flags = m.flags();

    table_t* external = nullptr;
    if (!m.external_table.empty()) {
      // Several classes can share an external table: the first to name it creates it, without a
      // parent, and later ones find it.
      external = context->get_table(m.external_table, false);
      if (!external) {
        external = context->create_table(m.external_table);
        rollback.tables.push_back(m.external_table);
      }
      cls->add_monitor(external);
      // Clearing the pointer skips both the indexing and its rollback entry; otherwise a failure
      // here would remove an index that another class made.
      if (external->find_index(name)) external = nullptr;  // already indexed there or above
    }

    const bool indexed = m.type != "void" && m.type != "inherited";
    if (m.type == "float") cls->add_member_float(name, static_cast<float>(schema_double(m.value)), flags);
    else if (m.type == "double") cls->add_member_double(name, schema_double(m.value), flags);
    else if (m.type == "string") cls->add_member_string(name, m.value, flags);
    else if (m.type == "atom_string") cls->add_member_atom_string(name, m.value, flags, context->atom_table.get());
    else if (m.type == "ref") cls->add_member_reference(name, nullptr, flags);
    else if (m.type == "int") cls->add_member_int(name, schema_int(m.value), flags);
    else if (m.type == "uid") cls->add_member_uid(name, schema_int(m.value), flags);
    else if (m.type == "uid_ref") cls->add_member_uid_ref(name, schema_int(m.value), flags);
    else if (m.type == "bool") cls->add_member_bool(name, is_true(m.value), flags);
    else if (m.type == "void") cls->add_member_void(name, flags);
    else if (m.type == "inherited") {
      // An inherited member is only checked, not added again. The entry lets this class attach
      // change scripts to it or subscribe to an external table.
      if (!cls->find_member(name))
        throw ox::exception_t("odb_factory_t::insert_class: inherited member " + name +
                              " not found in base class for class " + d->name);
    } else {
      throw ox::exception_t("odb_factory_t::insert_class: unknown type name : " + m.type);
    }

    if (indexed) {
      if (m.table) add_index(table, m.type, name);
      if (external) {
        add_index(external, m.type, name);
        // Recorded because the external table may outlive a failed insert.
        rollback.indexes.push_back({external, name});
      }
    }

    if (!m.on_change.empty()) {
      // One on_change text can hold several scripts separated by semicolons, and each is
      // registered separately for the member.
      ox::tokens_t scripts(m.on_change, ";", true);
      for (const std::string& script : scripts.tokens()) action_monitor()->add_script_on_change(name, script);
    }
  }

  cls->add_monitor(table);
  if (actions) cls->adopt_monitor(std::move(actions));
  // Must stay last: an exception from any step above has to find this still false.
  rollback.done = true;
}

bool factory_t::create(const std::string& path, const std::vector<std::string>& search_directories) {
  try {
    ox::lxml::document_t document;
    document.load_file(path);
    ox::lxml::preprocessor_t preprocessor(&document);
    for (const auto& directory : search_directories) preprocessor.add_search_path(directory);
    // Includes are found in the search directories, then beside the schema file.
    const auto slash = path.find_last_of('/');
    // "data/schema.xml" adds "data", and a bare "schema.xml" adds the current directory.
    preprocessor.add_search_path(slash == std::string::npos ? std::string(".") : path.substr(0, slash));
    ox::lxml::element_t* root = preprocessor.process(document.root(), -1);
    ox::lxml::element_t* schema = ox::lxml::to_element(ox::lxml::select_single_node(root, "schema"));
    for (ox::lxml::node_t* child : schema->children()) {
      auto* element = dynamic_cast<ox::lxml::element_t*>(child);
      if (!element || !element->namespace_name().empty()) continue;
      if (element->name() == "class_alias") {
        const std::string old_name = element->attribute_value("old_name", "");
        const std::string new_name = element->attribute_value("new_name", "");
        // An alias with either name empty is ignored. Classes later in the schema can use it to
        // name their base.
        if (!old_name.empty() && !new_name.empty()) context->add_class_alias(old_name, new_name);
      } else if (element->name() == "class") {
        const class_description_t description = read_class(element);
        insert_class(&description);
      }
    }
    return true;
  } catch (const std::exception& e) {
    // Standard and other exceptions both end here, so callers learn of a failure only from the
    // false result and the log.
    log_line("exception in odb3::factory_t::create loading " + path + " - " + e.what());
  } catch (...) {
    log_line("exception in odb3::factory_t::create loading " + path + " - unknown");
  }
  return false;
}

}  // namespace odb3
