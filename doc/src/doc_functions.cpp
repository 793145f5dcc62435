/*
 * Carries a call of a named function into an event and its outcome back, and tells whether a
 * reference differs from its class default. A caller can use that second answer to fill
 * from_document, which run_function turns into the event's document origin.
 */
#include "doc_functions.h"

#include <algorithm>

#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/class.h"
#include "odb3/member_mgr.h"

namespace doc::detail {

// The copying back happens only after a normal return; if the function throws, call keeps its
// instance, values and result as they were.
void run_function(const std::string& reference, function_call_t& call) {
  fun::event_t event;
  event.context = call.context;
  event.instance = call.instance;
  event.page = call.page;
  std::copy(std::begin(call.values), std::end(call.values), std::begin(event.values));
  event.named_values = call.named_values;
  event.result = false;
  if (call.from_document) event.origin = fun::origin_t::document;
  fun::execute(reference, event);
  call.instance = event.instance;
  std::copy(std::begin(event.values), std::end(event.values), std::begin(call.values));
  call.result = event.result;
}

// If there is no instance, class or storage, or the member is of neither string kind, the answer
// is true, the stricter case.
bool set_by_document(const odb3::instance_t* instance, const std::string& member) {
  if (!instance || !instance->instance_class || !instance->storage) return true;
  odb3::class_t::member_mgr_abc* m = instance->instance_class->find_member(member);
  if (auto* text = dynamic_cast<odb3::member_mgr_t<std::string>*>(m))
    return text->ref(instance->storage) != text->default_value;
  if (auto* atom = dynamic_cast<odb3::atomised_string_mgr_t*>(m)) return atom->atom(instance->storage) != atom->default_atom;
  return true;
}

}  // namespace doc::detail
