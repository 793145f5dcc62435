/*
 * Checks registry calls whose per-user keys are kept in an XML file, from a first key to two
 * processes writing one store. The environment decides which file that is: OX_REGISTRY_FILE names
 * it outright, otherwise it is ox-registry.xml in the XDG_CONFIG_HOME folder. Each test therefore
 * points these variables at a temporary folder before its first registry call, so the user's own
 * store is not touched. Values travel as counted bytes, and the count of a text includes its
 * terminating zero.
 */
#include "helper_process.h"
#include "plat/base.h"
#include "plat/registry.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

TEST(registry, values_persist_in_the_per_user_store) {
  std::string folder = (std::filesystem::temp_directory_path() / "plat_registry_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // A failed ASSERT returns from the test at once; this destructor removes the folder on that way
  // out too.
  struct remove_t {
    std::string folder;
    ~remove_t() { std::filesystem::remove_all(folder); }
  } remove{folder};
  plat::testkit::environment_t env;
  // An inherited OX_REGISTRY_FILE would lead to some other store, so it is unset and the file must
  // appear in the folder.
  env.set("XDG_CONFIG_HOME", folder).unset("OX_REGISTRY_FILE");

  HKEY key = nullptr;
  // Opening does not create: the key is absent until RegCreateKeyExA makes it and reports
  // REG_CREATED_NEW_KEY.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\5.0", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\5.0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The angle brackets, ampersand and quotes are XML markup, so the text survives only if the
  // store escapes it.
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
  // Four bytes are too few for the text, so the query fails with ERROR_MORE_DATA and puts the
  // needed size in size.
  DWORD type = 0, size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "installlocation", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof location);
  // size is read as the buffer's room and overwritten with the value's length, so it is set again
  // before the next query.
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
  // key still holds the old handle value; closing it a second time must be noticed and refused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

namespace {

// A store of its own per test, named by OX_REGISTRY_FILE (children inherit it).
class registry_store : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = (std::filesystem::temp_directory_path() / "plat_registry_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    file_ = folder_ + "/store.xml";
    env_.set("OX_REGISTRY_FILE", file_);
  }
  void TearDown() override {
    env_.restore();
    std::filesystem::remove_all(folder_);
  }
  // Creates the key if need be and stores the text with its terminating zero, which get takes off
  // again. The first failing code is returned, and the key is closed whether or not the value was
  // stored.
  static LONG set(const char* key_name, const char* name, const std::string& text) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return rc;
  }
  // Opens without creating, so a missing key is an error and text keeps its old content. The
  // terminating zero is dropped from the count, and a size of 0 gives an empty text instead of
  // wrapping round to a huge length. Values over 256 bytes do not fit the buffer and come back as
  // an error.
  static LONG get(const char* key_name, const char* name, std::string& text) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    char buffer[256];
    DWORD size = sizeof buffer;
    rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS) text.assign(buffer, size ? size - 1 : 0);
    return rc;
  }
  std::string bytes() const { return plat::testkit::read_file(file_); }
  std::string folder_, file_;
  plat::testkit::environment_t env_;
};

TEST_F(registry_store, values_that_xml_cannot_carry_round_trip_and_cost_no_other_value) {
  ASSERT_EQ(set("Software\\A", "first", "kept"), ERROR_SUCCESS);
  // Control characters are not allowed in XML 1.0, a lone E9 byte is not UTF-8, ED A0 80 encodes a
  // surrogate, and a parser turns a bare return into a newline. The last text is ordinary UTF-8,
  // for comparison.
  const std::vector<std::string> odd = {"bell\x07here", std::string("latin \xE9 byte"), "\x01\x02\x1f",
                                        "tab\tline\nreturn\r", "surrogate \xED\xA0\x80", "fine \xC3\xA9"};
  for (std::size_t i = 0; i < odd.size(); ++i)
    ASSERT_EQ(set("Software\\B", ("v" + std::to_string(i)).c_str(), odd[i]), ERROR_SUCCESS) << i;
  // Written after the odd values, so a store they had spoilt would show up here or in the reads
  // below.
  ASSERT_EQ(set("Software\\A", "second", "also kept"), ERROR_SUCCESS);
  std::string text;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    ASSERT_EQ(get("Software\\B", ("v" + std::to_string(i)).c_str(), text), ERROR_SUCCESS) << i;
    EXPECT_EQ(text, odd[i]) << i;
  }
  ASSERT_EQ(get("Software\\A", "first", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "kept");
  ASSERT_EQ(get("Software\\A", "second", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "also kept");
  // Names are the store's attributes: one that is not text is refused.
  EXPECT_EQ(set("Software\\A", "bad\x01name", "x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set("Software\\\xFF", "v", "x"), ERROR_INVALID_PARAMETER);
}

TEST_F(registry_store, a_store_that_cannot_be_read_is_reported_and_never_saved_over) {
  // Four kinds of damage: no XML at all, a file cut short, XML with another root element, and a
  // sound document whose hex value has digits that are not hex.
  const char* damaged[] = {
      "not xml at all",
      "<?xml version=\"1.0\"?>\n<registry>\n  <key path=\"HKEY_CURRENT_USER\\Software\\A\">\n",
      "<settings><key path=\"HKEY_CURRENT_USER\\Software\\A\"/></settings>",
      "<registry><key path=\"HKEY_CURRENT_USER\\Software\\A\"><value name=\"v\" type=\"1\" "
      "encoding=\"hex\">zz</value></key></registry>",
  };
  for (const char* content : damaged) {
    SCOPED_TRACE(content);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << content;
    std::string seen;
    // The sink refers to seen, which ends with this pass of the loop, so the previous sink must be
    // put back before that. The checks in between are EXPECT, not ASSERT, so a failure cannot skip
    // the restoring line.
    auto previous = plat::set_debug_sink([&](const char* text) { seen += text; });
    EXPECT_EQ(set("Software\\A", "v", "new"), ERROR_BADDB);
    std::string text;
    EXPECT_EQ(get("Software\\A", "v", text), ERROR_BADDB);
    plat::set_debug_sink(previous);
    // The failed write must leave the file byte for byte as it was, so what it still holds can be
    // rescued by hand.
    EXPECT_EQ(bytes(), content);
    EXPECT_NE(seen.find(file_), std::string::npos) << seen;
  }
}

TEST_F(registry_store, two_processes_writing_at_once_lose_no_value) {
  // Both children are started before either is waited for, so that their writes can overlap.
  child_t a("registry a 50", false), b("registry b 50", false);
  ASSERT_TRUE(a.started && b.started);
  // Every change is synced to disk: slow on a busy machine.
  EXPECT_EQ(a.finish(60000), 0u);
  EXPECT_EQ(b.finish(60000), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
  int found = 0;
  for (const char* prefix : {"a", "b"})
    for (DWORD i = 0; i < 50; ++i) {
      DWORD value = 0, size = sizeof value;
      const std::string name = prefix + std::to_string(i);
      // A value counts only if it is present and holds its own index, a7 holding 7 for instance;
      // two prefixes of 50 make 100.
      found += RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
                   ERROR_SUCCESS &&
               value == i;
    }
  RegCloseKey(key);
  EXPECT_EQ(found, 100);
}

}  // namespace
