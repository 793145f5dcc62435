/*
 * Checks the settings manager and the item map against real files in a scratch folder. The tests
 * follow settings through load, merge, reload and save, compare the saved bytes, and make reads
 * and writes fail to see that neither the settings in memory nor the file on disk are lost. The
 * last test covers the conversions between text and typed values.
 */
#include "ox/exception.h"
#include "ox/pref/manager.h"
#include "lxml/scratch_folder.h"

#include <gtest/gtest.h>

using ox::pref::item_map_t;
using ox::pref::manager_t;
using ox_test::read_bytes;
using ox_test::write_bytes;

namespace {

// Packs the merge cases into one file: item b twice, an item without a name, section s and list l
// each in two parts, an unknown element, an empty section and a root with an unusual name.
const char* first_file =
    "<?xml version='1.0'?>\r\n<anything><preferences>\r\n"
    "  <list name='l'><item value='1'/><item value='2'/></list>\r\n"
    "  <item name='b' value='old'/><item name='b' value='new'/><item value='unnamed'/>\r\n"
    "  <section name='s'><item name='x' value='1'/></section>\r\n"
    "  <section name='s'><item name='y' value='2'/></section>\r\n"
    "  <list name='l'><item value='3'/></list><other/>\r\n"
    "  <section name='empty'/>\r\n"
    "</preferences></anything>";

// Shares only list l with the first file, so a merge and a replacement give different results.
const char* second_file =
    "<root><preferences><item name='c' value='3'/><list name='l'><item value='4'/></list>"
    "</preferences></root>";

std::string joined(const ox::pref::string_list_t& list) {
  std::string out;
  // The comma after each entry makes an empty entry visible as well.
  for (const auto& s : list) out += s + ",";
  return out;
}

}  // namespace

TEST(pref_manager, load_merges_and_reload_replaces) {
  ox_test::scratch_folder_t dir;
  write_bytes(dir.file("a.xml"), first_file);
  write_bytes(dir.file("b.xml"), second_file);
  manager_t prefs;
  prefs.load(dir.file("a.xml"));
  EXPECT_EQ(prefs.items().get("b", ""), "new");
  // The default differs from the stored text, so a lost item cannot pass.
  EXPECT_EQ(prefs.items().get("", "-"), "unnamed");
  EXPECT_EQ(prefs.section("s").get("x", ""), "1");
  EXPECT_EQ(prefs.section("s").get("y", ""), "2");
  // Asks sections() because section("empty") would create the entry and the check would always
  // succeed.
  EXPECT_EQ(prefs.sections().count("empty"), 1u);
  EXPECT_EQ(joined(prefs.list("l")), "1,2,3,");

  prefs.load(dir.file("b.xml"));
  EXPECT_EQ(prefs.file_name(), dir.file("b.xml"));
  // b is absent from the second file and has to survive the merge.
  EXPECT_EQ(prefs.items().get("b", ""), "new");
  EXPECT_EQ(prefs.items().get("c", ""), "3");
  EXPECT_EQ(joined(prefs.list("l")), "1,2,3,4,");

  prefs.reload();
  // reload reads only the file loaded last, b.xml, so everything that came from a.xml is gone.
  EXPECT_EQ(prefs.items().count("b"), 0u);
  EXPECT_EQ(joined(prefs.list("l")), "4,");
}

TEST(pref_manager, save_writes_sorted_pretty_layout) {
  ox_test::scratch_folder_t dir;
  write_bytes(dir.file("a.xml"), first_file);
  manager_t prefs;
  prefs.load(dir.file("a.xml"));
  prefs.remove_section("s");
  EXPECT_EQ(prefs.remove_list("none"), 0u);
  prefs.items().set("a", "tab\there");
  prefs.save_as(dir.file("out.xml"));
  // Items come first, then sections, then lists, each sorted by name, which puts the unnamed item
  // at the top. The tab is written as a character reference because an XML parser turns a raw tab
  // in an attribute into a space.
  EXPECT_EQ(read_bytes(dir.file("out.xml")),
            "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"
            "<root >\r\n"
            "  <preferences >\r\n"
            "    <item name=\"\" value=\"unnamed\" />\r\n"
            "    <item name=\"a\" value=\"tab&#9;here\" />\r\n"
            "    <item name=\"b\" value=\"new\" />\r\n"
            "    <section name=\"empty\" />\r\n"
            "    <list name=\"l\" >\r\n"
            "      <item value=\"1\" />\r\n"
            "      <item value=\"2\" />\r\n"
            "      <item value=\"3\" />\r\n"
            "    </list>\r\n"
            "  </preferences>\r\n"
            "</root>\r\n");
  EXPECT_EQ(prefs.file_name(), dir.file("a.xml"));  // save_as keeps the remembered name

  manager_t empty;
  empty.save();  // never loaded: writes nothing
  empty.save_as(dir.file("empty.xml"));
  EXPECT_NE(read_bytes(dir.file("empty.xml")).find("<preferences />"), std::string::npos);
}

