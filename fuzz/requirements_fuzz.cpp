// Fuzzes the requirements reader. A text that reads must leave a set whose own text reads back
// to the same entries; a text that does not read must leave the set as it was.
#include "ox/exception.h"
#include "ox/specifications.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string dump(const ox::specifications_t& set) {
  std::ostringstream out;
  set.print(out);
  for (const auto& [key, e] : set.entries_get())
    out << e->key << '|' << e->key_label << '|' << e->kind << '|' << e->type << '|' << e->type_label << '|'
        << e->count << '|' << e->version << '\n';
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ox::specifications_t set;
  set.count_specification_add("vorn_dsp", "", 2, 1);
  const std::string before = dump(set);
  if (!set.read(text)) {
    if (dump(set) != before) std::abort();
    return 0;
  }
  std::string written;
  try {
    set.text_get(written);
  } catch (const ox::exception_t&) {
    return 0;  // a character the writer refuses; the save fails with a clear error
  }
  ox::specifications_t again;
  if (!again.read(written) || dump(again) != dump(set)) std::abort();
  std::string message;
  if (!set.compare(again, message) || !message.empty()) std::abort();
  ox::specifications_t merged;
  merged.merge_min(set, again);
  return 0;
}
