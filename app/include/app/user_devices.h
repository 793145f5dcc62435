// The user-device list "plugins.xml": for each device folder (named by a GUID) a path and image
// paths, and in reverse the GUID of each path. The file is a Boost XML archive that outside
// plug-ins read and write too, so its element names, nesting and class versions (all 0) are fixed.
#pragma once

#include "quorin/windows/guid.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct user_device_path_hash_t {
  std::size_t operator()(const std::filesystem::path& path) const {
    return std::hash<std::string>()(path.string());
  }
};

class user_device_metadata_t {
public:
  user_device_metadata_t() : images(11) {}

  std::filesystem::path path;  // the device's path or name
  std::unordered_set<std::filesystem::path, user_device_path_hash_t> images;

  template <class archive_T>
  void serialize(archive_T& archive, unsigned version);
};

class user_device_metadata_manager_t {
public:
  using guid_map_t = std::unordered_map<quorin::windows::guid_t, user_device_metadata_t>;
  using path_map_t = std::unordered_map<std::string, quorin::windows::guid_t>;

  user_device_metadata_manager_t() : guid_to_metadata_map(11), path_to_guid_map(11) {}

  // Enters the device in both maps; a key already present in a map keeps its entry there.
  void add(const quorin::windows::guid_t& guid, const user_device_metadata_t& metadata);
  bool contains(const quorin::windows::guid_t& guid) const { return guid_to_metadata_map.count(guid) != 0; }

  guid_map_t guid_to_metadata_map;
  path_map_t path_to_guid_map;

  template <class archive_T>
  void serialize(archive_T& archive, unsigned version);
};

namespace app {

// Replaces the manager's maps with the file's. Throws ox::exception_t for a missing or malformed
// file, a GUID text that is not valid, and counts that the items present do not bear out (checked
// before the archive sizes anything from them); the manager is then left as it was.
void load_user_device_metadata(user_device_metadata_manager_t& manager, const std::string& file_name);
// Writes the archive whole through a temporary file, creating the folder; throws on failure.
void save_user_device_metadata(const user_device_metadata_manager_t& manager, const std::string& file_name);

// The archive text of a manager, and its reading from text (what load and save do with files).
std::string user_device_metadata_text(const user_device_metadata_manager_t& manager);
void read_user_device_metadata(user_device_metadata_manager_t& manager, const std::string& text);

}  // namespace app
