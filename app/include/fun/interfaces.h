// Where events get the interface objects they hand out (application, window, document and
// instance objects). Document and instance objects are the host's own (kiv/host.h) unless a
// source overrides them; the application and window objects are empty references until a source
// that makes them is installed.
#pragma once

#include "kiv/kiv.h"

namespace fun {

class interface_source_abc {
public:
  virtual ~interface_source_abc() = default;
  virtual kiv::ref_t<kiv::application_if> application() { return {}; }
  virtual kiv::ref_t<kiv::window_if> window(HWND) { return {}; }
  // A new document object; empty for null.
  virtual kiv::ref_t<kiv::context_if> context(odb3::context_t* context);
  // A new instance object over the instance (also over null, which the object reports invalid).
  virtual kiv::instance_ref_t instance(odb3::instance_t* instance);
  // The instance behind an object the host made; null for an empty, foreign or stale object.
  virtual odb3::instance_t* host_instance(kiv::instance_if* object);
};

// The source in use; null installs the default one again. The caller keeps the source.
void set_interface_source(interface_source_abc* source);
interface_source_abc& interface_source();

}  // namespace fun
