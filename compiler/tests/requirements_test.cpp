// The requirements set: reading and writing its file, the printout, the check of an installed set
// against a required one, and the merge.
#include "ox/specifications.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ox/exception.h"
#include "plat/testkit_files.h"

namespace {

using ox::specifications_t;

// Every entry as "key|key_label|kind|type|type_label|count|version", one per line, in set order.
std::string dump(const specifications_t& set) {
  // Prints the stored label fields rather than label_get(), so an empty label shows as nothing
  // between the bars, where label_get() would answer with the key.
  std::string out;
  for (const auto& [key, e] : set.entries_get())
    out += e->key + "|" + e->key_label + "|" + std::to_string(e->kind) + "|" + e->type + "|" + e->type_label +
           "|" + std::to_string(e->count) + "|" + std::to_string(e->version) + "\n";
  return out;
}

std::string wrap(const std::string& specifications) {
  return "<specifications>" + specifications + "</specifications>";
}

// An absent key_label takes the key and an absent type_label takes the type, while a label written
// as '' stays empty. An element without a usable key, type or nonzero count is skipped. Numbers
// are read up to the first character that is no digit: '12x' gives 12 and the version 'v' gives 0.
// 4294967296 is 2^32, one more than 32 bits can hold, and gives no entry at all.
TEST(requirements, reading_turns_elements_into_entries) {
  const struct {
    const char* what;
    const char* xml;
    // Expected dump() of the set; an empty string means the element was passed over.
    const char* entries;
  } cases[] = {
      {"a type wins over a count", "<specification key='fw' type='r7' count='3' version='2'/>",
       "fw|fw|0|r7|r7|0|2\n"},
      {"labels as written", "<specification key='fw' key_label='Firmware' type='r7' type_label='Release 7'/>",
       "fw|Firmware|0|r7|Release 7|0|0\n"},
      {"an empty label stays empty", "<specification key='n' key_label='' count='4'/>", "n||1|||4|0\n"},
      {"a count", "<specification key='n' count='4' version='1'/>", "n|n|1|||4|1\n"},
      {"neither type nor count", "<specification key='n' version='1'/>", ""},
      {"count 0", "<specification key='n' count='0'/>", ""},
      {"a count that does not read", "<specification key='n' count='many'/>", ""},
      {"a count read up to its first stranger", "<specification key='n' count='12x' version='v'/>",
       "n|n|1|||12|0\n"},
      {"a count past 32 bits", "<specification key='n' count='4294967296'/>", ""},
      {"no key", "<specification count='4'/><specification key='' count='4'/>", ""},
      {"the later of one key wins", "<specification key='n' count='4'/><specification key='n' type='t'/>",
       "n|n|0|t|t|0|0\n"},
      {"keys in byte order", "<specification key='b' count='1'/><specification key='B' count='2'/>",
       "B|B|1|||2|0\nb|b|1|||1|0\n"},
      {"only children of the root", "<x><specification key='deep' count='1'/></x>", ""},
  };
  for (const auto& c : cases) {
    specifications_t set;
    // A skipped element is not a failure: read() returns true even where the set stays empty. Only
    // text that does not parse makes it return false.
    EXPECT_TRUE(set.read(wrap(c.xml))) << c.what;
    EXPECT_EQ(dump(set), c.entries) << c.what;
  }
}

// The general adder chooses the kind from its arguments: a nonempty type makes a type entry and
// drops the count, so b's 3 is stored as 0. Without a type, a nonzero count makes a count entry.
// With neither, nothing is added, whatever the version says.
TEST(requirements, adders_replace_the_entry_of_their_key) {
  specifications_t set;
  set.specification_add("a", "", "", "", 0, 5);  // neither: nothing
  set.specification_add("b", "", "t", "", 3, 0);
  set.specification_add("c", "C", "", "", 2, 1);
  set.count_specification_add("d", "", 0, 0);  // a count entry of 0 is still an entry
  EXPECT_EQ(dump(set), "b||0|t||0|0\nc|C|1|||2|1\nd||1|||0|0\n");
  // Replaces the whole entry, its kind included: c was a count of 2 labelled "C" and becomes a
  // type entry with an empty label. That is why label_get() falls back to the key below.
  set.type_specification_add("c", "", "x", "X", 0);
  EXPECT_EQ(set.find("c")->type_label_get(), "X");
  EXPECT_EQ(set.find("c")->label_get(), "c");
  // An unknown key gives a null pointer, so a caller has to test the result before using it.
  EXPECT_EQ(set.find("nothing"), nullptr);
}

TEST(requirements, text_follows_the_file_format) {
  specifications_t set;
  // A count entry first: its attribute names must not push "type" behind "version".
  set.count_specification_add("a_dsps", "DSPs", 4, 3);
  // Version 0 is left out of the text, but the empty key_label is written. If it were dropped,
  // reading the text back would put the key in its place.
  set.count_specification_add("b_klor", "", 1, 0);
  set.type_specification_add("c_fw", "", "r7", "", 2);
  std::string text;
  set.text_get(text);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
            "<specifications >\n"
            "  <specification key=\"a_dsps\" key_label=\"DSPs\" count=\"4\" version=\"3\" />\n"
            "  <specification key=\"b_klor\" key_label=\"\" count=\"1\" />\n"
            "  <specification key=\"c_fw\" key_label=\"\" type=\"r7\" type_label=\"\" version=\"2\" />\n"
            "</specifications>\n");

