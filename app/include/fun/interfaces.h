// Where events get the interface objects they hand out (application, window, document and
// instance objects): the host's own (kiv/host.h, kiv/application.h) unless a source overrides
// them.
#pragma once

#include "kiv/kiv.h"

namespace fun {

class interface_source_abc {
public:
  virtual ~interface_source_abc() = default;
  virtual kiv::ref_t<kiv::application_if> application();
  // A new window object over the handle (also over null).
  virtual kiv::ref_t<kiv::window_if> window(HWND hwnd);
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
