// Stand-in for "media.dll": extracting the exported pages' images is logged; the project's images
// are the files under the "media" folder of the environment's "path_project", and a user device's
// image is imported by copying it there, never over an existing file.
#include "images.h"
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

void extract_images(kiv::event_if* e) {
  outside::log_call("media", "extract_images", e);
  e->result = true;
}

void get_image_list(kiv::event_if* e) {
  outside::log_call("media", "get_image_list", e);
  const std::string project = outside::setting(e, false, "path_project");
  if (!project.empty()) outside::list_images(std::filesystem::path(project) / "media", e->results);
  e->result = true;
}

void user_device_image_import(kiv::event_if* e) {
  outside::log_call("media", "user_device_image_import", e);
  const std::filesystem::path target = e->environment["target_image"];
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  e->result = std::filesystem::copy_file(e->environment["source_image"], target,
                                         std::filesystem::copy_options::none, ec);
}

}  // namespace

PLUGIN_EVENT("extract_images", extract_images);
PLUGIN_EVENT("get_image_list", get_image_list);
PLUGIN_EVENT("user_device_image_import", user_device_image_import);
