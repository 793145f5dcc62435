/*
 * Fills a GUID with 16 random bytes from the kernel, then sets the version and variant bits over
 * them.
 */
#include "plat/base.h"
#include "plat/guid.h"

#include <cerrno>
#include <sys/random.h>

HRESULT CoCreateGuid(GUID* guid) {
  constexpr HRESULT e_fail = static_cast<HRESULT>(0x80004005u);
  if (!guid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return e_fail;
  }
  unsigned char bytes[16];
  std::size_t have = 0;
  // getrandom may return fewer bytes than asked, so the loop requests the rest. The caller's GUID
  // is written after all 16 have arrived, so a failure leaves it unchanged.
  while (have < sizeof bytes) {
    ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return e_fail;
    }
    have += static_cast<std::size_t>(n);
  }
  guid->Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  guid->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<WORD>(((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000;  // version 4
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return 0;
}
