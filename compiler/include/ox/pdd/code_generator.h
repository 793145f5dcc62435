// What the design records need of the code generator: creating the object it keeps for a
// processor unit, and dropping the objects of a unit, a device or a connection when their record
// goes. The system owns the code generator through a slot that it fills only after the design is
// loaded; records keep the slot's address and read it late.
#pragma once

#include <memory>

namespace ox::pdd {

class device_t;
class connection_t;
class vorn_t;

class code_generator_if {
 public:
  virtual ~code_generator_if() = default;
  virtual void vorn_ti_create(vorn_t& unit) = 0;
  virtual void vorn_ti_destroy(vorn_t& unit) = 0;
  // A device or connection without an object is accepted.
  virtual void device_ti_destroy(device_t& device) = 0;
  virtual void connection_ti_destroy(connection_t& connection) = 0;
};

using code_generator_slot_t = std::unique_ptr<code_generator_if>;

}  // namespace ox::pdd
