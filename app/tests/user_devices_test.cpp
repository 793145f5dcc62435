// The user-device list: adding, the exact archive text, round trips and damaged files.
#include "app/user_devices.h"

#include "ox/exception.h"
#include "plat/testkit.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using quorin::windows::guid_t;

guid_t guid(const std::string& text) {
  guid_t g;
  g = text;
  return g;
}

user_device_metadata_t device(const std::string& path, std::initializer_list<const char*> images = {}) {
  user_device_metadata_t metadata;
  metadata.path = path;
  for (const char* image : images) metadata.images.insert(image);
  return metadata;
}

using plat::testkit::read_file;

const std::string first_text = "0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f5";
const std::string second_text = "11111111-2222-3333-4444-555555555555";

// The "devices" folder is not created here, so saving has to work when the file's folder does not
// exist yet.
class user_devices_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string file = kit.folder() + "/devices/plugins.xml";
};

TEST_F(user_devices_test, add_keeps_the_first_entry_of_a_path_and_of_a_guid) {
  user_device_metadata_manager_t manager;
  // The archive stores the bucket count, and the fixture file holds 11, so another starting size
  // would change the saved text.
  EXPECT_EQ(manager.guid_to_metadata_map.bucket_count(), 11u);
  // The second call adds a new guid, but "mixer" keeps pointing to the first one. The third finds
  // its guid already present and leaves that entry's path as "mixer", yet still records "renamed"
  // as another path to it. Each map ends with two entries.
  manager.add(guid(first_text), device("mixer"));
  manager.add(guid(second_text), device("mixer"));  // same path, another device
  manager.add(guid(first_text), device("renamed"));
  EXPECT_TRUE(manager.contains(guid(second_text)));
  EXPECT_FALSE(manager.contains(guid("99999999-2222-3333-4444-555555555555")));
  EXPECT_EQ(manager.path_to_guid_map.size(), 2u);
  EXPECT_EQ(manager.path_to_guid_map.at("mixer"), guid(first_text));
  EXPECT_EQ(manager.path_to_guid_map.at("renamed"), guid(first_text));
  EXPECT_EQ(manager.guid_to_metadata_map.at(guid(first_text)).path, "mixer");
  EXPECT_EQ(manager.guid_to_metadata_map.at(guid(second_text)).path, "mixer");
}

TEST_F(user_devices_test, two_devices_give_the_archive_text_outside_plug_ins_read) {
  user_device_metadata_manager_t manager;
  manager.add(guid(first_text), device("Mixer 8x8", {"mixer.png"}));
  manager.add(guid(second_text), device("Gain", {}));
  app::save_user_device_metadata(manager, file);
  // The whole text is compared, so a change to element names, order or counts breaks this even
  // when the program could still read its own files.
  EXPECT_EQ(read_file(file), read_file(OX_TEST_SOURCE_DIR "/fixtures/plugins_two_devices.xml"));

  user_device_metadata_manager_t loaded;
  loaded.add(guid("99999999-2222-3333-4444-555555555555"), device("stale"));  // replaced by the load
  app::load_user_device_metadata(loaded, file);
  EXPECT_EQ(loaded.guid_to_metadata_map.size(), 2u);
  EXPECT_EQ(loaded.guid_to_metadata_map.at(guid(first_text)).path, "Mixer 8x8");
  EXPECT_EQ(loaded.guid_to_metadata_map.at(guid(first_text)).images.count("mixer.png"), 1u);
  EXPECT_TRUE(loaded.guid_to_metadata_map.at(guid(second_text)).images.empty());
  // Compared with the list that was saved, which also shows that the path "stale" is gone.
  EXPECT_EQ(loaded.path_to_guid_map, manager.path_to_guid_map);
}

