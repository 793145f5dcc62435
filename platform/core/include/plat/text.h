// Narrow/wide conversion. The ANSI code page is UTF-8; wide text is UTF-16.
#pragma once

#include "plat/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// A length of -1 means NUL-terminated, and the NUL is converted and counted too. A target size
// of 0 asks for the needed size. Malformed input becomes U+FFFD (or '?' when narrowing) unless
// the ERR_INVALID_CHARS flag asks for failure.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wide_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCSTR default_char, BOOL* used_default_char);