  specifications_t empty;
  // The string still holds the previous text here; the exact match shows that text_get() replaces
  // its argument instead of appending to it.
  empty.text_get(text);
  EXPECT_EQ(text, "<?xml version=\"1.0\" standalone=\"yes\"?>\n<specifications />\n");
}

// Each name falls back when its label is empty, n and os to the key and k to the type, and the
// version part appears only when the version is not 0.
TEST(requirements, print_writes_one_line_per_entry) {
  specifications_t set;
  set.type_specification_add("fw", "Firmware", "r7", "Release 7", 2);
  set.count_specification_add("n", "", 4, 0);
  set.type_specification_add("os", "", "k", "", 0);
  std::ostringstream out;
  set.print(out);
  EXPECT_EQ(out.str(), "Firmware Release 7 version 2\nn 4\nos k\n");
}

// The check walks the required set in key order and reports at most one finding per key: first
// absence, then a different kind, then the type or count, and the version last. An installed set
// may hold more keys, higher counts and newer versions than required.
TEST(requirements, compare_names_every_shortfall) {
  struct entry_t {
    const char* key;
    int kind;  // 0 type, 1 count
    const char* type;
    int count;
    int version;
    // Defaults to empty, so most messages name the key; the "missing type" row sets it to show
    // that a label is preferred.
    const char* label = "";
  };
  // Derives the type label from the type, "r7" giving "r7 label", so the expected messages show
  // that labels are printed and not the raw types.
  const auto make = [](std::initializer_list<entry_t> entries) {
    auto set = std::make_unique<specifications_t>();
    for (const entry_t& e : entries)
      if (e.kind == 0)
        set->type_specification_add(e.key, e.label, e.type, std::string(e.type) + " label", e.version);
      else
        set->count_specification_add(e.key, e.label, e.count, e.version);
    return set;
  };
  const struct {
    const char* what;
    std::unique_ptr<specifications_t> installed, required;
    const char* message;
  } cases[] = {
      {"all there", make({{"fw", 0, "r7", 0, 2}, {"n", 1, "", 4, 1}}),
       make({{"fw", 0, "r7", 0, 1}, {"n", 1, "", 4, 1}}), ""},
      {"an extra installed key", make({{"fw", 0, "r7", 0, 0}, {"x", 1, "", 1, 0}}),
       make({{"fw", 0, "r7", 0, 0}}), ""},
      {"missing type", make({}), make({{"fw", 0, "r7", 0, 0, "Firmware"}}), "missing r7 label in Firmware\n"},
      {"missing count", make({}), make({{"n", 1, "", 4, 0}}), "missing n, 4 required\n"},
      {"kinds differ", make({{"n", 0, "t", 0, 0}}), make({{"n", 1, "", 1, 0}}), "stale device: n\n"},
      {"types differ", make({{"fw", 0, "r6", 0, 9}}), make({{"fw", 0, "r7", 0, 1}}),
       "mismatch in fw : 'r7 label' is required, 'r6 label' is installed\n"},
      {"type too old", make({{"fw", 0, "r7", 0, 1}}), make({{"fw", 0, "r7", 0, 2}}),
       "version mismatch in fw : r7 label version 2 is required, version  1 is installed\n"},
      {"too few, version not checked", make({{"n", 1, "", 2, 1}}), make({{"n", 1, "", 4, 3}}),
       "insufficient n : 4 required, 2 are present\n"},
      {"count too old", make({{"n", 1, "", 5, 1}}), make({{"n", 1, "", 4, 3}}),
       "version mismatch n : version 3 is required, version  1 is installed\n"},
      {"negative numbers compare signed", make({{"n", 1, "", -1, 0}}), make({{"n", 1, "", 1, 0}}),
       "insufficient n : 1 required, -1 are present\n"},
      {"every finding in key order", make({{"b", 1, "", 1, 0}}),
       make({{"c", 1, "", 1, 0}, {"a", 1, "", 2, 0}, {"b", 1, "", 2, 0}}),
       "missing a, 2 required\ninsufficient b : 2 required, 1 are present\nmissing c, 1 required\n"},
  };
  for (const auto& c : cases) {
    // Text already in the message must survive, since compare() appends its findings.
    std::string message = "before\n";
    const bool ok = c.installed->compare(*c.required, message);
    // The result is true exactly when no finding was added, so the expected message also decides
    // the expected result.
    EXPECT_EQ(ok, *c.message == '\0') << c.what;
    EXPECT_EQ(message, std::string("before\n") + c.message) << c.what;
  }
}

