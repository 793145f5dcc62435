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
  // The reference was read from a document (a shape's member), not from the configuration.
  bool from_document = false;
  // Starts false; what the function answered afterwards.
  bool result = false;
};

// Runs the reference with a fresh event carrying the call, then copies back the instance, the
// values and the result. Exceptions of the function pass on.
void run_function(const std::string& reference, function_call_t& call);

// Whether the reference in the instance's member came from the document: true unless it is the
// default that the member's class (the schema, or code) gives it. A document, a pasted file or
// a user device can set any text there, and such a reference runs with a document's limits.
bool set_by_document(const odb3::instance_t* instance, const std::string& member);

}  // namespace doc::detail
