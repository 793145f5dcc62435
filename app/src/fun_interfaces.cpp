// The source of the interface objects that events hand out.
#include "fun/interfaces.h"

namespace fun {

namespace {

interface_source_abc* installed = nullptr;

interface_source_abc& default_source() {
  static interface_source_abc source;  // empty references only
  return source;
}

}  // namespace

void set_interface_source(interface_source_abc* source) { installed = source; }

interface_source_abc& interface_source() { return installed ? *installed : default_source(); }

}  // namespace fun
