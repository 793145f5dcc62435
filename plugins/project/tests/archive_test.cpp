// The project archive: packing and unpacking trees, exact failure texts, the retry on "Invalid
// argument", the safe rewrite with a failure at each step, and hostile archives.
#include "ox/archive.h"

#include "ox/console.h"
#include "ox/files.h"
#include "needs_root.h"
#include "other_user.h"
#include "plat/testkit.h"
#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "plat/unique_fd.h"

#include <sys/file.h>

#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <functional>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tree_t = std::map<std::string, std::string>;  // relative path -> content

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

using plat::testkit::read_file;
using test_main::as;

// Every regular file below the folder; links and folders are listed with a marker.
tree_t tree_of(const fs::path& folder) {
  tree_t tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_symlink())
      tree[name] = "<link>";
    else if (entry.is_regular_file())
      tree[name] = read_file(entry.path());
  }
  return tree;
}

std::vector<std::string> entry_names(const std::string& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("cannot open " + archive);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  return names;
}

struct raw_entry_t {
  std::string name;
  std::string data;
  unsigned unix_type = 0;  // S_IFLNK and so on, in the external attributes
};

// An archive written with libzip directly, entries stored uncompressed.
void make_zip(const std::string& path, const std::vector<raw_entry_t>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const raw_entry_t& e : entries) {
    zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(zip);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (e.unix_type)
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (e.unix_type | 0777u) << 16);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

// A zip file written byte by byte with stored entries, for layouts libzip never writes (entries
// sharing bytes) and for very many entries.
class raw_zip_t {
public:
  // A local header with its data; the offset of the header.
  std::uint64_t local(const std::string& name, const std::string& data) {
    const std::uint64_t offset = bytes_.size();
    put(0x04034b50, 4), put(20, 2), put(0, 2), put(0, 2), put(0, 4);
    put(crc_of(data), 4), put(data.size(), 4), put(data.size(), 4), put(name.size(), 2), put(0, 2);
    bytes_ += name + data;
    return offset;
  }
  // A central entry for the local header at the offset, whatever its name there.
  void central(const std::string& name, std::uint64_t offset, const std::string& data) {
    central_.push_back({name, offset, crc_of(data), data.size()});
  }
  void entry(const std::string& name, const std::string& data) { central(name, local(name, data), data); }
  const std::string& bytes() const { return bytes_; }

  void write(const std::string& path) {
    const std::uint64_t start = bytes_.size();
    for (const central_t& c : central_) {
      put(0x02014b50, 4), put(20, 2), put(20, 2), put(0, 2), put(0, 2), put(0, 4);
      put(c.crc, 4), put(c.size, 4), put(c.size, 4), put(c.name.size(), 2), put(0, 2), put(0, 2);
      put(0, 2), put(0, 2), put(0, 4), put(c.offset, 4);
      bytes_ += c.name;
    }
    const std::uint64_t size = bytes_.size() - start, count = central_.size();
    if (count > 0xFFFF) {
      const std::uint64_t end64 = bytes_.size();
      put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
      put(count, 8), put(count, 8), put(size, 8), put(start, 8);
      put(0x07064b50, 4), put(0, 4), put(end64, 8), put(1, 4);
    }
    const std::uint64_t shown = std::min<std::uint64_t>(count, 0xFFFF);
    put(0x06054b50, 4), put(0, 2), put(0, 2), put(shown, 2), put(shown, 2), put(size, 4), put(start, 4), put(0, 2);
    std::ofstream(path, std::ios::binary) << bytes_;
  }

private:
  struct central_t {
    std::string name;
    std::uint64_t offset;
    std::uint32_t crc;
    std::uint64_t size;
  };
  static std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  }
  void put(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_ += static_cast<char>(value >> (8 * i) & 0xFF);
  }
  std::string bytes_;
  std::vector<central_t> central_;
};

// The entries beside the archive whose names begin with its own: what a save made there, its backup
// included; a planted "<archive>.tmp" is not counted.
std::size_t saves_beside(const std::string& archive) {
  const fs::path at(archive);
  const std::string prefix = at.filename().string() + ".";
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(at.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name != prefix + "tmp") ++count;
  }
  return count;
}

class archive_test : public ::testing::Test {
protected:
  ~archive_test() override {
    ox::archive_hooks::set_open_fault(nullptr);
    ox::archive_hooks::set_rewrite_fault(nullptr);
  }

  std::string path(const std::string& name) const { return (root / name).string(); }
  std::string folder(const std::string& name) const { return path(name) + "/"; }

