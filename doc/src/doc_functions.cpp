#include "doc_functions.h"

#include <algorithm>

#if __has_include("fun/event.h")
#include "fun/event.h"
#include "fun/manager.h"
#define DOC_HAS_FUN 1
#endif

namespace doc::detail {

void run_function(const std::string& reference, function_call_t& call) {
#ifdef DOC_HAS_FUN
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
#else
  (void)reference;
  (void)call;
#endif
}

}  // namespace doc::detail