// A key survives only if both sets have it with the same kind and, for a type entry, the same
// type. Count and version are minimised separately: n takes count 2 from a and version 4 from b.
// Labels come from the first argument, hence "N" and not "other".
TEST(requirements, merge_min_keeps_the_common_part_with_the_smaller_numbers) {
  specifications_t a, b, merged;
  a.count_specification_add("n", "N", 2, 5);
  b.count_specification_add("n", "other", 3, 4);
  a.type_specification_add("fw", "", "r7", "R7", 3);
  b.type_specification_add("fw", "", "r7", "", 1);
  a.type_specification_add("os", "", "k1", "", 0);
  b.type_specification_add("os", "", "k2", "", 0);
  // The same key with a different kind on each side counts as not shared and is dropped, as is os,
  // whose two types differ.
  a.type_specification_add("mixed", "", "t", "", 0);
  b.count_specification_add("mixed", "", 1, 0);
  a.count_specification_add("only_a", "", 1, 0);
  b.count_specification_add("only_b", "", 1, 0);
  // An entry already in the target stays, even though neither source has its key: the merge adds
  // to the target and does not clear it first.
  merged.count_specification_add("kept", "", 9, 0);
  merged.merge_min(a, b);
  EXPECT_EQ(dump(merged), "fw||0|r7|R7|0|1\nkept||1|||9|0\nn|N|1|||2|4\n");

  // Merging a set with itself into itself changes nothing.
  merged.merge_min(merged, merged);
  EXPECT_EQ(dump(merged), "fw||0|r7|R7|0|1\nkept||1|||9|0\nn|N|1|||2|4\n");
}

// Gives each test an empty folder of its own and removes it afterwards.
class requirements_file : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    root = std::filesystem::temp_directory_path() / ("requirements_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
  }
  void TearDown() override {
    // Restores the owner's rights first, because remove_all() cannot empty a folder it may not
    // write to.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(root);
  }

  std::string path(const char* name) const { return (root / name).string(); }
  static std::string bytes(const std::string& p) { return plat::testkit::read_file(p); }
  static void write(const std::string& p, const std::string& text) {
    // Binary mode keeps the bytes as given on every platform, and the temporary stream closes at
    // the end of the statement, so the file is complete before a test loads it.
    std::ofstream(p, std::ios::binary) << text;
  }

  std::filesystem::path root;
};

