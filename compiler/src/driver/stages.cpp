// The stage sequence of a compile, from the device check to the configuration outputs.
#include "ox/exception.h"
#include "ox/pdd/compile.h"

namespace ox::pdd {

void stages_run(compile_state_t&) {
  throw exception_t("the compile stages are not built yet");
}

}  // namespace ox::pdd
