#include "odb3/restore.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <typeinfo>

#include <ox/exception.h>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/member_mgr.h"
#include "odb3/pointer_map.h"
#include "odb3/token.h"

namespace odb3 {

void id_map_t::assign_beyond(std::uint32_t id, instance_t* instance) {
  if (id >= dense_bound_) {
    sparse_[id] = instance;
    return;
  }
  // Grown by half again each time, not to the id: records come with ids ascending.
  if (id >= dense_.size())
    dense_.resize(std::min<std::size_t>(std::max<std::size_t>(std::size_t(id) + 1, dense_.size() * 3 / 2), dense_bound_), nullptr);
  dense_[id] = instance;
}

void id_map_t::clear() noexcept {
  dense_.clear();
  sparse_.clear();
}

restore_abc::restore_abc(context_t* context_) : context(context_), current(nullptr), ignored(0) {}

restore_abc::~restore_abc() = default;

void restore_abc::set_root(instance_t* root) {
  instances.assign(id_null, nullptr);
  instances.assign(id_root, root);
}

void restore_abc::discard_instances() noexcept {
  instances.for_each_record([](std::uint32_t, instance_t* instance) { delete instance; });
  instances.clear();
  made_.clear();
  unfilled_ = 0;
  current = nullptr;
}

void restore_abc::load(accept_t accept) {
  try {
    restore();
    if (unfilled_ != 0) {
      // The lowest such id is named, so that the message does not depend on the hash order.
      std::uint32_t missing = 0;
      instances.for_each_record([&missing](std::uint32_t id, instance_t* instance) {
        if (!instance->instance_class && (missing == 0 || id < missing)) missing = id;
      });
      if (missing) refuse_missing_record(missing);
    }
    if (accept == accept_t::dependents_of_root) {
      const left_out_map_t out = left_out();
      if (!out.empty()) refuse_left_out(out);
    }
  } catch (...) {
    discard_instances();
    throw;
  }
}

restore_abc::left_out_map_t restore_abc::left_out() const {
  // As add_dependents marks them from the root: a record is kept once it has a reference the
  // store follows and each of them leads to the root or to a record kept. Each record waits for
  // its references; the root and every record kept release those that refer to them.
  instance_t* const root = instances.find(id_root);
  std::vector<instance_t*> records;
  records.reserve(instances.size());
  detail::pointer_map_T<const instance_t, std::uint32_t> index;  // record to its place in `records`
  index.reserve(instances.size());
  instances.for_each_record([&](std::uint32_t, instance_t* record) {
    if (of_unknown_class(record)) return;
    index[record] = static_cast<std::uint32_t>(records.size());
    records.push_back(record);
  });
  const std::uint32_t none = static_cast<std::uint32_t>(records.size());
  const auto index_of = [&](const instance_t* target) {
    const std::uint32_t* at = target ? index.find(target) : nullptr;
    return at ? *at : none;
  };
  // The references each class follows, found once per class.
  std::unordered_map<const class_t*, std::vector<const member_mgr_abc*>> followed_by;
  const class_t* last_class = nullptr;
  const std::vector<const member_mgr_abc*>* last_followed = nullptr;
  const auto followed = [&](const class_t* cls) -> const std::vector<const member_mgr_abc*>& {
    if (cls != last_class) {
      auto [at, fresh] = followed_by.try_emplace(cls);
      if (fresh)
        for (const std::string& member : cls->reference_members) at->second.push_back(cls->lookup(member));
      last_class = cls;
      last_followed = &at->second;
    }
    return *last_followed;
  };
  const auto target_of = [](const instance_t* record, const member_mgr_abc* member) {
    const value_t value = member->read(record->storage);
    return value.type == type_instance ? static_cast<instance_t*>(value.datum.p) : nullptr;
  };
  // Each record's references to records, as (target, referrer), then by target.
  std::vector<std::uint32_t> waiting(records.size(), 0), referred(records.size() + 1, 0), queue;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  edges.reserve(records.size());
  for (std::uint32_t n = 0; n < none; ++n) {
    const std::vector<const member_mgr_abc*>& members = followed(records[n]->instance_class);
    for (const member_mgr_abc* member : members) {
      instance_t* target = target_of(records[n], member);
      if (target && target == root) continue;
      ++waiting[n];
      // Null, and a record of a class not known, release nothing.
      if (const std::uint32_t t = index_of(target); t != none) {
        edges.emplace_back(t, n);
        ++referred[t + 1];
      }
    }
    if (!members.empty() && waiting[n] == 0) queue.push_back(n);
  }
  for (std::size_t t = 1; t < referred.size(); ++t) referred[t] += referred[t - 1];
  std::vector<std::uint32_t> referrers(edges.size());
  {
    std::vector<std::uint32_t> next(referred.begin(), referred.end() - 1);
    for (const auto& [t, n] : edges) referrers[next[t]++] = n;
  }
  std::vector<bool> kept(records.size(), false);
  while (!queue.empty()) {
    const std::uint32_t n = queue.back();
    queue.pop_back();
    kept[n] = true;
    for (std::uint32_t e = referred[n]; e < referred[n + 1]; ++e)
      if (--waiting[referrers[e]] == 0) queue.push_back(referrers[e]);
  }
  left_out_map_t out;
  for (std::uint32_t n = 0; n < none; ++n) {
    if (kept[n]) continue;
    // The reference that leaves it out: one that leads to no record kept, rather to none, to the
    // record itself or to one of a class not known than to another record left out.
    left_out_t why;
    bool direct = false;
    for (const member_mgr_abc* member : followed(records[n]->instance_class)) {
      instance_t* target = target_of(records[n], member);
      if (target && target == root) continue;
      const std::uint32_t t = index_of(target);
      if (t != none && kept[t]) continue;
      const bool leads_nowhere = t == none || t == n;
      if (!why.member || (leads_nowhere && !direct)) {
        why = {&member->name, target};
        direct = leads_nowhere;
      }
    }
    out.emplace(records[n], why);
  }
  return out;
}

std::size_t restore_abc::get_instances(instance_set_t& out) {
  // The set made while reading, taken whole into an empty set the first time.
  if (out.empty() && !made_handed_out_) {
    out.swap(made_);
    made_handed_out_ = true;
    return out.size();
  }
  // In creation order, so that each insertion lands at the end of the set. Records read in file
  // order are in that order already unless forward references made placeholders early.
  instance_list_t read;
  read.reserve(instances.size());
  instances.for_each_record([&read](std::uint32_t, instance_t* instance) { read.push_back(instance); });
  if (!std::is_sorted(read.begin(), read.end(), instance_order_t()))
    std::sort(read.begin(), read.end(), instance_order_t());
  for (instance_t* instance : read) out.insert(out.end(), instance);
  return read.size();
}

class_t* restore_abc::find_class(const std::string& class_name) {
  // Records of one class mostly follow one another.
  if (!last_class_ || class_name != last_class_->first) {
    auto cached = class_cache_.find(class_name);
    if (cached == class_cache_.end()) cached = class_cache_.emplace(class_name, context->get_class(class_name, false)).first;
    last_class_ = &*cached;
  }
  return last_class_->second;
}

void restore_abc::begin_instance(const std::string& class_name, std::uint32_t id) {
  if (id <= id_root) refuse_record_id(id, false);
  class_t* cls = find_class(class_name);
  if (!cls) {
    ++ignored;
    log_line("class " + class_name + " does not exist");
    if (!unknown_class_) unknown_class_ = context->get_class("__null_class__", true);
    cls = unknown_class_;
  }
  begin_record(cls, id);
}

void restore_abc::begin_record(class_t* cls, std::uint32_t id) {
  if (id <= id_root) refuse_record_id(id, false);
  instance_t* found = instances.find(id);
  if (!found) {
    auto made = std::make_unique<instance_t>(cls);
    instances.assign(id, made.get());
    found = made.release();
    made_.insert(made_.end(), found);
  } else {
    // Only a placeholder left by a forward reference may receive a class.
    if (found->instance_class) refuse_record_id(id, true);
    found->set_class(cls);
    --unfilled_;
  }
  current = found;
  member_index_ = 0;
}

namespace {
template <class T>
bool keeps(const class_t::member_mgr_abc* member) {
  return typeid(*member) == typeid(member_mgr_t<T>);
}
}  // namespace

restore_abc::direct_t restore_abc::direct_kind(const class_t::member_mgr_abc* member) {
  if (!member || (member->flags & flag_constant)) return direct_t::none;
  if (keeps<std::int32_t>(member)) return direct_t::int32;
  if (keeps<float>(member)) return direct_t::float32;
  if (keeps<double>(member)) return direct_t::float64;
  if (keeps<std::string>(member)) return direct_t::text;
  if (keeps<instance_t*>(member)) return direct_t::reference;
  if (keeps<bool>(member)) return direct_t::boolean;
  return direct_t::none;
}

const restore_abc::member_slot_t& restore_abc::member_of_current_slow(const std::string& name) {
  constexpr std::size_t max_slots = 256, max_name = 256;
  class_t* cls = current->instance_class;
  if (cls != order_class_) {
    current_order_ = &member_order_[cls];
    order_class_ = cls;
    member_index_ = 0;
  }
  const std::size_t n = member_index_++;
  if (n < current_order_->size() && (*current_order_)[n].name == name) return (*current_order_)[n];
  member_slot_t& slot = uncached_;
  slot = member_slot_t{std::string(), cls->find_member(name), direct_t::none};
  slot.direct = direct_kind(slot.member);
  if (n < max_slots && name.size() <= max_name) {
    slot.name = name;
    if (n < current_order_->size()) return (*current_order_)[n] = std::move(slot);
    if (n == current_order_->size()) return current_order_->emplace_back(std::move(slot));
  }
  return slot;
}

template <class T>
void restore_abc::store(const std::string& name, direct_t kind, const T& value) {
  if (!current) throw ox::exception_t("restore_abc: no current object");
  const member_slot_t& slot = member_of_current(name);
  if (slot.direct == kind && !current->inserted) {
    static_cast<member_mgr_t<T>*>(slot.member)->ref(current->storage) = value;
    return;
  }
  set_value(name, slot.member, value_t(value));
}

void restore_abc::set_value(const std::string& name, class_t::member_mgr_abc* member, const value_t& value) {
  try {
    current->instance_class->set(current, member, name, value);
  } catch (const std::exception&) {
    log_line("ignoring " + name + "=" + value.get_string());
    ++ignored;
  }
}

void restore_abc::set_int(const std::string& name, std::int32_t value) { store(name, direct_t::int32, value); }
void restore_abc::set_float(const std::string& name, float value) { store(name, direct_t::float32, value); }
void restore_abc::set_double(const std::string& name, double value) { store(name, direct_t::float64, value); }
void restore_abc::set_string(const std::string& name, const std::string& value) { store(name, direct_t::text, value); }
void restore_abc::set_bool(const std::string& name, bool value) { store(name, direct_t::boolean, value); }

instance_t* restore_abc::placeholder(std::uint32_t id) {
  instance_t* target = nullptr;
  if (id > id_root) {
    // A forward reference: the record that comes later fills this placeholder in.
    auto made = std::make_unique<instance_t>();
    instances.assign(id, made.get());
    target = made.release();
    made_.insert(made_.end(), target);
    ++unfilled_;
  }
  return target;
}

void restore_abc::set_reference(const std::string& name, std::uint32_t id) {
  if (!current) throw ox::exception_t("restore_abc: no current object");
  store(name, direct_t::reference, reference_target(id));
}

void restore_file(instance_set_t& out, instance_t* root, context_t* context, const std::string& path,
                  std::int32_t format, restore_abc::accept_t accept) {
  if (format == 1) throw ox::exception_t("Restoration from XML not supported");
  if (format != 0) throw ox::exception_t("Unexpected case");
  restore_bin_t reader(context, path);
  reader.set_root(root);
  reader.load(accept);
  reader.get_instances(out);
}

}  // namespace odb3
