// Stand-in for "media.dll": extracting the exported pages' images is logged.
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

void extract_images(kiv::event_if* e) {
  outside::log_call("media", "extract_images", e);
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("extract_images", extract_images);
