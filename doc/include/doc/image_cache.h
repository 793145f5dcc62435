// The folders in which the drawing library looks up image names. The views make one on the stack
// wherever they hand the library an image cache.
#pragma once

#include "ox/gdi/dc.h"

#include <string>
#include <vector>

class image_cache_t : public ox::gdi::image_cache_abc {
public:
  // Appends, in order: the program folder + each entry of the personality's list "image_path",
  // each entry of the environment's list "image_path" as it stands, and last the user-device
  // folder: the user's config folder + the personality's "user_device_path" (default
  // "plugins/varnu/plugins/").
  void get_image_folders(std::vector<std::string>& folders) override;
};
