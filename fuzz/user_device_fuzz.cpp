// User devices. Byte 0 even: the rest is dropped as a device's "device.dat" onto the bench page
// through the outside media and device stand-ins; a file the reader refuses must leave the
// document and its history as they were, one it pastes is one step whose undo gives back the dump
// byte for byte; every drop finds the project's images as set up (no import of an earlier input's
// drop). Byte 0 odd: the rest is two name lists (project, then device, split at the first
// NUL; names split at '\n') matched as a drop matches them, files equal when their names' lengths
// are; every device image must get a name, imports must be new "PL_" names without folders that
// no project image has, and every kept name must be a project image.
//
// USER_DEVICE_FUZZ_SEED=<file> makes the initialiser write the bench page's devices and group as a
// "device.dat" there (how the seed in the corpus was made).
#include "command_bench.h"

#include "app/settings.h"
#include "cmd/item.h"
#include "doc/clipboard.h"
#include "doc/command_user_device.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "ox/console.h"
#include "ox/files.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include "fuzz_console.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

plat::testkit::session_t& session() {
  static plat::testkit::session_t* s = [] {
    auto* made = new plat::testkit::session_t;
    static const std::string folder = made->folder();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    });
    plat::wnd::set_answer_provider([](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    fuzz::quiet_console();
    const fs::path root = made->folder();
    app::personality.list("dll_path").assign({fs::relative(OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
    app::personality.items().set("user_device_path", (root / "devices").string());
    app::environment.items().set("path_project", (root / "project").string());
    fs::create_directories(root / "devices" / "g" / "media");
    std::ofstream(root / "devices" / "g" / "media" / "logo.png") << "device";
    return made;
  }();
  return *s;
}

// The project's images as every input finds them: a drop imports the device's images there.
void reset_project_media(const fs::path& root) {
  fs::remove_all(root / "project" / "media");
  fs::create_directories(root / "project" / "media");
  std::ofstream(root / "project" / "media" / "logo.png") << "project";
}

std::set<std::string> split(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

void names(const std::string& input) {
  const auto nul = input.find('\0');
  const std::set<std::string> project = split(input.substr(0, nul));
  const std::set<std::string> device = split(nul == std::string::npos ? std::string() : input.substr(nul + 1));
  std::map<std::string, std::string> imports;
  const auto renames = doc::match_device_images(
      project, device, [](const std::string& d, const std::string& p) { return d.size() == p.size(); }, imports);
  if (renames.size() != device.size()) std::abort();
  for (const auto& [imported, from] : imports)
    if (project.count(imported) || imported.rfind("PL_", 0) != 0 || imported.find_first_of("/\\") != std::string::npos ||
        renames.at(from) != imported)
      std::abort();
  for (const auto& [from, to] : renames)
    if (!project.count(to) && !imports.count(to)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::testkit::session_t& kit = session();
  reset_project_media(kit.folder());
  if (const char* seed = std::getenv("USER_DEVICE_FUZZ_SEED")) {
    doc_test::command_bench_t bench(kit, {}, doc_test::command_bench_t::frame_t::plain);
    bench.select({bench.d[0], bench.d[1], bench.g});
    doc::copy_selection_to_file(seed, bench.viewer(), 0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    names(rest);
    return 0;
  }
  plat::testkit::session_t& kit = session();
  doc_test::command_bench_t bench(kit, {}, doc_test::command_bench_t::frame_t::plain);
  const fs::path root = kit.folder();
  reset_project_media(root);
  {
    std::ofstream out(root / "devices" / "g" / "device.dat", std::ios::binary | std::ios::trunc);
    out << rest;
  }
  const std::string before = bench.dump();
  const std::size_t steps = bench.steps();
  cmd::item_t item(std::string(), "drop_user_device", {{"guid", "g"}, {"user_device_path", (root / "devices").string()}});
  try {
    doc::get_command_map().at("drop_user_device")->execute(item, bench.viewer());
  } catch (const std::exception&) {
    if (bench.steps() != steps || bench.dump() != before) std::abort();
    return 0;
  }
  bench.settle();
  if (bench.steps() == steps + 1) {
    bench.undo();
  } else if (bench.steps() != steps) {
    std::abort();
  }
  if (bench.dump() != before) std::abort();
  return 0;
}
