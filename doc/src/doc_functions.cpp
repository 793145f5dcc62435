#include "doc_functions.h"

#include <algorithm>

#include "fun/event.h"
#include "fun/manager.h"

namespace doc::detail {

void run_function(const std::string& reference, function_call_t& call) {
  fun::event_t event;
  event.context = call.context;
  event.instance = call.instance;
  event.page = call.page;
  std::copy(std::begin(call.values), std::end(call.values), std::begin(event.values));
  event.named_values = call.named_values;
  event.result = false;
  fun::execute(reference, event);
  call.instance = event.instance;
  std::copy(std::begin(event.values), std::end(event.values), std::begin(call.values));
  call.result = event.result;
}

}  // namespace doc::detail
