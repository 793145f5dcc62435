// Document and instance objects of the fake host over the object database, and the test schema.
#include "objects.h"

#include "odb3/class.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "ox/exception.h"

namespace fake_host {

namespace {

// As the host's: the object keeps its instance's serial number and reads as not valid once the
// instance is freed, so that a plug-in may keep it.
class instance_t : public counted_t<kiv::instance_if> {
public:
  // The serial number is copied now because the instance may be freed later, when it can no longer
  // be read. A null instance gets serial 0.
  instance_t(host_t::source_t* source, odb3::instance_t* instance)
      : source_(source), instance_(instance), serial_(instance ? instance->serial : 0) {}

  // Looks at the instance without telling the source, unlike the two pointer accessors that go
  // through released.
  odb3::instance_t* raw() const { return live(); }

  bool has_member(const std::string& member) override { return get().has_member(member); }
  // Uses live rather than get, so a freed or null instance gives false here, where the member
  // accessors throw.
  bool is_valid() override { return live() != nullptr; }
  void insert() override {
    // A second insert does nothing. The call to get also throws for a dead instance, so instance_
    // can be used directly below.
    if (get().inserted) return;
    if (source_) source_->disowned(instance_);  // first: a failed insert leaves it to the rollback
    instance_->insert();
  }
  // An instance that was never inserted is left alone, and a dead one throws.
  void remove() override {
    if (get().inserted) instance_->remove();
  }
  // Hands out the bare pointer, so the source is told to let go of the instance. The result is
  // null once the instance is freed.
  odb3::instance_t* get_odb3_instance() override { return released(); }
  std::string get_class_name() override { return get().get_class_name(); }
  // When object yields no instance, the member keeps its value; it is not cleared.
  void set_instance(const std::string& member, kiv::instance_ref_t object) override {
    odb3::instance_t* target = fun::interface_source().host_instance(object.get());
    if (target) get().set(member, odb3::value_t(target));
  }
  void set_string(const std::string& member, const std::string& value) override {
    get().set(member, odb3::value_t(value));
  }
  void set_double(const std::string& member, double value) override { get().set(member, odb3::value_t(value)); }
  void set_double_untracked(const std::string& member, double value) override {
    get().set_untracked(member, odb3::value_t(value));
  }
  void set_string_untracked(const std::string& member, const std::string& value) override {
    get().set_untracked(member, odb3::value_t(value));
  }
  void set_int(const std::string& member, std::int32_t value) override {
    get().set(member, odb3::value_t(static_cast<int>(value)));
  }
  std::int32_t get_int(const std::string& member) override { return get().get_int(member); }
  double get_double(const std::string& member) override { return get().get_double(member); }
  std::string get_string(const std::string& member) override { return get().get_string(member); }
  // The caller gets a wrapper even when the member holds no instance, so the test to make is
  // is_valid, not a null check on the reference.
  kiv::instance_ref_t get_instance(const std::string& member) override {
    return new instance_t(source_, get().get_instance(member));
  }
  bool get_bool(const std::string& member) override { return get().get_bool(member); }
  bool is_kind_of(const std::string& class_name) override { return get().is_kind_of(class_name); }
  bool is_inserted() override { return get().inserted; }
  odb3::instance_t* get_odb3_pointer() override { return released(); }

private:
  // Asks by serial number before the pointer is used, since instance_ may point to freed memory.
  // Other methods must come through here or get before touching it.
  odb3::instance_t* live() const { return instance_ && odb3::instance_alive(serial_) ? instance_ : nullptr; }

  // Reports to the source on each call, so disowned has to cope with an instance it was told about
  // before.
  odb3::instance_t* released() const {
    odb3::instance_t* instance = live();
    if (source_ && instance) source_->disowned(instance);
    return instance;
  }

  // Turns a dead or null instance into an exception, which spares the accessors above a check of
  // their own.
  odb3::instance_t& get() const {
    odb3::instance_t* instance = live();
    if (!instance) throw ox::exception_t("instance_if: the object wraps no instance");
    return *instance;
  }

