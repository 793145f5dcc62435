// The instance object handed to plug-ins and scripts.
#include "kiv/host.h"

#include "odb3/value.h"

#include <ox/block_pool.h>

namespace kiv {

// Wraps a database instance so that plug-ins and scripts may hold it longer than the instance
// itself exists. The constructor notes the instance's serial, and each access goes through live(),
// which compares that serial with those still alive before the pointer is used. On a dead or null
// instance writes do nothing and reads return zero, false, an empty text or another empty wrapper.
// wrap and host_instance are the two ways in and out for the other host objects.
instance_t::instance_t(odb3::instance_t* instance) : instance_(instance) {
  if (instance_) serial_ = instance_->serial;
}

// Small wrappers come from the block pool. The size test must be the same as in operator delete,
// or memory would be returned to the wrong allocator; a larger derived class uses the global heap
// in both.
void* instance_t::operator new(std::size_t bytes) {
  return bytes <= ox::pool_max_block ? ox::pool_allocate(bytes) : ::operator new(bytes);
}

void instance_t::operator delete(void* object, std::size_t bytes) noexcept {
  if (bytes <= ox::pool_max_block)
    ox::pool_deallocate(object, bytes);
  else
    ::operator delete(object);
}

void instance_t::release() {
  if (--count_ <= 0) delete this;
}

// The serial kept in the wrapper is checked, not the one in the instance, as reading through
// instance_ would touch freed memory once the instance is gone.
odb3::instance_t* instance_t::live() const {
  return instance_ && odb3::instance_alive(serial_) ? instance_ : nullptr;
}

bool instance_t::has_member(const std::string& member) {
  odb3::instance_t* i = live();
  return i && i->has_member(member);
}

void instance_t::insert() {
  if (odb3::instance_t* i = live()) i->insert();
}

void instance_t::remove() {
  if (odb3::instance_t* i = live()) i->remove();
}

std::string instance_t::get_class_name() {
  odb3::instance_t* i = live();
  return i ? i->get_class_name() : std::string();
}

// Both sides must be live. A null or dead target leaves the member as it was, so this call cannot
// be used to clear a reference.
void instance_t::set_instance(const std::string& member, instance_ref_t instance) {
  odb3::instance_t* i = live();
  odb3::instance_t* target = host_instance(instance.get());
  if (i && target) i->set(member, odb3::value_t(target));
}

void instance_t::set_string(const std::string& member, const std::string& value) {
  if (odb3::instance_t* i = live()) i->set(member, odb3::value_t(value));
}

void instance_t::set_double(const std::string& member, double value) {
  if (odb3::instance_t* i = live()) i->set(member, odb3::value_t(value));
}

void instance_t::set_double_untracked(const std::string& member, double value) {
  if (odb3::instance_t* i = live()) i->set_untracked(member, odb3::value_t(value));
}

void instance_t::set_string_untracked(const std::string& member, const std::string& value) {
  if (odb3::instance_t* i = live()) i->set_untracked(member, odb3::value_t(value));
}

void instance_t::set_int(const std::string& member, std::int32_t value) {
  if (odb3::instance_t* i = live()) i->set(member, odb3::value_t(value));
}

// A 0 may be the stored value or mean that the instance is gone; the caller cannot tell which from
// the result.
std::int32_t instance_t::get_int(const std::string& member) {
  odb3::instance_t* i = live();
  return i ? i->get_int(member) : 0;
}

double instance_t::get_double(const std::string& member) {
  odb3::instance_t* i = live();
  return i ? i->get_double(member) : 0.0;
}

std::string instance_t::get_string(const std::string& member) {
  odb3::instance_t* i = live();
  return i ? i->get_string(member) : std::string();
}

// Always returns an object. For a dead instance or a null member it wraps null, so calls can be
// chained without a null test in between.
instance_ref_t instance_t::get_instance(const std::string& member) {
  odb3::instance_t* i = live();
  return wrap(i ? i->get_instance(member) : nullptr);
}

bool instance_t::get_bool(const std::string& member) {
  odb3::instance_t* i = live();
  return i && i->get_bool(member);
}

bool instance_t::is_kind_of(const std::string& class_name) {
  odb3::instance_t* i = live();
  return i && i->is_kind_of(class_name);
}

bool instance_t::is_inserted() {
  odb3::instance_t* i = live();
  return i && i->inserted;
}

instance_ref_t wrap(odb3::instance_t* instance) { return new instance_t(instance); }

// Null comes back for a null object, for an object of another instance_if implementation and for a
// dead instance, so callers need only one test.
odb3::instance_t* host_instance(instance_if* object) {
  auto* host = dynamic_cast<instance_t*>(object);
  return host ? host->live() : nullptr;
}

}  // namespace kiv
