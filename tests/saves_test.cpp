// Every writer that saves a whole file goes through the layer's shared save: a read-only file is
// never replaced, the saved file keeps its mode, nothing planted beside the target redirects the
// save, and a writable file in a folder the user may not write to still saves. The table runs as
// the current user and, when that is root, once more as an unprivileged user (a CTest entry of
// its own, ox_saves_normal_user).
#include <gtest/gtest.h>

#include "needs_root.h"
#include "other_user.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/flat_dump.h"
#include "odb3/instance.h"
#include "odb3/store.h"
#include "ox/lxml/document.h"
#include "ox/pref/manager.h"
#include "ox/text_file.h"
#include "plat/com.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "plat/msxml.h"
#include "plat/registry.h"
#include "plat/win32.h"
#include "plat/testkit_child.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct outcome_t {
  bool ok = false;
  std::string text;  // an exception's or error's text, when the writer gives one
  DWORD error = 0;   // the layer's last error or the writer's own code
};

// A writer saves content that depends on `variant`; its output holds "variant-<n>" unless noted.
struct writer_t {
  const char* name;
  std::function<outcome_t(const std::string& path, int variant)> save;
  bool holds_marker = true;  // false: compared with a save of the same variant elsewhere
  bool names_file = true;    // its error texts name the file (the object store's are fixed texts)
  bool keeps_mode = true;    // false: a copy takes its source's mode
};

std::string marker(int variant) { return "variant-" + std::to_string(variant); }

template <class F>
outcome_t guarded(F&& f) {
  outcome_t out;
  try {
    out.ok = f();
  } catch (const _com_error& e) {
    out.text = static_cast<const char*>(e.Description());
  } catch (const std::exception& e) {
    out.text = e.what();
  }
  if (!out.ok && !out.error) out.error = GetLastError();
  return out;
}

outcome_t odb3_save(const std::string& path, int variant, int what) {
  return guarded([&] {
    odb3::context_t ctx;
    odb3::class_t* item = ctx.create_class(what >= 2 ? "item_" + marker(variant) : "item");
    item->add_member_string("s", "", 0);
    odb3::instance_t one(item);
    one.set("s", odb3::value_t(marker(variant)));
    odb3::instance_set_t set{&one};
    switch (what) {
      case 0: odb3::store_file(path, set, &ctx, ctx.root, odb3::format_binary); break;
      case 1: odb3::store_file(path, set, &ctx, ctx.root, odb3::format_flat_xml); break;
      case 2: ctx.dump_classes_as_xml(path); break;
      case 3: ctx.dump_classes_as_cs(path); break;
      default: {
        // The binary input lies outside the target's folder, which may take no new files.
        const std::string binary = (fs::path(path).parent_path().parent_path() / ("source-" + marker(variant))).string();
        odb3::store_file(binary, set, &ctx, ctx.root, odb3::format_binary);
        odb3::bin_to_xml_t converter(binary, path);
        struct remove_t {
          std::string p;
          ~remove_t() { ::unlink(p.c_str()); }
        } remove{binary};
        converter.convert();
      }
    }
    return true;
  });
}

