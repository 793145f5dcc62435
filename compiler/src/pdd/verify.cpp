/*
 * Turns a false condition into an exception, with a default text if none is given.
 */
#include "ox/pdd/verify.h"

#include "ox/exception.h"

namespace ox {

void verify(bool condition, const std::string& text) {
  if (!condition) throw exception_t(text.empty() ? std::string("verify failed") : text);
}

}  // namespace ox
