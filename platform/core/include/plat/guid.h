// New GUIDs from the kernel's random source (version 4, RFC 4122 variant).
#pragma once

#include "plat/types.h"

// 0 on success; E_FAIL (0x80004005) with the last error set when no random bytes can be had.
HRESULT CoCreateGuid(GUID* guid);
