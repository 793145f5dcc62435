// Member access for the walks over many instances: the members that graphics read are found once
// per class instead of by name on every read.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "odb3/class.h"
#include "odb3/instance.h"

namespace doc::detail {

struct object_members_t {
  bool object = false;  // the class derives from object_base; nothing below is set otherwise
  bool group = false;
  bool endpoint = false;
  odb3::class_t::member_mgr_abc* parent = nullptr;
  odb3::class_t::member_mgr_abc* left = nullptr;
  odb3::class_t::member_mgr_abc* top = nullptr;
  odb3::class_t::member_mgr_abc* right = nullptr;
  odb3::class_t::member_mgr_abc* bottom = nullptr;
  odb3::class_t::member_mgr_abc* z_order = nullptr;
  odb3::class_t::member_mgr_abc* flags = nullptr;
  odb3::class_t::member_mgr_abc* layers = nullptr;

  std::int32_t get_int(odb3::class_t::member_mgr_abc* m, const odb3::instance_t* i) const {
    return m->get(i->storage).get_int();
  }
  std::string get_string(odb3::class_t::member_mgr_abc* m, const odb3::instance_t* i) const {
    return m->get(i->storage).get_string();
  }
  odb3::instance_t* get_instance(odb3::class_t::member_mgr_abc* m, const odb3::instance_t* i) const {
    return m->get(i->storage).get_instance();
  }
};

class object_member_cache_t {
public:
  // The members of the instance's class; `object` is false for a class that is no object_base or
  // for an instance without class.
  const object_members_t& of(const odb3::instance_t* instance);

private:
  std::unordered_map<const odb3::class_t*, object_members_t> cache_;
};

}  // namespace doc::detail
