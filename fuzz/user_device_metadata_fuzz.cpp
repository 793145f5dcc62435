// Bytes read as a user-device list ("plugins.xml"). Reading either fails with ox::exception_t,
// leaving the list as it was, or gives a list that writes back and reads again to the same list.
#include "app/user_devices.h"

#include "ox/exception.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  user_device_metadata_manager_t manager;
  try {
    app::read_user_device_metadata(manager, text);
  } catch (const ox::exception_t&) {
    if (!manager.guid_to_metadata_map.empty() || !manager.path_to_guid_map.empty()) std::abort();
    return 0;
  }
  user_device_metadata_manager_t again;
  app::read_user_device_metadata(again, app::user_device_metadata_text(manager));
  if (again.path_to_guid_map != manager.path_to_guid_map) std::abort();
  if (again.guid_to_metadata_map.size() != manager.guid_to_metadata_map.size()) std::abort();
  for (const auto& [guid, device] : manager.guid_to_metadata_map) {
    const auto found = again.guid_to_metadata_map.find(guid);
    if (found == again.guid_to_metadata_map.end() || found->second.path != device.path ||
        found->second.images != device.images)
      std::abort();
  }
  return 0;
}