  // May be null, as current_source can return null; hence the checks before each use.
  host_t::source_t* source_;
  // Not owned, and possibly dangling after the instance is freed.
  odb3::instance_t* instance_;
  std::uint32_t serial_;
};

// Null when no host is alive, or when the installed interface source is not the fake host's.
// Wrappers made then work without ownership reports.
host_t::source_t* current_source() {
  host_t* host = host_t::current();
  return host ? dynamic_cast<host_t::source_t*>(&fun::interface_source()) : nullptr;
}

// Keeps the order of the list; an empty list gives an empty vector.
kiv::instance_vector_t wrap(const odb3::instance_list_t& list) {
  kiv::instance_vector_t out;
  for (odb3::instance_t* instance : list) out.push_back(new instance_t(current_source(), instance));
  return out;
}

// Gives a text even without an instance, so that recording a call does not throw: unwatch on such
// an object is logged as "unwatch (none)".
std::string class_of(kiv::instance_if* object) {
  odb3::instance_t* instance = fun::interface_source().host_instance(object);
  return instance ? instance->get_class_name() : std::string("(none)");
}

// Queries, operations and set_all go to the object database. Calls such as watch, locate and the
// net functions only leave a line in the host's list of calls.
class context_t : public counted_t<kiv::context_if> {
public:
  context_t(host_t::source_t& source, odb3::context_t* context) : source_(source), context_(context) {}

  kiv::instance_ref_t get_root() override { return new instance_t(&source_, context_->root); }
  kiv::instance_ref_t create_instance(const std::string& class_name) override {
    odb3::instance_t* instance = context_->create_instance(class_name);
    // The source learns of the instance while it is not yet inserted. The wrapper's insert, or
    // handing out its pointer, later withdraws it through disowned.
    source_.created(instance);
    return new instance_t(&source_, instance);
  }
  void unwatch(kiv::instance_ref_t instance) override { record("unwatch " + class_of(instance.get())); }
  // For a page with the members name and parent and the reference r, the recorded line is "watch
  // page name parent r".
  void watch(kiv::instance_ref_t instance, kiv::string_list_t& members, const std::string& reference) override {
    std::string line = "watch " + class_of(instance.get());
    for (const std::string& member : members) line += " " + member;
    record(line + " " + reference);
  }
  void reset_attention(bool ghost) override { record(std::string("reset_attention ") + (ghost ? "1" : "0")); }
  // Only the number of instances is kept: two instances with mark set give "locate 2 1".
  void locate(kiv::instance_vector_t instances, bool mark) override {
    record("locate " + std::to_string(instances.size()) + (mark ? " 1" : " 0"));
  }
  kiv::instance_vector_t find_equal(const std::string& table, const std::string& member, std::int32_t value) override {
    return wrap(context_->find_equal(table, member, value));
  }
  kiv::instance_vector_t find_equal_to_string(const std::string& table, const std::string& member,
                                              const std::string& value) override {
    return wrap(context_->find_equal_to_string(table, member, value));
  }
  kiv::instance_vector_t find_all(const std::string& table) override { return wrap(context_->find_all(table)); }
  kiv::instance_vector_t find_equal_to_instance(const std::string& table, const std::string& member,
                                                kiv::instance_ref_t instance) override {
    return wrap(context_->find_equal_to_instance(table, member, fun::interface_source().host_instance(instance.get())));
  }
  kiv::instance_vector_t find_equal_to_any(const std::string& table, const std::string& member,
                                           kiv::instance_vector_t& instances, bool recursive) override {
    odb3::instance_list_t targets;
    // Objects without an instance are skipped, so the search may run with fewer targets than were
    // passed in, or with none.
    for (const kiv::instance_ref_t& object : instances)
      if (odb3::instance_t* target = fun::interface_source().host_instance(object.get())) targets.push_back(target);
    return wrap(context_->find_equal_to_any(table, member, targets, recursive));
  }
  std::int32_t get_undo_count() override { return context_->get_undo_count(); }
  bool is_modified() override {
    host_t* host = host_t::current();
    // Compares for difference, not for greater: saved at 3, a count of 4 or of 2 reads as
    // modified, and a count of 3 again does not. Without a host the answer is false.
    return host && context_->get_undo_count() != host->saved_undo_count();
  }
  bool is_loading() override { return (context_->get_flags() & odb3::context_flag_loading) != 0; }
  void begin_operation(const std::string& description) override { context_->begin_operation(description); }
  void abort_operation() override { context_->abort_operation(); }
  void commit_operation() override { context_->commit_operation(); }
  void remove_all() override { context_->remove_all(); }
  void flush_undo() override { context_->flush_undo(); }
  void add_class_monitor(const std::string& class_name, const std::string& on_create, const std::string& on_destroy,
                         const std::string& on_change, kiv::string_list_t& members) override {
    // The three references are written in the order create, destroy, change. An empty one leaves
    // two blanks in a row, which an expected line must reproduce.
    std::string line = "add_class_monitor " + class_name + " " + on_create + " " + on_destroy + " " + on_change;
    for (const std::string& member : members) line += " " + member;
    record(line);
  }
  void set_all(const std::string& table, const std::string& member, const std::string& value) override {
    context_->set_all(table, member, value);
  }
  void set_recursive(kiv::instance_ref_t instance, const std::string& member, bool value) override {
    record("set_recursive " + class_of(instance.get()) + " " + member + (value ? " 1" : " 0"));
  }
  void set_flag_all(const std::string& member, bool value) override {
    record("set_flag_all " + member + (value ? " 1" : " 0"));
  }
  // This and the two net functions below record the call and find nothing, so a plug-in under test
  // always gets an empty list from them.
  kiv::instance_vector_t get_segment_ends(kiv::instance_ref_t segment) override {
    record("get_segment_ends " + class_of(segment.get()));
    return {};
  }
  kiv::instance_vector_t get_segments(kiv::instance_ref_t end_point) override {
    record("get_segments " + class_of(end_point.get()));
    return {};
  }
  kiv::instance_vector_t trace_net(std::int32_t flags, kiv::instance_ref_t first, kiv::instance_ref_t second) override {
    record("trace_net " + std::to_string(flags) + " " + class_of(first.get()) + " " + class_of(second.get()));
    return {};
  }

private:
  void record(const std::string& line) { source_.host.record_call(line); }

