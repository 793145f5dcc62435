// Text parsers that read outside input (command lines, dialog texts, addresses, versions, hex):
// none may crash, and the properties that callers rely on must hold.
#include "ox/args_map.h"
#include "ox/exception.h"
#include "ox/hex.h"
#include "ox/ip.h"
#include "ox/text.h"
#include "ox/version.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\0');
  const std::string a = text.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1);

  (void)ox::args_map_t(a);
  (void)ox::tokens_t(text, " ,", true);
  (void)ox::tokens_t(text, " ,", false);
  (void)ox::mask_to_names(0xFFFFFFFFu, "-", a);
  (void)ox::split(a, ",");

  check(ox::natural_compare(a, b) == -ox::natural_compare(b, a));
  check(ox::natural_compare(a, a) == 0);

  // An address read and written reads back the same.
  ox::ip_t address{a};
  check(ox::ip_t{address.to_string()} == address);
  address.increment();
  (void)ox::version_t(a);

  unsigned char bytes[16];
  try {
    check(ox::hex_to_bytes(a, bytes, sizeof bytes) <= sizeof bytes);
  } catch (const ox::exception_t&) {
  }

  std::string crlf = text;
  ox::to_crlf(crlf);
  std::string lf = text;
  ox::to_lf(lf);
  std::string back = crlf;
  ox::to_lf(back);
  check(back == lf);

  // next_line always moves on.
  std::string line;
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos != std::string::npos; pos = ox::next_line(text, pos, line)) check(++lines <= size + 1);

  std::string replaced = a;
  ox::replace_all(replaced, b, b + b);
  std::size_t found = ox::find_whole_word(a, b, "abcdefghijklmnopqrstuvwxyz_");
  check(found == std::string::npos || a.compare(found, b.size(), b) == 0);
  return 0;
}
