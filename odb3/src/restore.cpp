#include "odb3/restore.h"

#include <algorithm>

#include <ox/exception.h>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/token.h"

namespace odb3 {

restore_abc::restore_abc(context_t* context_) : context(context_), current(nullptr), ignored(0) {}

restore_abc::~restore_abc() = default;

void restore_abc::set_root(instance_t* root) {
  instances[id_null] = nullptr;
  instances[id_root] = root;
}

void restore_abc::discard_instances() noexcept {
  for (auto& [id, instance] : instances)
    if (id > id_root) delete instance;
  instances.clear();
  current = nullptr;
}

void restore_abc::load() {
  try {
    restore();
    // The lowest such id is named, so that the message does not depend on the hash order.
    std::uint32_t missing = 0;
    for (const auto& [id, instance] : instances)
      if (id > id_root && !instance->instance_class && (missing == 0 || id < missing)) missing = id;
    if (missing)
      throw ox::exception_t("file contains corrupt or invalid data: instance %u is referenced but has no record",
                            static_cast<unsigned>(missing));
  } catch (...) {
    discard_instances();
    throw;
  }
}

std::size_t restore_abc::get_instances(instance_set_t& out) {
  // Sorted into creation order first, so that each insertion lands at the end of the set.
  instance_list_t read;
  read.reserve(instances.size());
  for (const auto& [id, instance] : instances)
    if (id > id_root) read.push_back(instance);
  std::sort(read.begin(), read.end(), instance_order_t());
  for (instance_t* instance : read) out.insert(out.end(), instance);
  return read.size();
}

void restore_abc::begin_instance(const std::string& class_name, std::uint32_t id) {
  if (id <= id_root)
    throw ox::exception_t("file contains corrupt or invalid data: a record has id %u", static_cast<unsigned>(id));
  auto cached = class_cache_.find(class_name);
  if (cached == class_cache_.end()) cached = class_cache_.emplace(class_name, context->get_class(class_name, false)).first;
  class_t* cls = cached->second;
  if (!cls) {
    ++ignored;
    log_line("class " + class_name + " does not exist");
    cls = context->get_class("__null_class__", true);
  }
  auto found = instances.find(id);
  if (found == instances.end()) {
    found = instances.emplace(id, new instance_t(cls)).first;
  } else {
    // Only a placeholder left by a forward reference may receive a class.
    if (found->second->instance_class)
      throw ox::exception_t("file contains corrupt or invalid data: instance %u has two records",
                            static_cast<unsigned>(id));
    found->second->set_class(cls);
  }
  current = found->second;
}

void restore_abc::set_value(const std::string& name, const value_t& value) {
  if (!current) throw ox::exception_t("restore_abc: no current object");
  try {
    current->instance_class->set(current, name, value);
  } catch (const std::exception&) {
    log_line("ignoring " + name + "=" + value.get_string());
    ++ignored;
  }
}

void restore_abc::set_int(const std::string& name, std::int32_t value) { set_value(name, value_t(value)); }
void restore_abc::set_float(const std::string& name, float value) { set_value(name, value_t(value)); }
void restore_abc::set_double(const std::string& name, double value) { set_value(name, value_t(value)); }
void restore_abc::set_string(const std::string& name, const std::string& value) { set_value(name, value_t(value)); }
void restore_abc::set_bool(const std::string& name, bool value) { set_value(name, value_t(value)); }

void restore_abc::set_reference(const std::string& name, std::uint32_t id) {
  if (!current) throw ox::exception_t("restore_abc: no current object");
  instance_t* target = nullptr;
  if (auto found = instances.find(id); found != instances.end()) {
    target = found->second;
  } else if (id > id_root) {
    // A forward reference: the record that comes later fills this placeholder in.
    target = instances.emplace(id, new instance_t()).first->second;
  }
  set_value(name, value_t(target));
}

void restore_file(instance_set_t& out, instance_t* root, context_t* context, const std::string& path,
                  std::int32_t format) {
  if (format == 1) throw ox::exception_t("Restoration from XML not supported");
  if (format != 0) throw ox::exception_t("Unexpected case");
  restore_bin_t reader(context, path);
  reader.set_root(root);
  reader.load();
  reader.get_instances(out);
}

}  // namespace odb3
