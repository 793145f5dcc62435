// What implements a device type besides its structures: the object files of its parameter
// computation ("crunch") and signal processing ("process"), and their cycle-cost scripts. Each list
// holds (validator, file) items; a getter picks the first item whose validator evaluates to 1
// with the device's properties.
//
// Read from the document's "device_type_implementation": "objects/crunch/item",
// "objects/process/item", "costs/crunch/item", "costs/process/item", each item with the attributes
// "validator" and "value". A missing list defaults to the type's own name followed by ".obj" and
// "_.obj" (objects), ".cyc.js" and "_.cyc.js" (scripts).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ox/alg/algebra.h"

namespace ox::lxml {
class document_t;
}

namespace ox::pte {

class auxilliary_algo_info_t {
public:
  using item_t = std::pair<std::string, std::string>;  // validator, file name
  using list_t = std::vector<item_t>;

  auxilliary_algo_info_t() = default;
  explicit auxilliary_algo_info_t(std::string name) : name(std::move(name)) {}

  void xml_load(ox::lxml::document_t& document);

  // The evaluator is a copy holding the device's and the system's properties. Throw
  // "auxilliary_algo_info_t::<getter>() -- no object file was valid" (or "no script file").
  std::string crunch_object_get(ox::alg::algebra_t algebra) const;
  std::string process_object_get(ox::alg::algebra_t algebra) const;
  std::string crunch_cycle_script_get(ox::alg::algebra_t algebra) const;
  std::string process_cycle_script_get(ox::alg::algebra_t algebra) const;

  std::string name;
  list_t crunch_objects;
  list_t process_objects;
  list_t crunch_cycle_scripts;
  list_t process_cycle_scripts;
};

}  // namespace ox::pte
