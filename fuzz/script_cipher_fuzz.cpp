// The stored form of script texts, which documents carry: any stored text decodes without
// failing, and any plain text comes back unchanged from its stored form.
#include "quorin/brevik/script_cipher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  quorin::brevik::decrypt_script_text(text);
  if (quorin::brevik::decrypt_script_text(quorin::brevik::encrypt_script_text(text)) != text) std::abort();
  return 0;
}
