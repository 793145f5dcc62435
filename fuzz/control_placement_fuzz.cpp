// Fuzzes what connect reads from a project: the manifest and the control placement (split at the
// first NUL byte) and the managers' repository keys built from them. Every bad input fails with an
// exception of the system's own kind; a key that is built always has its five parts.
#include "ox/exception.h"
#include "ox/project_manifest.h"
#include "oxcman/placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string manifest_text = input.substr(0, split);
  const std::string placement_text = split == std::string::npos ? std::string() : input.substr(split + 1);
  try {
    project_manifest_t manifest;
    manifest.parse_text(manifest_text, true);
    const oxcman::placement_t placement = oxcman::parse_placement_text(placement_text);
    for (const oxcman::placement_t::target_t& target : placement.targets) {
      const std::string key = oxcman::manager_key(manifest, target.role);
      if (std::count(key.begin(), key.end(), '/') != 4) std::abort();
    }
  } catch (const ox::exception_t&) {
  }
  return 0;
}
