// The image folders of the views.
#include "doc/image_cache.h"

#include "app/settings.h"

#include "ox/files.h"

namespace {

// The pointer leads into the settings' own list, so it is for immediate use; null means there is
// no such list.
const ox::pref::string_list_t* list_of(const ox::pref::manager_t& settings, const std::string& name) {
  const auto& lists = settings.lists();
  const auto found = lists.find(name);
  return found == lists.end() ? nullptr : &found->second;
}

}  // namespace

// Appends without clearing what folders already holds. Personality entries are taken relative to
// the module folder, environment entries as they stand, and the user's folder comes last.
void image_cache_t::get_image_folders(std::vector<std::string>& folders) {
  if (const auto* entries = list_of(app::personality, "image_path"))
    for (const std::string& entry : *entries) folders.push_back(ox::module_folder() + entry);
  if (const auto* entries = list_of(app::environment, "image_path"))
    for (const std::string& entry : *entries) folders.push_back(entry);
  folders.push_back(ox::user_config_folder() +
                    app::personality.items().get("user_device_path", "plugins/varnu/plugins/"));
}
