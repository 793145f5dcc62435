/*
 * Keeps one record of member accessors for each class and hands the same record to every later
 * instance of it. A class that does not derive from object_base is cached too, as a default
 * record, so it is not tested again.
 */
#include "doc_members.h"

#include "doc/defs.h"

namespace doc::detail {

const object_members_t& object_member_cache_t::of(const odb3::instance_t* instance) {
  static const object_members_t none;
  const odb3::class_t* cls = instance ? instance->instance_class : nullptr;
  if (!cls) return none;
  auto [entry, added] = cache_.try_emplace(cls);
  object_members_t& m = entry->second;
  if (!added || !cls->is_kind_of(object_base::class_name)) return m;
  m.group = cls->is_kind_of(group::class_name);
  m.endpoint = cls->is_kind_of(endpoint_base::class_name);
  m.parent = cls->find_member(object_base::parent);
  m.left = cls->find_member(object_base::rc_add_left);
  m.top = cls->find_member(object_base::rc_add_top);
  m.right = cls->find_member(object_base::rc_add_right);
  m.bottom = cls->find_member(object_base::rc_add_bottom);
  m.z_order = cls->find_member(object_base::z_order);
  m.flags = cls->find_member(object_base::flags);
  m.layers = cls->find_member(object_base::layers);
  // True only when all eight members were found, so a reader that checks it first needs no null
  // tests.
  m.object = m.parent && m.left && m.top && m.right && m.bottom && m.z_order && m.flags && m.layers;
  return m;
}

}  // namespace doc::detail
