// Image folders of the media and device stand-ins: listing a folder's files and importing one
// without ever replacing a file.
#pragma once

#include "kiv/kiv.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace outside {

// Every regular file below the folder as "name" -> "", relative, with '/' between folders.
inline void list_images(const std::filesystem::path& folder, kiv::string_map_t& out) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out[it->path().lexically_relative(folder).generic_string()] = "";
}

// A setting of the application's store, or the default.
inline std::string setting(kiv::event_if* e, bool personality, const std::string& key) {
  const kiv::ref_t<kiv::application_if> app = e->get_application();
  if (!app) return {};
  const kiv::ref_t<kiv::pref_manager_if> store = personality ? app->get_personality() : app->get_environment();
  return store ? store->get(key, "") : std::string();
}

}  // namespace outside
