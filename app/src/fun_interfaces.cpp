// The source of the interface objects that events hand out.
#include "fun/interfaces.h"

#include "kiv/application.h"
#include "kiv/host.h"

namespace fun {

// Makes the interface objects that events hand out, wrapping the host's windows, contexts and
// instances, and finds the host instance behind such an object again. The base class is itself the
// working default, and a source installed in its place serves the calls that follow.
kiv::ref_t<kiv::application_if> interface_source_abc::application() { return new kiv::application_t; }

kiv::ref_t<kiv::window_if> interface_source_abc::window(HWND hwnd) { return new kiv::window_t(hwnd); }

kiv::ref_t<kiv::context_if> interface_source_abc::context(odb3::context_t* context) {
  if (!context) return {};
  return new kiv::context_t(context);
}

kiv::instance_ref_t interface_source_abc::instance(odb3::instance_t* instance) { return kiv::wrap(instance); }

odb3::instance_t* interface_source_abc::host_instance(kiv::instance_if* object) { return kiv::host_instance(object); }

namespace {

interface_source_abc* installed = nullptr;

interface_source_abc& default_source() {
  static interface_source_abc source;  // the host's document objects
  return source;
}

}  // namespace

// The source is not owned and must live for as long as it is installed; null brings back the
// default.
void set_interface_source(interface_source_abc* source) { installed = source; }

interface_source_abc& interface_source() { return installed ? *installed : default_source(); }

}  // namespace fun