  template <class F>
  static std::string console_of(F&& run) {
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    run();
    ox::console.flush();
    return ::testing::internal::GetCapturedStdout();
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fs::path root = fs::path(kit.folder()) / "work";
  tree_t project{{"data.qdm", "design"},
                 {".hidden", "h"},
                 {"empty.txt", ""},
                 {"pages/b.png", std::string("\x89PNG\0\1\2", 7)},
                 {"pages/a/deep.txt", std::string(200000, 'x')}};

  void make_project(const std::string& name) {
    for (const auto& [file, content] : project) write_file(root / name / file, content);
  }
};

TEST_F(archive_test, a_folder_packs_and_unpacks_to_the_same_files) {
  make_project("project");
  fs::create_directories(root / "project" / "empty_folder" / "inner");
  EXPECT_EQ(ox::pack_folder(folder("project"), path("p.zip")), 5);
  // Files before sub-folders, each level in name order, '/' between folders.
  EXPECT_EQ(entry_names(path("p.zip")),
            (std::vector<std::string>{".hidden", "data.qdm", "empty.txt", "pages/b.png", "pages/a/deep.txt"}));
  ox::unpack_archive(path("p.zip"), folder("out"));
  EXPECT_EQ(tree_of(root / "out"), project);
  EXPECT_FALSE(fs::exists(root / "out" / "empty_folder"));
}

TEST_F(archive_test, empty_folders_give_archives_without_entries) {
  fs::create_directories(root / "empty");
  fs::create_directories(root / "hollow" / "a" / "b");
  for (const char* name : {"empty", "hollow"}) {
    const std::string archive = path(std::string(name) + ".zip");
    EXPECT_EQ(ox::pack_folder(folder(name), archive), 0) << name;
    ASSERT_TRUE(fs::exists(archive)) << name;
    EXPECT_TRUE(entry_names(archive).empty()) << name;
    ox::unpack_archive(archive, folder(std::string(name) + "_out"));
    EXPECT_TRUE(tree_of(root / (std::string(name) + "_out")).empty()) << name;
    ox::write_archive(archive, folder(name));  // reopened and checked like any other
    EXPECT_TRUE(entry_names(archive).empty()) << name;
  }
}

TEST_F(archive_test, packing_skips_links_with_a_console_line) {
  make_project("project");
  fs::create_symlink("/etc/passwd", root / "project" / "link");
  fs::create_directory_symlink("/etc", root / "project" / "folder_link");
  const std::string out = console_of([&] { ox::pack_folder(folder("project"), path("p.zip")); });
  EXPECT_NE(out.find("skipping symbolic link " + folder("project") + "link"), std::string::npos) << out;
  EXPECT_NE(out.find("skipping symbolic link " + folder("project") + "folder_link"), std::string::npos) << out;
  EXPECT_EQ(entry_names(path("p.zip")).size(), 5u);
}

TEST_F(archive_test, names_are_read_with_either_separator) {
  fs::create_directories(root);
  make_zip(path("w.zip"), {{"sub\\inner\\file.txt", "w"}, {"top.txt", "t"}});
  ox::unpack_archive(path("w.zip"), folder("out"));
  EXPECT_EQ(tree_of(root / "out"), (tree_t{{"sub/inner/file.txt", "w"}, {"top.txt", "t"}}));
}

TEST_F(archive_test, failures_carry_the_exact_texts) {
  fs::create_directories(root);
  write_file(root / "text.zip", "not a zip at all, just some text that is long enough");
  struct case_t {
    std::string archive;
    std::string description;
  };
  for (const case_t& c : {case_t{path("missing.zip"), "No such file"}, case_t{path("text.zip"), "Not a zip archive"}}) {
    try {
      ox::unpack_archive(c.archive, folder("out"));
      ADD_FAILURE() << c.archive;
    } catch (const ox::archive_exception_t& e) {
      EXPECT_EQ(std::string(e.what()), "archive_t error : \n  file : " + c.archive + "\n  error : " + c.description + " (open_ro)");
    }
  }
  // A failure while extracting names the folder and no mode.
  make_zip(path("evil.zip"), {{"../evil", "x"}});
  try {
    ox::unpack_archive(path("evil.zip"), folder("out"));
    ADD_FAILURE();
  } catch (const ox::archive_exception_t& e) {
    EXPECT_EQ(std::string(e.what()), "archive_t error : \n  file : " + folder("out") + "\n  error : entry '../evil' leaves the folder");
  }

  const std::pair<int, const char*> names[] = {{1, "open_rw"}, {2, "open_ro"}, {3, "open_new"}, {0, "???"}, {4, "???"}, {-1, "???"}};
  for (const auto& [mode, name] : names) EXPECT_EQ(ox::archive_open_mode_name(mode), name) << mode;
  ox::archive_t archive;
  EXPECT_THROW(archive.open(path("x.zip"), 4), ox::archive_exception_t);
}

TEST_F(archive_test, only_invalid_argument_is_retried_twice) {
  make_project("project");
  ox::pack_folder(folder("project"), path("p.zip"));
  const std::string retry = "Failed to open ZIP archive, 'Invalid argument' : " + path("p.zip") + " ; open_ro\nRetrying ...\n";
  struct case_t {
    int failing_attempts;
    int code;
    bool opens;
    int retries;
  };
  const case_t cases[] = {
      {2, ZIP_ER_INVAL, true, 2},   // the third attempt opens
      {3, ZIP_ER_INVAL, false, 2},  // three failures, then the exception
      {1, ZIP_ER_NOENT, false, 0},  // any other failure at once
  };
  for (const case_t& c : cases) {
    int attempts = 0;
    ox::archive_hooks::set_open_fault([&](const std::string&, int, int attempt) {
      attempts = attempt;
      return attempt <= c.failing_attempts ? c.code : 0;
    });
    bool opened = false;
    const std::string out = console_of([&] {
      ox::archive_t archive;
      try {
        archive.open(path("p.zip"), ox::open_ro);
        opened = archive.is_open();
        archive.close();
      } catch (const ox::archive_exception_t& e) {
        EXPECT_NE(std::string(e.what()).find("open_ro"), std::string::npos);
      }
    });
    EXPECT_EQ(opened, c.opens) << c.failing_attempts;
    std::string expected;
    for (int i = 0; i < c.retries; ++i) expected += retry;
    EXPECT_EQ(out, expected) << c.failing_attempts;
    EXPECT_EQ(attempts, c.retries + 1) << c.failing_attempts;
  }
}

TEST_F(archive_test, rewrites_keep_one_backup) {
  make_project("project");
  const std::string a = path("p.zip"), b = a + ".bak", t = a + ".tmp";
  struct case_t {
    bool old_a, old_b, leftover_t;
  };
  for (const case_t& c : {case_t{false, false, false}, case_t{true, false, false}, case_t{true, true, true}}) {
    fs::remove(a), fs::remove(b), fs::remove(t);
    if (c.old_a) make_zip(a, {{"old.txt", "old"}});
    if (c.old_b) make_zip(b, {{"older.txt", "older"}});
    if (c.leftover_t) write_file(t, "half a zip");  // not this save's: left as it is
    const ox::written_archive_t written = ox::write_archive(a, folder("project"));
    EXPECT_EQ(entry_names(a).size(), 5u);
    EXPECT_EQ(written.backup_kept, c.old_a);
    EXPECT_EQ(written.note, "");
    if (c.old_a)
      EXPECT_EQ(entry_names(b), std::vector<std::string>{"old.txt"});
    else
      EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(saves_beside(a), c.old_a ? 1u : 0u) << "the save left a file of its own";
    if (c.leftover_t) {
      EXPECT_EQ(read_file(t), "half a zip");
    }
  }
}

TEST_F(archive_test, a_failure_at_any_rewrite_step_leaves_a_readable_archive) {
  make_project("project");
  const std::string a = path("p.zip");
  for (const char* failing : {"pack", "verify", "keep_bak", "rename"}) {
    fs::remove(a), fs::remove(a + ".bak"), fs::remove(a + ".tmp");
    make_zip(a, {{"old.txt", "old"}});
    make_zip(a + ".bak", {{"older.txt", "older"}});
    ox::archive_hooks::set_rewrite_fault([&](const std::string& step) {
      if (step == failing) throw std::runtime_error("injected");
    });
    EXPECT_THROW(ox::write_archive(a, folder("project")), std::runtime_error) << failing;
    ox::archive_hooks::set_rewrite_fault(nullptr);
    const auto names = entry_names(a);
    EXPECT_EQ(names, std::vector<std::string>{"old.txt"}) << failing;
    EXPECT_EQ(entry_names(a + ".bak"), std::vector<std::string>{"older.txt"}) << failing;
    EXPECT_EQ(saves_beside(a), 1u) << failing << ": a failed save leaves a file of its own";
    // The next rewrite completes from whatever the failure left.
    ox::write_archive(a, folder("project"));
    EXPECT_EQ(entry_names(a).size(), 5u) << failing;
    EXPECT_EQ(entry_names(a + ".bak"), std::vector<std::string>{"old.txt"}) << failing;
  }
  // A folder that cannot be packed leaves the archive as it was.
  EXPECT_THROW(ox::write_archive(a, folder("no_such_folder")), ox::archive_exception_t);
  EXPECT_EQ(entry_names(a).size(), 5u);
  // A backup that cannot be replaced (here a folder in its place; another user's file in a folder
  // with the sticky bit below): the save goes on, says what is in the way, and leaves nothing of
  // its own.
  fs::remove(a + ".bak");
  fs::create_directories(a + ".bak/inside");
  make_zip(a, {{"old.txt", "old"}});
  const ox::written_archive_t written = ox::write_archive(a, folder("project"));
  EXPECT_EQ(entry_names(a).size(), 5u);
  EXPECT_FALSE(written.backup_kept);
  EXPECT_EQ(written.note, "the previous version is not kept as " + a + ".bak: a folder of " + ox::owner_of(a) +
                              " is in the way");
  EXPECT_TRUE(fs::is_directory(a + ".bak/inside"));
  EXPECT_EQ(saves_beside(a), 1u);
}

// The stamp a save gives is the file's while nobody writes it; another save, even of the same
// folder, gives the file another.
TEST_F(archive_test, a_save_gives_the_stamp_that_tells_a_later_save_apart) {
  make_project("project");
  const std::string a = path("p.zip");
  EXPECT_FALSE(ox::file_stamp(a));
  const ox::file_stamp_t first = ox::write_archive(a, folder("project")).stamp;
  EXPECT_EQ(ox::file_stamp(a), first);
  const ox::file_stamp_t second = ox::write_archive(a, folder("project")).stamp;
  EXPECT_NE(second, first);
  EXPECT_EQ(ox::file_stamp(a), second);
  // The backup is the first archive, under a second name (which moved its change time).
  const std::optional<ox::file_stamp_t> backup = ox::file_stamp(a + ".bak");
  ASSERT_TRUE(backup);
  EXPECT_EQ(std::pair(backup->device, backup->inode), std::pair(first.device, first.inode));
}

TEST_F(archive_test, hostile_archives_write_nothing) {
  fs::create_directories(root);
  struct case_t {
    const char* what;
    std::vector<raw_entry_t> entries;
    const char* error;
  };
  const std::vector<case_t> cases = {
      {"parent", {{"fine.txt", "f"}, {"../evil.txt", "x"}}, "leaves the folder"},
      {"deep parent", {{"fine.txt", "f"}, {"a/../../evil.txt", "x"}}, "leaves the folder"},
      {"backslash parent", {{"fine.txt", "f"}, {"a\\..\\..\\evil.txt", "x"}}, "leaves the folder"},
      {"absolute", {{"fine.txt", "f"}, {"/tmp/evil.txt", "x"}}, "is an absolute path"},
      {"drive", {{"fine.txt", "f"}, {"C:\\evil.txt", "x"}}, "names a drive"},
      {"link", {{"fine.txt", "f"}, {"link", "/etc/passwd", S_IFLNK}}, "is not a regular file"},
      {"duplicate", {{"same.txt", "1"}, {"samE.txt", "2"}}, "appears twice"},  // renamed in the bytes below
      {"duplicate by separator", {{"a/b.txt", "1"}, {"a\\b.txt", "2"}}, "appears twice"},
      {"file and folder", {{"x", "1"}, {"x/y", "2"}}, "both a file and a folder"},
  };
  for (const case_t& c : cases) {
    const std::string archive = path("hostile.zip");
    make_zip(archive, c.entries);
    // libzip writes no two entries of one name: the second name is changed in the file.
    std::string bytes = read_file(archive);
    for (std::size_t at; (at = bytes.find("samE.txt")) != std::string::npos;) bytes.replace(at, 8, "same.txt");
    write_file(archive, bytes);
    fs::remove_all(root / "out");
    const tree_t before = tree_of(root);
    try {
      ox::unpack_archive(archive, folder("out"));
      ADD_FAILURE() << c.what;
    } catch (const ox::archive_exception_t& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_TRUE(tree_of(root / "out").empty()) << c.what;
    EXPECT_EQ(tree_of(root), before) << c.what;
  }
}

TEST_F(archive_test, damaged_data_and_links_in_the_folder_stop_the_entry) {
  fs::create_directories(root);
  // A stored entry with one byte changed: its CRC no longer matches.
  make_zip(path("crc.zip"), {{"data.txt", std::string(1000, 'a')}});
  std::string bytes = read_file(path("crc.zip"));
  const std::size_t at = bytes.find(std::string(1000, 'a'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 500] = 'b';
  write_file(root / "crc.zip", bytes);
  try {
    ox::unpack_archive(path("crc.zip"), folder("out"));
    ADD_FAILURE();
  } catch (const ox::archive_exception_t& e) {
    EXPECT_NE(std::string(e.what()).find("CRC error"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(tree_of(root / "out").empty());  // not even a partial file

  // An entry that claims about 4 GB in both headers but holds 1000 bytes.
  make_zip(path("huge.zip"), {{"huge.txt", std::string(1000, 'h')}});
  std::string huge = read_file(path("huge.zip"));
  const std::string claimed("\xF0\xFF\xFF\xFF", 4);
  huge.replace(22, 4, claimed);  // local header: uncompressed size
  const std::size_t central = huge.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  huge.replace(central + 24, 4, claimed);  // central directory: uncompressed size
  write_file(root / "huge.zip", huge);
  EXPECT_THROW(ox::unpack_archive(path("huge.zip"), folder("out_huge")), ox::archive_exception_t);
  EXPECT_TRUE(tree_of(root / "out_huge").empty());

  // A truncated archive.
  write_file(root / "cut.zip", bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(ox::unpack_archive(path("cut.zip"), folder("out2")), ox::archive_exception_t);

  // A link already in the folder is never followed.
  fs::create_directories(root / "outside");
  fs::create_directories(root / "out3");
  fs::create_directory_symlink(root / "outside", root / "out3" / "sub");
  make_zip(path("through.zip"), {{"sub/file.txt", "x"}});
  EXPECT_THROW(ox::unpack_archive(path("through.zip"), folder("out3")), ox::archive_exception_t);
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST_F(archive_test, bombs_are_refused_before_anything_is_written) {
  fs::create_directories(root);
  const std::string data(1000, 'x');
  struct case_t {
    const char* what;
    std::function<void(raw_zip_t&)> build;
    const char* error;
  };
  const std::vector<case_t> cases = {
      {"entries sharing one local header",
       [&](raw_zip_t& z) {
         const std::uint64_t at = z.local("a", data);
         for (int i = 0; i < 100; ++i) z.central("copy" + std::to_string(i), at, data);
       },
       "share bytes"},
      {"an entry inside another's data",
       [&](raw_zip_t& z) {
         raw_zip_t inner;
         inner.local("inner", data);
         const std::string nested = inner.bytes();  // a header and its data as the outer entry's data
         const std::uint64_t outer = z.local("outer", nested);
         z.central("outer", outer, nested);
         z.central("inner", outer + 30 + 5, data);
       },
       "share bytes"},
      {"100,000 entries",
       [](raw_zip_t& z) {
         for (int i = 0; i < 100000; ++i) z.entry("e" + std::to_string(i), "");
       },
       "holds 100000 entries, more than 10000"},
  };
  for (const case_t& c : cases) {
    raw_zip_t zip;
    c.build(zip);
    zip.write(path("bomb.zip"));
    const tree_t before = tree_of(root);
    try {
      ox::unpack_archive(path("bomb.zip"), folder("out"));
      ADD_FAILURE() << c.what;
    } catch (const ox::archive_exception_t& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(root / "out")) << c.what;
    EXPECT_EQ(tree_of(root), before) << c.what;
  }
  // The raw writer's plain archives unpack: what is refused above is the layout.
  raw_zip_t plain;
  plain.entry("a", data);
  plain.entry("b", "b");
  plain.write(path("plain.zip"));
  ox::unpack_archive(path("plain.zip"), folder("plain"));
  EXPECT_EQ(tree_of(root / "plain"), (tree_t{{"a", data}, {"b", "b"}}));
}

TEST_F(archive_test, unpacked_bytes_stay_within_the_budget) {
  fs::create_directories(root);
  // 80 MiB of zeros deflate to some 80 KiB: past the default budget of a small archive.
  const std::string zeros(80u << 20, '\0');
  int error = 0;
  zip_t* zip = zip_open(path("ratio.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  zip_file_add(zip, "zeros", zip_source_buffer(zip, zeros.data(), zeros.size(), 0), 0);
  ASSERT_EQ(zip_close(zip), 0);
  EXPECT_LT(fs::file_size(path("ratio.zip")), 1u << 20);
  try {
    ox::unpack_archive(path("ratio.zip"), folder("out"));
    ADD_FAILURE();
  } catch (const ox::archive_exception_t& e) {
    EXPECT_NE(std::string(e.what()).find("unpacks to 83886080 bytes, more than 67108864"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(root / "out"));
  // A larger budget lets it through.
  ox::unpack_archive(path("ratio.zip"), folder("out"), {100u << 20, 10});
  EXPECT_EQ(fs::file_size(root / "out" / "zeros"), zeros.size());

  // The default: 100 times the archive, within 64 MiB and 4 GiB.
  const std::pair<std::uint64_t, std::uint64_t> budgets[] = {
      {0, 64ull << 20}, {1ull << 20, 100ull << 20}, {1ull << 30, 4ull << 30}, {~0ull, 4ull << 30}};
  for (const auto& [size, budget] : budgets) EXPECT_EQ(ox::default_unpack_budget(size), budget) << size;
}

TEST_F(archive_test, a_failure_midway_removes_what_the_unpack_wrote) {
  // The second file's data is damaged: the first, its folders and the staging folder all go,
  // and a file that was there before stays as it was.
  fs::create_directories(root / "out" / "kept");
  write_file(root / "out" / "a" / "one.txt", "old");
  make_zip(path("half.zip"), {{"a/one.txt", "new"}, {"new/folder/two.txt", std::string(1000, 'a')}});
  std::string bytes = read_file(path("half.zip"));
  bytes[bytes.find(std::string(1000, 'a')) + 10] = 'b';
  write_file(root / "half.zip", bytes);
  EXPECT_THROW(ox::unpack_archive(path("half.zip"), folder("out")), ox::archive_exception_t);
  EXPECT_EQ(tree_of(root / "out"), (tree_t{{"a/one.txt", "old"}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 2);  // "a", "kept"
}

TEST_F(archive_test, unpacked_projects_are_private_and_saves_keep_the_archive_mode) {
  make_project("project");
  ox::pack_folder(folder("project"), path("p.zip"));
  const mode_t mask = ::umask(0);
  ox::unpack_archive(path("p.zip"), folder("out"));
  ::umask(mask);
  for (const auto& entry : fs::recursive_directory_iterator(root / "out")) {
    const auto perms = static_cast<unsigned>(entry.status().permissions());
    EXPECT_EQ(perms, entry.is_directory() ? 0700u : 0600u) << entry.path();
  }
  EXPECT_EQ(static_cast<unsigned>(fs::status(root / "out").permissions()), 0700u);

  // A save keeps the archive's mode (and its owner: archive_two_users).
  const std::string a = path("p.zip");
  for (mode_t mode : {0600u, 0640u, 0604u}) {
    ASSERT_EQ(::chmod(a.c_str(), mode), 0);
    ox::write_archive(a, folder("project"));
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  // A new archive gets the mode of any new file here.
  for (const mode_t mask : {022u, 027u}) {
    fs::remove(path("new.zip"));
    const mode_t before = ::umask(mask);
    ox::write_archive(path("new.zip"), folder("project"));
    ::umask(before);
    EXPECT_EQ(fs::status(path("new.zip")).permissions(), fs::perms(0666 & ~mask)) << std::oct << mask;
  }
}

// An archive of another user, saved by root: the save keeps its owner where the system allows it.
// Giving the archive to nobody needs root: with shared_folder_test, project_core_two_users.
class archive_two_users : public archive_test {
protected:
  void SetUp() override { OX_REQUIRE_ROOT("giving the archive to the user nobody needs root"); }
};

TEST_F(archive_two_users, a_save_keeps_the_archive_owner) {
  make_project("project");
  const std::string a = path("p.zip");
  ox::pack_folder(folder("project"), a);
  ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
  ox::write_archive(a, folder("project"));
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// "d/d/.../d": parts components of width characters each.
std::string chain_name(int parts, std::size_t width) {
  std::string name;
  for (int i = 0; i < parts; ++i) name += (i ? "/" : "") + std::string(width, 'd');
  return name;
}

TEST_F(archive_test, names_and_folders_are_bounded) {
  fs::create_directories(root);
  // 63 folders of 15 characters and a 16-character file: 64 components in 1,024 bytes.
  const std::string at_limits = chain_name(63, 15) + "/" + std::string(16, 'f');
  struct case_t {
    const char* what;
    std::vector<std::string> names;
    ox::unpack_limits_t limits;
    const char* error;  // null: unpacks
  };
  const std::vector<case_t> cases = {
      {"at both name limits", {at_limits}, {}, nullptr},
      {"a byte too long", {at_limits + "f"}, {}, "is longer than 1024 bytes"},
      {"a level too deep", {chain_name(65, 1)}, {}, "is more than 64 levels deep"},
      {"32,000 levels", {chain_name(32000, 1)}, {}, "is longer than 1024 bytes"},
      {"folders within the entry limit", {"a/1", "b/2", "c/3", "d/4", "e/5"}, {0, 10}, nullptr},
      {"folders past the entry limit", {"a/1", "b/2", "c/3", "d/4", "e/5", "f/6"}, {0, 10},
       "unpacks to more than 10 files and folders"},
      {"folder entries count once", {"a/", "a/1", "b/", "b/2", "c/3", "d/4", "e/5"}, {0, 10}, nullptr},
  };
  for (const case_t& c : cases) {
    raw_zip_t zip;
    for (const std::string& name : c.names) zip.entry(name, name.back() == '/' ? "" : "x");
    zip.write(path("names.zip"));
    fs::remove_all(root / "out");
    try {
      ox::unpack_archive(path("names.zip"), folder("out"), c.limits);
      EXPECT_EQ(c.error, nullptr) << c.what;
      for (const std::string& name : c.names) EXPECT_TRUE(fs::exists(root / "out" / name)) << c.what;
    } catch (const ox::archive_exception_t& e) {
      ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
      EXPECT_LT(std::string(e.what()).size(), 400u) << c.what;  // a long name is cut short
      EXPECT_FALSE(fs::exists(root / "out")) << c.what;
    }
  }
}

TEST_F(archive_test, packing_keeps_to_the_name_bounds) {
  // A tree at both limits packs and unpacks to itself.
  const std::string at_limits = chain_name(63, 15) + "/" + std::string(16, 'f');
  write_file(root / "project" / at_limits, "deep");
  write_file(root / "project" / "top.txt", "top");
  const std::string a = path("p.zip");
  EXPECT_EQ(ox::pack_folder(folder("project"), a), 2);
  ox::unpack_archive(a, folder("out"));
  EXPECT_EQ(tree_of(root / "out"), (tree_t{{at_limits, "deep"}, {"top.txt", "top"}}));

  // 65 levels, with a file or only a folder at the bottom: the save is refused and the archive kept.
  for (const char* inside : {"/f", "/folder/"}) {
    fs::remove_all(root / "project" / "d");
    const std::string extra = chain_name(64, 1) + inside;
    if (extra.back() == '/')
      fs::create_directories(root / "project" / extra);
    else
      write_file(root / "project" / extra, "too deep");
    try {
      ox::write_archive(a, folder("project"));
      ADD_FAILURE() << inside;
    } catch (const ox::archive_exception_t& e) {
      EXPECT_NE(std::string(e.what()).find("is more than 64 levels deep"), std::string::npos) << e.what();
    }
    EXPECT_EQ(entry_names(a), (std::vector<std::string>{"top.txt", at_limits})) << inside;
  }
}

TEST_F(archive_test, links_put_in_place_after_listing_are_not_packed) {
  // The files are read when the archive is written: a file or folder replaced by a link to the
  // outside by then fails the pack instead of packing what the link points at.
  write_file(root / "outside" / "secret.txt", "secret");
  for (const char* replaced : {"pages/b.png", "pages"}) {
    fs::remove_all(root / "project");
    make_project("project");
    ox::archive_t archive;
    archive.open(path("p.zip"), ox::open_new);
    EXPECT_EQ(ox::pack_directory(archive, folder("project"), ""), 5);
    fs::remove_all(root / "project" / replaced);
    if (std::string(replaced) == "pages")
      fs::create_directory_symlink(root / "outside", root / "project" / "pages");
    else
      fs::create_symlink(root / "outside" / "secret.txt", root / "project" / replaced);
    EXPECT_THROW(archive.commit(), ox::archive_exception_t) << replaced;
    EXPECT_FALSE(fs::exists(path("p.zip"))) << replaced;
  }
}

TEST_F(archive_test, the_empty_archive_is_saved_past_a_planted_link) {
  fs::create_directories(root / "empty");
  write_file(root / "victim", "victim");
  const std::string a = path("e.zip");
  // A link is planted at the new archive's name in the save's own folder as the pack starts, and
  // again just before the end record.
  for (const char* when : {"pack", "empty_record"}) {
    fs::remove(a);
    ox::archive_hooks::set_rewrite_fault([&](const std::string& step) {
      if (step != when) return;
      for (const auto& entry : fs::directory_iterator(root))
        if (const std::string name = entry.path().filename().string(); name.rfind("e.zip.", 0) == 0 && name.ends_with(".tmp")) {
          fs::remove(entry.path() / "e.zip");
          fs::create_symlink(root / "victim", entry.path() / "e.zip");
        }
    });
    ox::write_archive(a, folder("empty"));
    ox::archive_hooks::set_rewrite_fault(nullptr);
    EXPECT_EQ(read_file((root / "victim").string()), "victim") << when;
    EXPECT_TRUE(entry_names(a).empty()) << when;
    EXPECT_EQ(fs::file_size(a), 22u) << when;
    EXPECT_FALSE(fs::is_symlink(a)) << when;
    EXPECT_EQ(saves_beside(a), 0u) << when;
  }
}

// A project opened through a link of the user's own is saved to the file the link names, whose
// folder takes the save's files and the backup; the links stay as they were.
TEST_F(archive_test, a_save_through_a_link_of_the_users_own_writes_the_file_it_names) {
  make_project("project");
  struct case_t {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // the link, relative to the root, and what it holds
  };
  const case_t cases[] = {
      {"an absolute link", {{"link.zip", path("real/x.zip")}}},
      {"a relative link", {{"link.zip", "real/x.zip"}}},
      {"a link to a link", {{"link.zip", "real/step.zip"}, {"real/step.zip", "x.zip"}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "real");
    fs::remove(root / "link.zip");
    fs::create_directories(root / "real");
    make_zip(path("real/x.zip"), {{"old.txt", "old"}});
    for (const auto& [link, to] : c.links) fs::create_symlink(to, root / link);
    const ox::written_archive_t written = ox::write_archive(path("link.zip"), folder("project"));
    EXPECT_EQ(written.path, path("real/x.zip"));
    EXPECT_EQ(entry_names(path("real/x.zip")).size(), 5u);
    EXPECT_EQ(entry_names(path("real/x.zip.bak")), std::vector<std::string>{"old.txt"});
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(root / link)) << link;
      EXPECT_EQ(fs::read_symlink(root / link), to) << link;
    }
    EXPECT_EQ(saves_beside(path("link.zip")), 0u);
    EXPECT_EQ(saves_beside(path("real/x.zip")), 1u);  // the backup
    EXPECT_EQ(ox::file_stamp(path("link.zip")), written.stamp);
  }
}

// A save killed part-way (SIGKILL, a power cut) leaves files of its own beside the archive: its
// folder, holding the archive as libzip writes it or the save's new archive, whole once written,
// and the old one's second name. They are listed, the newest whole archive named, until a save that
// completes removes them. The user's own files of every shape a save's name has (six-letter words,
// twelve letters, another archive's save name, a copy of a save's folder or file by its name and a
// word more, as people name a copy) are never listed, nor removed.
TEST_F(archive_test, what_a_killed_save_leaves_is_listed_until_a_save_completes) {
  make_project("project");
  const std::string a = path("p.zip");
  const auto own_name = [&](const std::string& archive) {
    const std::string made = ox::create_own_file(path(archive), ".tmp");
    fs::remove(made);
    return fs::path(made).filename().string();
  };
  const std::string for_q = own_name("q.zip"), for_p = own_name("p.zip");
  const std::string q_mark = for_q.substr(std::string("q.zip.").size(), 12);
  const std::vector<std::string> others = {
      "p.zip.tmp",          "p.zip.Ab12C.tmp",          "p.zip.Ab12Cd.zip",       "p.zip.Ab12Cd.tmp.x",
      "q.zip.Ab12Cd.tmp",   "p.zip.friday.bak",         "p.zip.backup.bak",       "p.zip.before.tmp",
      "p.zip.Ab12Cd.tmp",   "p.zip.before.tmp.monday",  "p.zip.fridaysunday.tmp", "p.zip.backupbackup.bak",
      "p.zip.fridaysunday.tmp.monday", for_q,           "p.zip." + q_mark + ".tmp", "p.zip." + q_mark + ".bak",
      for_p + ".backup",    for_p + ".Ab12Cd",          for_p + ".bak"};
  // "p.zip.<mark>.tmp/p.zip" as "*.tmp/p.zip", relative to the archive's folder.
  const auto shape = [&](const std::string& file) {
    std::string name = fs::path(file).lexically_relative(root).string().substr(std::string("p.zip.").size());
    name.replace(0, 12, "*");
    return name;
  };
  struct case_t {
    const char* step;
    std::vector<std::string> left;
    bool whole;  // a whole archive among them
  };
  for (const case_t& c : {case_t{"write", {"*.tmp/"}, false}, case_t{"verify", {"*.tmp/"}, true},
                          case_t{"rename", {"*.tmp/"}, true}}) {
    SCOPED_TRACE(c.step);
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().filename() != "project") fs::remove_all(entry.path());
    for (const std::string& name : others) write_file(root / name, "not a save's");
    make_zip(a, {{"old.txt", "old"}});
    plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
      ox::archive_hooks::set_rewrite_fault([&](const std::string& step) {
        if (step == c.step) ::raise(SIGKILL);
      });
      try {
        ox::write_archive(a, folder("project"));
      } catch (...) {
      }
      ::_exit(0);
    });
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const ox::save_leftovers_t left = ox::save_leftovers(a);
    std::vector<std::string> shapes;
    for (const std::string& file : left.files) shapes.push_back(shape(file));
    std::sort(shapes.begin(), shapes.end());
    EXPECT_EQ(shapes, c.left);
    if (c.whole) {
      ASSERT_FALSE(left.newest_archive.empty());
      EXPECT_EQ(shape(left.newest_archive), "*.tmp/p.zip");
      EXPECT_EQ(entry_names(left.newest_archive).size(), 5u) << "not the killed save's work";
    } else {
      EXPECT_EQ(left.newest_archive, "");
    }
    EXPECT_EQ(entry_names(a), std::vector<std::string>{"old.txt"});

    // A save's folder that a save holds is a live one's: a completed save leaves it, and the next
    // one takes it once it is let go.
    {
      const plat::unique_fd_t live(::open(left.files.back().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(live && ::flock(live.get(), LOCK_EX | LOCK_NB) == 0);
      ox::write_archive(a, folder("project"));
      EXPECT_EQ(ox::save_leftovers(a).files, std::vector<std::string>{left.files.back()});
    }
    ox::remove_save_leftovers(a);
    EXPECT_TRUE(ox::save_leftovers(a).files.empty());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
    std::set<std::string> expected(others.begin(), others.end());
    expected.insert({"project", "p.zip", "p.zip.bak"});
    EXPECT_EQ(names, expected);
    EXPECT_EQ(entry_names(a + ".bak"), std::vector<std::string>{"old.txt"});
  }
}

// Two users of one folder with the sticky bit (a team folder, the system's temporary folder): each
// may create files there, and only a file's owner may delete or replace it. Run as root, which
// stands in for both through child processes of their own; root itself passes every sticky check.
class shared_folder_test : public ::testing::Test {
protected:
  static constexpr uid_t owner = 64990;     // an account without a name, as the project's owner
  static constexpr uid_t stranger = test_main::nobody;

  void SetUp() override {
    OX_REQUIRE_ROOT("acting as two users needs root");
    // Under /tmp, which every user may enter (the suite's own temporary folder may be private).
    std::string pattern = "/tmp/shared_archive_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base = pattern;
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    shared = base / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const auto& [who, name] : {std::pair(owner, "owner"), std::pair(stranger, "stranger")}) {
      fs::create_directory(base / name);
      ASSERT_EQ(::chown((base / name).c_str(), who, who), 0);
    }
    archive = (shared / "p.vpa").string();
  }
  void TearDown() override {
    if (!base.empty()) fs::remove_all(base);
  }

  // The user's save of a project of their own (a file holding the text) over the archive: "saved",
  // then the note when there is one, or the exception's text. `at_step` is called at each step.
  std::string save(uid_t user, const std::string& text, std::function<void(const std::string&)> at_step = nullptr) {
    const fs::path project = base / (user == owner ? "owner" : "stranger") / "project";
    return as(user, [&] {
      fs::create_directories(project);
      std::ofstream(project / "data.qdm") << text;
      ox::archive_hooks::set_rewrite_fault(at_step);
      const ox::written_archive_t written = ox::write_archive(archive, project.string());
      return std::string("saved") + (written.note.empty() ? "" : ": " + written.note);
    });
  }

  // The archive's "data.qdm", read as root.
  static std::string held_in(const std::string& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) return "<no archive>";
    std::string text;
    if (zip_file_t* file = zip_fopen(zip, "data.qdm", 0)) {
      char buffer[256];
      for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
      zip_fclose(file);
    }
    zip_discard(zip);
    return text;
  }

  struct entry_t {
    uid_t uid;
    mode_t type;
    bool operator==(const entry_t&) const = default;
  };
  // What the shared folder holds, by name: owner and type, links as links.
  std::map<std::string, entry_t> listing() const {
    std::map<std::string, entry_t> names;
    for (const auto& entry : fs::directory_iterator(shared)) {
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      names[entry.path().filename().string()] = {st.st_uid, st.st_mode & S_IFMT};
    }
    return names;
  }

  static std::string user_text(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return "user " + (entry ? std::string(entry->pw_name) : std::to_string(uid));
  }

  fs::path base, shared;
  std::string archive;
};

// What a stranger may leave where the owner's save puts its temporary file and its backup: a link
// to a read-only file of the owner's, a link to a folder, a file of the stranger's own. None stops
// the save, none is followed or written through, and none changes; a backup that cannot be put
// in place is named with its owner.
TEST_F(shared_folder_test, what_a_stranger_leaves_never_stops_nor_redirects_the_owners_save) {
  const fs::path victim = base / "owner" / "victim.txt";
  const fs::path victim_folder = base / "owner" / "victim_folder";
  enum class left_t { link_to_file, link_to_folder, own_file };
  struct case_t {
    left_t left;
    const char* suffix;
  };
  // Named as a killed save of the owner's would leave them, too.
  for (const case_t& c : {case_t{left_t::link_to_file, ".tmp"}, case_t{left_t::link_to_folder, ".tmp"},
                          case_t{left_t::own_file, ".tmp"}, case_t{left_t::link_to_file, ".bak"},
                          case_t{left_t::link_to_folder, ".bak"}, case_t{left_t::own_file, ".bak"},
                          case_t{left_t::own_file, ".Ab12Cd.tmp"}, case_t{left_t::own_file, ".Ab12Cd.tmp.Xy34Zw"},
                          case_t{left_t::link_to_file, ".Ab12Cd.bak"}}) {
    const std::string label = std::string(c.suffix) + " " + std::to_string(static_cast<int>(c.left));
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
    fs::remove_all(victim_folder);
    fs::remove(victim);
    std::ofstream(victim) << "the owner's";
    ASSERT_EQ(::chown(victim.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0444), 0);
    fs::create_directory(victim_folder);
    ASSERT_EQ(::chown(victim_folder.c_str(), owner, owner), 0);
    ASSERT_EQ(save(owner, "first"), "saved") << label;

    const std::string left = archive + c.suffix;
    ASSERT_EQ(as(stranger, [&] {
      switch (c.left) {
        case left_t::link_to_file: fs::create_symlink(victim, left); break;
        case left_t::link_to_folder: fs::create_directory_symlink(victim_folder, left); break;
        case left_t::own_file: std::ofstream(left) << "the stranger's"; break;
      }
      return std::string("left");
    }), "left") << label;
    const auto before = listing();

    const std::string said = save(owner, "second");
    if (std::string(c.suffix) == ".bak") {
      EXPECT_EQ(said, "saved: the previous version is not kept as " + left + ": " +
                          (c.left == left_t::own_file ? "a file" : "a link") + " of " + user_text(stranger) +
                          " is in the way") << label;
      EXPECT_EQ(listing(), before) << label << ": a file of the save's own is left";
    } else {
      EXPECT_EQ(said, "saved") << label;
      EXPECT_EQ(held_in(archive + ".bak"), "first") << label;
      auto expected = before;
      expected["p.vpa.bak"] = {owner, S_IFREG};
      EXPECT_EQ(listing(), expected) << label << ": a file of the save's own is left";
    }
    EXPECT_EQ(held_in(archive), "second") << label;
    EXPECT_EQ(as(owner, [&] { return std::to_string(ox::save_leftovers(archive).files.size()) + " left"; }), "0 left")
        << label;
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << label;
    EXPECT_EQ(read_file(victim.string()), "the owner's") << label;
    EXPECT_TRUE(fs::is_empty(victim_folder)) << label;
    if (c.left == left_t::own_file) {
      EXPECT_EQ(read_file(left), "the stranger's") << label;
    }
  }
}

// The stranger's save of the owner's project is refused (the folder keeps another's file), says
// whose file is in the way, and leaves nothing: the owner's next save keeps its backup as before.
TEST_F(shared_folder_test, a_refused_save_of_another_users_project_leaves_nothing_in_the_owners_way) {
  for (const bool had_backup : {false, true}) {
    const std::string label = had_backup ? "with a backup" : "without a backup";
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
    ASSERT_EQ(save(owner, "first"), "saved") << label;
    if (had_backup) {
      ASSERT_EQ(save(owner, "second"), "saved") << label;
    }
    const std::string kept = held_in(archive);
    const auto before = listing();

    const std::string said = save(stranger, "the stranger's");
    EXPECT_EQ(said.rfind("exception: failed to rename file ", 0), 0u) << label << ": " << said;
    EXPECT_NE(said.find("it is a file of " + user_text(owner)), std::string::npos) << label << ": " << said;
    EXPECT_EQ(listing(), before) << label;
    EXPECT_EQ(held_in(archive), kept) << label;

    EXPECT_EQ(save(owner, "third"), "saved") << label;
    EXPECT_EQ(held_in(archive), "third") << label;
    EXPECT_EQ(held_in(archive + ".bak"), kept) << label;
  }
}

// Deleting a stranger's link the folder keeps from the owner fails, says whose it is, and never
// lifts the read-only mode of the owner's file it names.
TEST_F(shared_folder_test, a_strangers_link_that_cannot_be_deleted_is_named_and_not_followed) {
  const fs::path victim = base / "owner" / "victim.txt";
  std::ofstream(victim) << "the owner's";
  ASSERT_EQ(::chown(victim.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0444), 0);
  const std::string link = archive + ".bak";
  ASSERT_EQ(as(stranger, [&] {
    fs::create_symlink(victim, link);
    return std::string("left");
  }), "left");
  // Whatever the owner's file goes through during the call: a mode lifted and put back is seen.
  const plat::unique_fd_t watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  ASSERT_GE(::inotify_add_watch(watch.get(), victim.c_str(), IN_ATTRIB | IN_MODIFY), 0);
  const std::string said = as(owner, [&] {
    ox::delete_file(link);
    return std::string("deleted");
  });
  char events[4096];
  EXPECT_EQ(::read(watch.get(), events, sizeof events), -1) << "the file the link names was changed";
  EXPECT_EQ(said, "exception: failed to delete file " + link + ": it is a file of " + user_text(stranger));
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// The owner's private project, saved in the shared folder while a reader of the stranger's opens
// every file there at each step of the save, the archive's writing included: the reader gets not
// a byte, and the project keeps its mode and owner.
TEST_F(shared_folder_test, a_strangers_reader_gets_nothing_of_a_private_project_while_it_is_saved) {
  for (const mode_t mode : {0600u, 0640u}) {
    SCOPED_TRACE(mode);
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
    ASSERT_EQ(save(owner, "first"), "saved");
    ASSERT_EQ(::chmod(archive.c_str(), mode), 0);

    test_main::reader_t reader(shared, stranger);
    EXPECT_EQ(save(owner, "second", [&](const std::string&) { reader.look(); }), "saved");
    // pack, write, verify, keep_bak, rename, placed
    EXPECT_EQ(reader.end(), "6 looks\n");
    EXPECT_EQ(held_in(archive), "second");
    for (const std::string& file : {archive, archive + ".bak"}) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 07777, mode) << file;
      EXPECT_EQ(st.st_uid, owner) << file;
    }
  }
}

// A link of the stranger's in the archive's place is never followed: the owner's save over it is
// refused, saying whose it is, and the owner's file it names stays as it was.
TEST_F(shared_folder_test, a_save_over_a_strangers_link_never_writes_the_file_it_names) {
  const fs::path named = base / "owner" / "x.vpa";
  ASSERT_EQ(save(owner, "first"), "saved");
  fs::rename(archive, named);
  fs::remove(archive + ".bak");
  ASSERT_EQ(as(stranger, [&] {
    fs::create_symlink(named, archive);
    return std::string("left");
  }), "left");
  const auto before = listing();

  const std::string said = save(owner, "second");
  EXPECT_EQ(said.rfind("exception: failed to rename file ", 0), 0u) << said;
  EXPECT_NE(said.find("it is a file of " + user_text(stranger)), std::string::npos) << said;
  EXPECT_EQ(held_in(named.string()), "first");
  EXPECT_EQ(fs::read_symlink(archive), named);
  EXPECT_EQ(listing(), before);
  EXPECT_FALSE(fs::exists(named.string() + ".bak"));
}

}  // namespace