TEST_F(user_devices_test, an_empty_list_counts_zero_and_loads_back_empty) {
  app::save_user_device_metadata(user_device_metadata_manager_t(), file);
  const std::string text = read_file(file);
  for (const char* map : {"<guid_to_metadata_map ", "<path_to_guid_map "}) {
    const auto at = text.find(map);
    ASSERT_NE(at, std::string::npos) << text;
    // Both searches start at the map's own tag. They meet at the same position only if the first
    // count after the tag is zero; any other number there would push the second search further on
    // or make it fail.
    EXPECT_EQ(text.find("<count>", at), text.find("<count>0</count>", at)) << text;
  }
  user_device_metadata_manager_t loaded;
  app::load_user_device_metadata(loaded, file);
  EXPECT_TRUE(loaded.guid_to_metadata_map.empty());
  EXPECT_TRUE(loaded.path_to_guid_map.empty());
}

// The two-device file with one substitution, and the text the failure must name.
TEST_F(user_devices_test, damaged_files_fail_to_load_and_leave_the_list_as_it_was) {
  const std::string good = read_file(OX_TEST_SOURCE_DIR "/fixtures/plugins_two_devices.xml");
  // In the good text "from" is replaced by "to", and the exception's message must contain
  // "reason".
  struct case_t {
    std::string from, to, reason;
  };
  // The guid cases are one character short, of the right length with a "g" that is no hex digit,
  // with a dash turned into a digit, and with path characters in front. The count cases are one
  // too many, a number of 21 digits that does not fit 64 bits, and a negative one. An empty reason
  // is found in every message, so the last two cases ask only for the exception type.
  const case_t cases[] = {
      {first_text, "0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4f", "Guid string is not valid."},
      {first_text, "0c1d2e3f-4a5b-6c7d-8e9f-a0b1c2d3e4fg", "Guid string is not valid."},
      {first_text, "0c1d2e3f04a5b-6c7d-8e9f-a0b1c2d3e4f5", "Guid string is not valid."},
      {first_text, "../../etc-4a5b-6c7d-8e9f-a0b1c2d3e4f5", "Guid string is not valid."},
      {"<count>2</count>", "<count>3</count>", "counts 3 items but holds 2"},
      {"<count>2</count>", "<count>184467440737095516150</count>", "is not a count"},
      {"<count>2</count>", "<count>-1</count>", "is not a count"},
      {"<bucket_count>11</bucket_count>", "<bucket_count>4000000000</bucket_count>", "asks for 4000000000 buckets"},
      // The archive compares end tags over their own length: names out of place are refused first.
      {"<path>Gain</path>", "<path_to_guid_map>Gain</path_to_guid_map>", "where 'path' belongs"},
      {"<item_version>0</item_version>", "", "where 'item_version' belongs"},
      {"<boost_serialization", "<boost_serialisation", ""},
      {"</user_device_metadata_manager>", "", ""},
  };
  for (const case_t& c : cases) {
    std::string text = good;
    // Only the first occurrence is replaced, so a count is damaged in one map while the other
    // stays intact. The check below stops the test if the fixture no longer contains the text,
    // since the undamaged file would then be loaded.
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    std::ofstream(kit.folder() + "/bad.xml", std::ios::binary) << text;
    user_device_metadata_manager_t manager;
    // Holds the same guid as the good file but another path, so an entry taken over from the file
    // would show.
    manager.add(guid(first_text), device("kept"));
    try {
      app::load_user_device_metadata(manager, kit.folder() + "/bad.xml");
      ADD_FAILURE() << "loaded with " << c.to;
    } catch (const ox::exception_t& e) {
      // Other exception types are not caught here and fail the test.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    // Both maps are checked, because a load that failed halfway could have changed just one of
    // them.
    EXPECT_EQ(manager.guid_to_metadata_map.size(), 1u) << c.to;
    EXPECT_EQ(manager.path_to_guid_map.count("kept"), 1u) << c.to;
  }
  user_device_metadata_manager_t manager;
  // A file that does not exist is reported with the same exception type as a damaged one.
  EXPECT_THROW(app::load_user_device_metadata(manager, kit.folder() + "/missing.xml"), ox::exception_t);
}

}  // namespace