  // A reference, so the source must outlive each context object that a plug-in still holds.
  host_t::source_t& source_;
  odb3::context_t* context_;
};

void add_string(odb3::class_t* cls, const char* name) { cls->add_member_string(name, "", 0); }

}  // namespace

// The way in for other source files, because context_t is local to this one.
kiv::ref_t<kiv::context_if> make_context(host_t::source_t& source, odb3::context_t* context) {
  return new context_t(source, context);
}

// Takes the source from the current host rather than from the caller, so the wrapper may end up
// with none.
kiv::instance_ref_t make_instance(odb3::instance_t* instance) { return new instance_t(current_source(), instance); }

// The cast gives null for a null object and for another implementation of the interface; raw adds
// null for a freed instance.
odb3::instance_t* instance_of(kiv::instance_if* object) {
  auto* ours = dynamic_cast<instance_t*>(object);
  return ours ? ours->raw() : nullptr;
}

void build_test_schema(odb3::context_t& context) {
  // The class "object" stands for the whole schema: if it is already there, none of the other
  // classes or tables are added.
  if (context.get_class("object", false)) return;
  odb3::class_t* object = context.create_class("object");
  add_string(object, "name");
  object->add_member_reference("parent", nullptr, 0);
  // Searches take the table's name, not the class's: objects are found under "object_base".
  object->add_monitor(context.create_table("object_base"));
  odb3::class_t* page_base = context.create_subclass("page_base", object);
  page_base->add_monitor(context.create_table("page_base"));
  // Gets no table of its own, and neither does "settings" below; a class has to exist before
  // subclasses are made from it.
  context.create_subclass("page", page_base);
  context.create_subclass("settings", object);
  odb3::class_t* argument = context.create_subclass("device_argument", object);
  add_string(argument, "ruid");
  add_string(argument, "value");
  argument->add_monitor(context.create_table("device_argument"));
  odb3::class_t* version = context.create_subclass("project_version", object);
  add_string(version, "version");
  version->add_monitor(context.create_table("project_version"));
}

}  // namespace fake_host
