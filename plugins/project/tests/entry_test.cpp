// The plug-in entry: look-ups through the exports of a loaded library, the handler convention and
// personality lists through the fake host, and what project.so exports.
#include "fake_host/host.h"
#include "plugin/registry.h"

#include "app/settings.h"
#include "fun/interfaces.h"

#include "plat/dialog.h"
#include "plat/dll.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using fake_host::string_map_t;

// The defined global and weak names of a shared object's dynamic symbol table.
std::set<std::string> dynamic_symbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file: " + path);
  // Every read of the image goes through this check. The size is compared with what remains after
  // the offset, so a huge value from the file cannot wrap the sum round: with 100 bytes, offset 90
  // and size 20, 20 exceeds the 10 left and it throws.
  auto at = [&](std::size_t offset, std::size_t size) {
    if (offset > image.size() || size > image.size() - offset) throw std::runtime_error("damaged ELF file: " + path);
    return image.data() + offset;
  };
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(at(0, sizeof(Elf64_Ehdr)));
  const auto* sections =
      reinterpret_cast<const Elf64_Shdr*>(at(header->e_shoff, std::size_t(header->e_shnum) * sizeof(Elf64_Shdr)));
  std::set<std::string> names;
  for (std::size_t i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // In ELF, sh_link of a dynamic symbol section is the index of the string table that holds its
    // names; st_name below is an offset into that table.
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(at(sections[i].sh_offset, sections[i].sh_size));
    for (std::size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
      const Elf64_Sym& symbol = symbols[s];
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are imports from other libraries and local ones cannot be linked
      // against, so neither counts as an export. Unique symbols do count, being global ones with a
      // stricter binding.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
        continue;
      names.insert(at(strings.sh_offset + symbol.st_name, 1));
    }
  }
  return names;
}

// Holds a plug-in loaded for the length of a test. The looked-up pointers lead into the library's
// code, so they may be called only while this object lives.
struct library_t {
  explicit library_t(const std::string& path) : handle(LoadLibraryA(path.c_str())) {
    if (!handle) throw std::runtime_error("cannot load " + path);
    // A missing export leaves its pointer null instead of throwing, which is why tests assert the
    // pointers they need before calling them.
    events = reinterpret_cast<kiv::event_func_get_t>(GetProcAddress(handle, kiv::event_func_get_name));
    draws = reinterpret_cast<kiv::draw_func_get_t>(GetProcAddress(handle, kiv::draw_func_get_name));
    flags = reinterpret_cast<kiv::event_func_flags_get_t>(GetProcAddress(handle, kiv::event_func_flags_get_name));
  }
  ~library_t() { FreeLibrary(handle); }
  HMODULE handle;
  kiv::event_func_get_t events;
  kiv::draw_func_get_t draws;
  kiv::event_func_flags_get_t flags;
};

// The sets are compared whole, so an extra exported name fails the test just as a missing one
// does.
TEST(plugin_entry, plugins_export_the_lookups_and_their_entry_point_only) {
  const std::set<std::string> expected{"cpp_event_func_get", "cpp_draw_func_get", "cpp_event_func_flags_get",
                                       "DllMain"};
  EXPECT_EQ(dynamic_symbols(PROJECT_PLUGIN), expected);
  EXPECT_EQ(dynamic_symbols(ENTRY_PROBE), expected);
}

TEST(plugin_entry, loading_registers_the_window_classes_compiled_in) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  // A copy of its own, so that this load is the library's first.
  const std::string copy = kit.folder() + "/entry_probe_copy.so";
  std::filesystem::copy_file(ENTRY_PROBE, copy);
  library_t probe(copy);
  WNDCLASSA wc{};
  // Asserted because wc is filled only when the class is found. The probe must still be loaded
  // here, since its destructor frees the library.
  ASSERT_TRUE(GetClassInfoA(nullptr, "entry_probe_window", &wc));
  EXPECT_TRUE(wc.style & CS_GLOBALCLASS);
}

TEST(plugin_entry, every_name_project_registers_resolves_through_the_library) {
  library_t project(PROJECT_PLUGIN);
  ASSERT_TRUE(project.events && project.draws);
  // The names come from the registry as this test sees it, while the look-ups go through the
  // exports of the loaded library.
  for (const auto& [name, function] : plugin::cpp_func_registry_t::get().events()) {
    EXPECT_NE(project.events(name.c_str()), nullptr) << name;
    EXPECT_EQ(project.draws(name.c_str()), nullptr) << name;  // project draws nothing
  }
  EXPECT_TRUE(plugin::cpp_func_registry_t::get().draws().empty());
  EXPECT_EQ(project.events(""), nullptr);
  EXPECT_EQ(project.events(nullptr), nullptr);
}

