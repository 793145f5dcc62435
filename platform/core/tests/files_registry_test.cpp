#include "plat/base.h"
#include "plat/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(registry, values_persist_in_the_per_user_store) {
  std::string folder = (std::filesystem::temp_directory_path() / "plat_registry_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  unsetenv("OX_REGISTRY_FILE");

  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\5.0", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\5.0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char location[] = "/opt/old <&> \"install\"";
  EXPECT_EQ(RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location),
                           sizeof location),
            ERROR_SUCCESS);
  DWORD number = 42;
  EXPECT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(folder + "/ox-registry.xml"));

  // Keys and value names compare without regard to case; parents of stored keys exist.
  HKEY parent = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\maker", 0, KEY_READ, &parent), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(parent, "5.0", 0, KEY_READ, &key), ERROR_SUCCESS);
  char buffer[64];
  DWORD type = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "installlocation", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof location);
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExA(key, "InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(buffer, location);
  DWORD got = 0;
  size = sizeof got;
  EXPECT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(got, 42u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  RegCloseKey(parent);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}
