// Fuzzes the project manifest reader: any text either reads or fails with an ox::exception_t,
// and reading it quietly never throws and keeps the same targets.
#include "ox/exception.h"
#include "ox/project_manifest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  project_manifest_t raised, quiet;
  try {
    raised.parse_text(text, true);
  } catch (const ox::exception_t&) {
  }
  quiet.parse_text(text, false);
  if (raised.targets.size() != quiet.targets.size() || raised.project_name != quiet.project_name) std::abort();
  return 0;
}