const std::vector<writer_t>& writers() {
  static const std::vector<writer_t> table = {
      {"text file", [](const std::string& p, int v) { return guarded([&] { return ox::write_text_file(p, marker(v) + "\n"); }); }},
      {"XML writer",
       [](const std::string& p, int v) {
         return guarded([&] {
           ox::lxml::document_t doc;
           doc.set_root(doc.element_new("root"));
           doc.root()->set_attribute("v", marker(v));
           doc.write_file(p, false, true);
           return true;
         });
       }},
      {"preferences",
       [](const std::string& p, int v) {
         return guarded([&] {
           ox::pref::manager_t prefs;
           prefs.items().set("v", marker(v));
           prefs.save_as(p);
           return true;
         });
       }},
      {"object store", [](const std::string& p, int v) { return odb3_save(p, v, 0); }, true, false},
      {"flat dump", [](const std::string& p, int v) { return odb3_save(p, v, 1); }, true, false},
      {"class dump (XML)", [](const std::string& p, int v) { return odb3_save(p, v, 2); }, true, false},
      {"class dump (C#)", [](const std::string& p, int v) { return odb3_save(p, v, 3); }, true, false},
      {"binary to XML converter", [](const std::string& p, int v) { return odb3_save(p, v, 4); }, true, false},
      {"DOM save",
       [](const std::string& p, int v) {
         return guarded([&] {
           CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
           IXMLDOMDocument2Ptr doc;
           if (doc.CreateInstance(CLSID_DOMDocument30) != S_OK) {
             ADD_FAILURE() << "no DOM";
             return false;
           }
           if (doc->loadXML(_bstr_t(("<a>" + marker(v) + "</a>").c_str())) != VARIANT_TRUE) {
             ADD_FAILURE() << "DOM load";
             return false;
           }
           doc->save(p.c_str());
           return true;
         });
       }},
      {"registry",
       [](const std::string& p, int v) {
         plat::testkit::environment_t env;
         env.set("OX_REGISTRY_FILE", p);
         outcome_t out;
         HKEY key = nullptr;
         LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                   nullptr);
         if (rc == ERROR_SUCCESS) {
           const std::string value = marker(v);
           rc = RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
           RegCloseKey(key);
         }
         out.ok = rc == ERROR_SUCCESS;
         out.error = static_cast<DWORD>(rc);
         return out;
       }},
      {"GDI+ image",
       [](const std::string& p, int v) {
         return guarded([&] {
           ULONG_PTR token = 0;
           Gdiplus::GdiplusStartupInput input;
           Gdiplus::GdiplusStartup(&token, &input, nullptr);
           Gdiplus::Bitmap bitmap(4, 3, Gdiplus::PixelFormat32bppARGB);
           bitmap.SetPixel(1, 1, Gdiplus::Color(255, static_cast<BYTE>(40 * v), 2, 3));
           UINT count = 0, size = 0;
           Gdiplus::GetImageEncodersSize(&count, &size);
           std::vector<Gdiplus::ImageCodecInfo> codecs(count);
           Gdiplus::GetImageEncoders(count, size, codecs.data());
           for (const auto& c : codecs)
             if (plat::gdiplus::narrow(c.MimeType) == "image/png")
               return bitmap.Save(plat::gdiplus::widen(p).c_str(), &c.Clsid) == Gdiplus::Ok;
           return false;
         });
       },
       false},
      {"printing",
       [](const std::string& p, int v) {
         return guarded([&] {
           HDC printer = plat::gdi::create_pdf_printer_dc(p.c_str(), 100, 100, 72);
           const std::string title = marker(v);
           DOCINFOA info{sizeof(DOCINFOA), title.c_str(), nullptr, nullptr, 0};
           bool ok = StartDocA(printer, &info) > 0 && StartPage(printer) > 0 && EndPage(printer) > 0 &&
                     EndDoc(printer) > 0;
           const DWORD error = GetLastError();
           DeleteDC(printer);
           SetLastError(error);
           return ok;
         });
       }},
      {"file copy",
       [](const std::string& p, int v) {
         const std::string source = fs::path(p).parent_path().parent_path() / ("copy-source-" + marker(v));
         std::ofstream(source, std::ios::binary) << marker(v);
         outcome_t out;
         out.ok = CopyFileA(source.c_str(), p.c_str(), FALSE) != FALSE;
         out.error = out.ok ? 0 : GetLastError();
         ::unlink(source.c_str());
         return out;
       },
       true, true, false},
  };
  return table;
}

using plat::testkit::read_file;

mode_t mode_of(const std::string& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  return s.st_mode & 07777;
}

// The folder's entries; the registry's lock file, which lies beside its store by design, is left out.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != "file.lock") names.insert(e.path().filename().string());
  return names;
}

class saves : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "saves_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all);
    fs::remove_all(root_);
  }

  // A fresh folder per writer and case.
  fs::path folder(const writer_t& w, const char* what) {
    std::string name = std::string(what) + "-" + w.name;
    for (char& c : name)
      if (c == ' ' || c == '(' || c == ')' || c == '#' || c == '+') c = '_';
    fs::path f = root_ / name;
    fs::create_directories(f);
    return f;
  }

  // The new content is in place: the variant's marker, or the bytes of the same save elsewhere.
  void expect_saved(const writer_t& w, const std::string& path, int variant) {
    const std::string bytes = read_file(path);
    if (w.holds_marker) {
      EXPECT_NE(bytes.find(marker(variant)), std::string::npos) << bytes.substr(0, 200);
    } else {
      const fs::path other = folder(w, ("reference-" + std::to_string(variant)).c_str()) / "file";
      ASSERT_TRUE(w.save(other.string(), variant).ok);
      EXPECT_EQ(bytes, read_file(other.string()));
    }
  }

  fs::path root_;
};