TEST(pref_manager, text_survives_a_save_and_load) {
  ox_test::scratch_folder_t dir;
  manager_t prefs;
  prefs.items().set("utf8", "caf\xc3\xa9 \xe2\x82\xac\ttab");
  // 0xE9 alone is not valid UTF-8. It comes back as the two bytes C3 A9, so such a value does not
  // survive byte for byte.
  prefs.items().set("stray", "\xe9");
  prefs.save_as(dir.file("p.xml"));
  manager_t back;
  back.load(dir.file("p.xml"));
  EXPECT_EQ(back.items().get("utf8", ""), "caf\xc3\xa9 \xe2\x82\xac\ttab");
  EXPECT_EQ(back.items().get("stray", ""), "\xc3\xa9");  // a stray byte is read as Latin-1
}

TEST(pref_manager, failed_reads_lose_nothing) {
  ox_test::scratch_folder_t dir;
  write_bytes(dir.file("good.xml"), second_file);
  // This file is not well-formed, while the next one is but has no preferences element; the two
  // fail at different stages of reading.
  write_bytes(dir.file("broken.xml"), "<root><preferences>");
  write_bytes(dir.file("nopref.xml"), "<root><settings/></root>");
  manager_t prefs;
  prefs.load(dir.file("good.xml"));
  EXPECT_THROW(prefs.load(dir.file("broken.xml")), ox::exception_t);
  try {
    prefs.load(dir.file("nopref.xml"));
    // Reached only when load does not throw; it ends the test as failed.
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "node cannot be converted to element");
  }
  EXPECT_THROW(prefs.load(dir.file("missing.xml")), ox::exception_t);
  // Three loads have failed by now, and neither the name nor the items may have changed.
  EXPECT_EQ(prefs.file_name(), dir.file("good.xml"));
  EXPECT_EQ(prefs.items().get("c", ""), "3");

  // The remembered file goes bad: reload fails and keeps the settings; save restores the file.
  write_bytes(dir.file("good.xml"), "garbage");
  // Parsing comes before the swap, so the exception leaves the old store in place.
  EXPECT_THROW(prefs.reload(), ox::exception_t);
  EXPECT_EQ(prefs.items().get("c", ""), "3");
  // Memory still holds the good settings, so saving replaces the garbage on disk.
  prefs.save();
  manager_t again;
  again.load(dir.file("good.xml"));
  EXPECT_EQ(again.items().get("c", ""), "3");

  // A value XML cannot carry fails the save and leaves the old file in place, without leftovers.
  const std::string before = read_bytes(dir.file("good.xml"));
  // XML 1.0 does not allow U+0001, not even as a character reference.
  prefs.items().set("bad", "\x01");
  EXPECT_THROW(prefs.save(), ox::exception_t);
  EXPECT_EQ(read_bytes(dir.file("good.xml")), before);
  // Counts directory entries; a temporary file left by the failed save would make it four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);  // good, broken, nopref
}

TEST(item_map, typed_reads_and_writes) {
  item_map_t m;
  // Booleans match only the exact lower-case words, so "TRUE" and "1" give the default.
  // 99999999999 does not fit a 32-bit int and falls back to -1, yet reads as a double; "2.5e3" as
  // an int stops at the point and gives 2.
  const std::tuple<std::string, bool, int, double> reads[] = {
      // value, get_bool(default false), get_int(default -1), get_double(default -1)
      {"true", true, -1, -1},
      {"TRUE", false, -1, -1},
      {"1", false, 1, 1},
      {" 42x", false, 42, 42},
      {"x42", false, -1, -1},
      {"-7", false, -7, -7},
      {"99999999999", false, -1, 99999999999.0},
      {"2.5e3", false, 2, 2500},
  };
  for (const auto& [value, b, i, d] : reads) {
    m.set("k", value);
    EXPECT_EQ(m.get_bool("k", false), b) << value;
    EXPECT_EQ(m.get_int("k", -1), i) << value;
    EXPECT_DOUBLE_EQ(m.get_double("k", -1), d) << value;
  }
  EXPECT_EQ(m.get("absent", "d"), "d");
  EXPECT_TRUE(m.get_bool("absent", true));
  m.set_double("d", 1234567.0);
  // Only six significant digits are kept, so this value would read back as 1234570.
  EXPECT_EQ(m.get("d", ""), "1.23457e+06");
  m.set_double("d", 0.5);
  EXPECT_EQ(m.get("d", ""), "0.5");
  m.set_int("i", -12);
  EXPECT_EQ(m.get("i", ""), "-12");
  m.set_bool("b", false);
  EXPECT_EQ(m.get("b", ""), "false");
}
