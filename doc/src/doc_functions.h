// The document's calls of named functions (connection-domain functions, shape hit tests): one
// event per call, built here, so that the rest of the model does not depend on the event's form.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

namespace doc::detail {

using named_values_t = std::map<std::string, std::int32_t>;

struct function_call_t {
  odb3::context_t* context = nullptr;
  odb3::instance_t* instance = nullptr;
  odb3::instance_t* page = nullptr;
  double values[8] = {};
  named_values_t* named_values = nullptr;
  // Starts false; what the function answered afterwards.
  bool result = false;
};

// Runs the reference with a fresh event carrying the call, then copies back the instance, the
// values and the result. Exceptions of the function pass on.
void run_function(const std::string& reference, function_call_t& call);

}  // namespace doc::detail
