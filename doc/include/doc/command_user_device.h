// User devices: "consolidate_user_device" packs the selected top-level items of a page with the
// image files they show into a folder <user_device_path>/<guid>/ ("device.dat" in the clipboard
// format, the images under "media/"); "drop_user_device" brings such a folder into the open
// project: images are matched byte for byte against the project's, imported under "PL_" names
// when new, the items' image members renamed, and the items pasted at the caret in one step.
#pragma once

#include <map>
#include <set>
#include <string>

#include "doc/tool.h"

namespace doc {

// Prefix of images imported by a drop.
inline const std::string imported_image_prefix{"PL_"};
// File name of the stored items inside a user-device folder, and of its image folder.
inline const std::string user_device_file{"device.dat"};
inline const std::string user_device_media{"media"};

// Whether the text can name one folder inside another: not empty, not "." or "..", without
// separators (either kind) or NUL.
bool is_bare_folder_name(const std::string& name);

// The image name without its import decoration: a leading "PL_" goes, and a counter ".(n)" before
// the extension ('PL_logo.(2).png' -> 'logo.png'). With a counter the folder part goes too.
std::string image_base_name(const std::string& name);
// "PL_" + stem of the base name's file part + "(n)" for n > 1 + its extension:
// ('logo.png', 2) -> 'PL_logo(2).png'.
std::string imported_image_name(const std::string& base, int n);

// How a drop names the device's images in the project: each device image keeps the first project
// image of its base name whose file is equal to it (equal tells), else gets the first imported
// name, by counter, that is neither a project image nor already chosen. The imports are filled
// with imported name -> device image.
using image_names_t = std::set<std::string>;
template <class Equal>
std::map<std::string, std::string> match_device_images(const image_names_t& project, const image_names_t& device,
                                                       Equal equal, std::map<std::string, std::string>& imports);

// Whether the two files hold the same bytes; a file that cannot be opened holds none.
bool same_file_bytes(const std::string& a, const std::string& b);

class command_consolidate_user_device_t : public command_t {
public:
  // As "copy_to_file" sets it.
  void update(cmd::item_t& item, viewer_t* viewer) override;
  // Arguments "guid", "user_device_path" and "images" (the name of an environment list that is set
  // to the copied images' paths relative to the device folder). False, with nothing written, for a
  // missing argument, a guid that is not a bare folder name or a viewer without page; errors throw,
  // and the image files this run copied are removed again.
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_drop_user_device_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  // Arguments "guid" and "user_device_path"; the environment's "path_project". False, changing
  // nothing, when one is empty, the guid is not a bare folder name or the device has no
  // "device.dat". Throws before anything changes when the media or device plug-in lacks one of its
  // functions. Imported images stay when a later step fails.
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// ---- template

template <class Equal>
std::map<std::string, std::string> match_device_images(const image_names_t& project, const image_names_t& device,
                                                       Equal equal, std::map<std::string, std::string>& imports) {
  std::map<std::string, image_names_t> project_groups;
  for (const std::string& name : project) project_groups[image_base_name(name)].insert(name);
  std::map<std::string, std::string> renames;
  for (const std::string& d : device) {
    static const image_names_t none;
    const std::string base = image_base_name(d);
    const auto group = project_groups.find(base);
    const image_names_t& candidates = group == project_groups.end() ? none : group->second;
    std::string chosen;
    for (const std::string& c : candidates)
      if (equal(d, c)) {
        chosen = c;
        break;
      }
    if (chosen.empty()) {
      for (int n = 1;; ++n) {
        chosen = imported_image_name(base, n);
        if (!candidates.count(chosen) && !project.count(chosen) && !imports.count(chosen)) break;
      }
      imports[chosen] = d;
    }
    renames[d] = chosen;
  }
  return renames;
}

}  // namespace doc