TEST_F(saves, a_read_only_file_is_never_replaced) {
  for (const writer_t& w : writers()) {
    SCOPED_TRACE(w.name);
    const std::string target = (folder(w, "read-only") / "file").string();
    ASSERT_TRUE(w.save(target, 1).ok);
    const std::string before = read_file(target);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);

    const outcome_t second = w.save(target, 2);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(read_file(target), before);
    EXPECT_EQ(mode_of(target), 0444u);
    // The failure says why, naming the file the caller gave, never a temporary one.
    EXPECT_EQ(second.error, ERROR_ACCESS_DENIED) << second.text;
    if (w.names_file && !second.text.empty()) {
      EXPECT_NE(second.text.find(target), std::string::npos) << second.text;
    }
    EXPECT_EQ(names_in(fs::path(target).parent_path()), std::set<std::string>{"file"});
  }
}

TEST_F(saves, the_saved_file_keeps_its_mode_and_planted_links_redirect_nothing) {
  for (const writer_t& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path dir = folder(w, "planted");
    const std::string target = (dir / "file").string();
    ASSERT_TRUE(w.save(target, 1).ok);
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string victim = (root_ / ("victim-" + dir.filename().string())).string();
    std::ofstream(victim) << "untouched";
    // The names earlier versions wrote through, and a few more of the same kind.
    const std::string pid = std::to_string(::getpid());
    const std::vector<std::string> planted = {"file.tmp" + pid, "file.~tmp" + pid, "file.part", "file.tmp", "file.XXXXXX"};
    for (const auto& name : planted) ASSERT_EQ(::symlink(victim.c_str(), (dir / name).c_str()), 0);

    const outcome_t second = w.save(target, 2);
    ASSERT_TRUE(second.ok) << second.text << " error " << second.error;
    expect_saved(w, target, 2);
    if (w.keeps_mode) {
      EXPECT_EQ(mode_of(target), 0600u);
    }
    EXPECT_EQ(read_file(victim), "untouched");
    std::set<std::string> expected(planted.begin(), planted.end());
    expected.insert("file");
    EXPECT_EQ(names_in(dir), expected);
  }
}

TEST_F(saves, a_link_in_the_files_place_is_replaced_never_followed) {
  for (const writer_t& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path dir = folder(w, "link-in-place");
    const std::string target = (dir / "file").string();
    // What the link points at: a file this writer saved (a writer may read what it saves over).
    const std::string victim = (root_ / ("victim-" + dir.filename().string())).string();
    ASSERT_TRUE(w.save(victim, 1).ok);
    const std::string before = read_file(victim);
    ASSERT_EQ(::chmod(victim.c_str(), 0604), 0);
    ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);

    const outcome_t saved = w.save(target, 2);
    ASSERT_TRUE(saved.ok) << saved.text << " error " << saved.error;
    EXPECT_FALSE(fs::is_symlink(target));
    expect_saved(w, target, 2);
    if (w.keeps_mode) {
      EXPECT_NE(mode_of(target), 0604u);
    }
    EXPECT_EQ(read_file(victim), before);
    // A read-only file the link points at does not stop the save either.
    ASSERT_EQ(::unlink(target.c_str()), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0444), 0);
    ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
    const outcome_t again = w.save(target, 3);
    EXPECT_TRUE(again.ok) << again.text << " error " << again.error;
    EXPECT_EQ(read_file(victim), before);
  }
}

TEST_F(saves, a_writable_file_in_a_folder_that_takes_no_new_files_still_saves) {
  for (const writer_t& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path dir = folder(w, "closed-folder");
    const std::string target = (dir / "file").string();
    ASSERT_TRUE(w.save(target, 1).ok);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);

    const outcome_t second = w.save(target, 2);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(second.ok) << second.text << " error " << second.error;
    expect_saved(w, target, 2);
    if (w.keeps_mode) {
      EXPECT_EQ(mode_of(target), 0640u);
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{"file"});
  }
}

// Root may write anything, so the folder case above only reaches the in-place save, and the
// read-only check only matters, for a user the system holds to the permission bits.
TEST(saves_as_a_normal_user, the_table_passes) {
  OX_REQUIRE_ROOT("running the table as the user nobody needs root (as this user, ox_saves ran it)");
  const test_main::user_home_t home(test_main::nobody);
  std::vector<std::string> args = {home.copy(fs::read_symlink("/proc/self/exe").string()), "--gtest_filter=saves.*",
                                   "--gtest_brief=1"};
  plat::testkit::child_t child = test_main::start_as(test_main::nobody, plat::testkit::spawn_t{args, home.environment()});
  ASSERT_GT(child.pid(), 0) << std::strerror(child.error());
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the table failed for an unprivileged user (output above)";
}

}  // namespace
