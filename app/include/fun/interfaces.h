// Where events get the interface objects they hand out (application, window, document and
// instance objects). The modules that own the host's classes install a source; until then every
// object is an empty reference.
#pragma once

#include "kiv/kiv.h"

namespace fun {

class interface_source_abc {
public:
  virtual ~interface_source_abc() = default;
  virtual kiv::ref_t<kiv::application_if> application() { return {}; }
  virtual kiv::ref_t<kiv::window_if> window(HWND) { return {}; }
  virtual kiv::ref_t<kiv::context_if> context(odb3::context_t*) { return {}; }
  // A new instance object over the instance (also over null, which the object reports invalid).
  virtual kiv::instance_ref_t instance(odb3::instance_t*) { return {}; }
  // The instance behind an object the host made; null for an empty or foreign object.
  virtual odb3::instance_t* host_instance(kiv::instance_if*) { return nullptr; }
};

// The source in use; null installs the default one again. The caller keeps the source.
void set_interface_source(interface_source_abc* source);
interface_source_abc& interface_source();

}  // namespace fun