TEST_F(requirements_file, a_saved_set_loads_back_the_same) {
  specifications_t set;
  // Quotes, the ampersand and angle brackets must be escaped in an attribute, and \xC3\xA9 is a
  // two-byte UTF-8 character; all have to come back unchanged.
  set.type_specification_add("firmware_version", "Firmware", "r7 \"beta\" & <x>", "Release \xC3\xA9", 2);
  set.count_specification_add("vorn_dsp", "", 4, 0);
  set.count_specification_add("vorn_klor", "KLOR", -1, 7);
  set.save(path("requirements.xml"));
  // The saved file ends its lines with CR LF, whereas text_get() uses a plain LF.
  EXPECT_NE(bytes(path("requirements.xml")).find("</specifications>\r\n"), std::string::npos);

  specifications_t again;
  ASSERT_TRUE(again.load(path("requirements.xml")));
  EXPECT_EQ(dump(again),
            "firmware_version|Firmware|0|r7 \"beta\" & <x>|Release \xC3\xA9|0|2\n"
            "vorn_dsp||1|||4|0\n"
            "vorn_klor|KLOR|1|||-1|7\n");
}

TEST_F(requirements_file, loading_adds_to_the_set_and_replaces_its_keys) {
  write(path("r.xml"), wrap("<specification key='n' count='6'/><specification key='new' count='1'/>"));
  specifications_t set;
  set.count_specification_add("n", "", 2, 0);
  set.count_specification_add("old", "", 1, 0);
  ASSERT_TRUE(set.load(path("r.xml")));
  // n goes from 2 to 6 and its empty label becomes "n", because the file's element has no
  // key_label and the entry is replaced as a whole. old is not in the file and stays.
  EXPECT_EQ(dump(set), "n|n|1|||6|0\nnew|new|1|||1|0\nold||1|||1|0\n");
}

// Loading is all or nothing. In the second case two good entries come before the stray "<", so a
// reader that stored entries while parsing would leave new behind and n at 9.
TEST_F(requirements_file, a_file_that_does_not_read_whole_changes_nothing) {
  const std::string before = "n||1|||2|0\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", "<specifications><specification key='new' count='1'/><specification key='n' cou"},
      {"bad XML after good entries",
       wrap("<specification key='new' count='1'/><specification key='n' count='9'/>") + "<"},
      {"not XML", "\x01\x02garbage"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    write(path("bad.xml"), c.text);
    specifications_t set;
    set.count_specification_add("n", "", 2, 0);
    std::string reason;
    EXPECT_FALSE(set.load(path("bad.xml"), &reason)) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
    EXPECT_EQ(dump(set), before) << c.what;
    // The same text given to read() directly must fail the same way, without touching the set.
    EXPECT_FALSE(set.read(c.text)) << c.what;
    EXPECT_EQ(dump(set), before) << c.what;
  }

  // A folder in the file's place does not read either; a missing file holds nothing.
  specifications_t set;
  set.count_specification_add("n", "", 2, 0);
  EXPECT_FALSE(set.load(root.string()));
  // A missing file counts as an empty set and succeeds, so a caller cannot tell the two apart from
  // the result.
  EXPECT_TRUE(set.load(path("none.xml")));
  EXPECT_EQ(dump(set), before);
}

TEST_F(requirements_file, a_failed_save_leaves_the_old_file) {
  specifications_t old;
  old.count_specification_add("n", "", 2, 0);
  old.save(path("r.xml"));
  const std::string old_bytes = bytes(path("r.xml"));

  specifications_t unwritable;
  // XML 1.0 does not allow the character \x01, so this set cannot be written as a well-formed
  // file.
  unwritable.type_specification_add("n", "", std::string("bad \x01 type"), "", 0);
  EXPECT_THROW(unwritable.save(path("r.xml")), ox::exception_t);
  // The failure must come before the existing file is touched, or the last good set would be lost.
  EXPECT_EQ(bytes(path("r.xml")), old_bytes);

  // save() does not create missing folders; it throws and leaves nothing behind.
  EXPECT_THROW(old.save(path("none/r.xml")), ox::exception_t);
  EXPECT_FALSE(std::filesystem::exists(root / "none"));
}

}  // namespace
