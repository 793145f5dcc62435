// The Windows version the system reports to code that asks which features to use.
#pragma once

#include "plat/types.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// Reports 5.1 (build 2600), the oldest version with visual themes; fails on a null pointer.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