TEST(plugin_entry, lookups_match_exact_names_and_never_insert) {
  library_t probe(ENTRY_PROBE);
  ASSERT_TRUE(probe.events && probe.draws && probe.flags);
  constexpr std::uint32_t document = kiv::func_runs_from_document;
  struct case_t {
    const char* name;
    bool event, draw;
    std::uint32_t flags;
  };
  // Near misses in case or with a trailing space must fail, and events and draws are separate name
  // spaces: "frame" is found as a draw function and not as an event.
  const case_t cases[] = {
      {"succeed", true, false, 0},  {"Mixed_Case", true, false, 0}, {"mixed_case", false, false, 0},
      {"SUCCEED", false, false, 0}, {"", false, false, 0},          {"succeed ", false, false, 0},
      {"frame", false, true, 0},    {"Frame", false, false, 0},     {"missing", false, false, 0},
      {"operate", true, false, document}, {"Operate", false, false, 0},
      {"twice", true, false, 0},  // registered again without the flag
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(probe.events(c.name) != nullptr, c.event) << c.name;
    EXPECT_EQ(probe.draws(c.name) != nullptr, c.draw) << c.name;
    EXPECT_EQ(probe.flags(c.name), c.flags) << c.name;
  }
  EXPECT_EQ(probe.events(nullptr), nullptr);
  EXPECT_EQ(probe.draws(nullptr), nullptr);
  EXPECT_EQ(probe.flags(nullptr), 0u);

  // Asked twice, a missing name is still missing and the maps kept their size.
  EXPECT_EQ(probe.events("missing"), nullptr);
  // The count comes from a handler inside the probe. It is called after all the misses above, so a
  // look-up that inserted its name would show up as a larger number.
  kiv::event_func_t size = probe.events("registry_size");
  ASSERT_NE(size, nullptr);
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host(kit.folder(), {});
  fun::event_t event;
  size(&event);
  EXPECT_EQ(event.results["events"], "12");  // thirteen registrations, one name twice
  EXPECT_EQ(event.results["draws"], "1");
}

class entry_host_test : public ::testing::Test {
protected:
  // The caller's map goes in by reference, and the tests read back from it what the handler left,
  // such as "error" or "trail".
  bool run(const std::string& function, string_map_t& environment) {
    return host.run("@DLL:entry_probe.dll:" + function, environment);
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  // Must stay below kit: members are built in order of declaration, and the host needs the
  // session's folder.
  fake_host::host_t host{kit.folder(), {PLUGIN_DIR}};
};

TEST_F(entry_host_test, handlers_report_failures_through_the_flag_and_error) {
  struct case_t {
    const char* function;
    bool result;
    const char* error;  // null: no "error" entry
  };
  const case_t cases[] = {
      {"succeed", true, nullptr},
      {"standard_failure", false, "disk full"},
      {"other_failure", false, "unknown exception"},
  };
  for (const case_t& c : cases) {
    // A fresh map for each case, so that an error left by one cannot pass for the next one's.
    string_map_t environment;
    EXPECT_EQ(run(c.function, environment), c.result) << c.function;
    if (c.error)
      EXPECT_EQ(environment["error"], c.error) << c.function;
    else
      EXPECT_EQ(environment.count("error"), 0u) << c.function;
  }
}

TEST_F(entry_host_test, a_handler_with_a_title_also_shows_the_failure) {
  // The answer has to be registered before the handler runs. The box carries the title before the
  // message, whereas "error" gets the bare message.
  kit.expect_message_box("^Probe Save$", "^Error : Probe Save : no space$", IDOK);
  string_map_t environment;
  EXPECT_FALSE(run("titled_failure", environment));
  EXPECT_EQ(environment["error"], "no space");
  // No answer left over means that the box was really shown.
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(entry_host_test, personality_lists_run_on_the_same_event) {
  app::personality.list("probe_list") = {"@DLL:entry_probe.dll:yes", "@DLL:entry_probe.dll:no", "@DLL:entry_probe.dll:yes"};
  struct case_t {
    const char* stop;
    const char* trail;
  };
  // With stop "yes" the list ends at the first failure, so "no" is the last to write and the trail
  // is "yn". With "no" all three run and give "yny", yet the one failure still makes the result
  // false.
  for (const case_t& c : {case_t{"yes", "yn"}, case_t{"no", "yny"}}) {
    string_map_t environment{{"list", "probe_list"}, {"stop", c.stop}};
    EXPECT_FALSE(run("run_list", environment)) << c.stop;
    EXPECT_EQ(environment["trail"], c.trail) << c.stop;
  }
  // A list that does not exist has nothing that could fail, so running it succeeds.
  string_map_t environment{{"list", "no_such_list"}};
  EXPECT_TRUE(run("run_list", environment));
}

}  // namespace
