// Fuzzes the document commands on the command bench: every registered document command, run by
// name with arguments from the input on a page the input picks, with items selected as it says.
// Modal UI is answered at once (OK, or the first choice). Each input gets a fresh bench, no item
// files and an empty clipboard. After each command the history may have grown by one step at most
// (the selection clone by one per paste), and when it did, undoing those steps must give back the
// dump from before the command byte for byte; they are then redone, must give back the dump from
// after it, and the run goes on. The device and media plug-ins the commands call are the stand-ins
// of the build.
//
// Input: lines; in each, byte 0 picks the command (modulo the names: first the fixed list below,
// whose places never change, then every other registered name, then "refresh"), byte 1 the page
// (modulo 4: the three root pages and the panel's page), byte 2 the selection (one bit per bench
// item), the rest is arguments separated by '|', each a key byte (modulo the keys below) and value.
// An "argument" (the item file of copy_to_file and paste_from_file) names one of three files in
// the session's folder by its first byte; "file_bytes" writes its value into the first of them
// (or into the shared clipboard file, when its first byte is odd) before the command runs. The
// application command "refresh" runs too.
#include "command_bench.h"

#include "app/settings.h"
#include "cmd/command.h"
#include "doc/clipboard.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "ox/files.h"
#include "win/idle.h"

#include "plat/clipboard.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include "fuzz_windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Never destroyed: at exit the window system's per-thread state is gone before static objects
// are, so only the session's folder is removed then.
plat::testkit::session_t& session() {
  static plat::testkit::session_t* s = [] {
    auto* made = new plat::testkit::session_t;
    static const std::string folder = made->folder();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    plat::wnd::set_answer_provider([](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;  // IDOK
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    app::personality.list("dll_path").assign(
        {std::filesystem::relative(OX_OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
    return made;
  }();
  return *s;
}

const char* const keys[] = {"name",     "layer",    "show",     "hide",     "title",    "page_class",
                            "zoom",     "x",        "y",        "logical",  "domain",   "system",
                            "name_0",   "domain_0", "system_0", "name_1",   "domain_1", "system_1",
                            "argument", "file_bytes", "execute", "init", "section", "progress_avi",
                            "progress_text", "progress_cancel"};

// The commands at fixed places of the name list, so that the seeds and any saved input keep
// naming the same commands when others are registered. Only ever append. A first byte 10 ends the
// line instead: the name at that place is reached as 10 plus a multiple of the list's size.
const char* const fixed_commands[] = {"group",       "ungroup",    "hide_layer_by_index", "layers_multiple",
                                      "toggle_layer_by_name",      "lock",                "unlock_all",
                                      "lock_toggle_page",          "insert_page",         "hide_page",
                                      "append_page", "show_page",  "DEBUG_auto_doc",      "DEBUG_clone_selected_items"};

// Steps a command may add to the history: the selection clone pastes twice, each paste a step of
// its own; every other command records one at most.
std::size_t steps_allowed(const std::string& name) { return name == "DEBUG_clone_selected_items" ? 2 : 1; }

// The item file an "argument" value names: always inside the session's folder.
std::string item_file(plat::testkit::session_t& kit, const std::string& value) {
  if (value.empty()) return "";
  return kit.folder() + "/fuzz_items_" + std::to_string(static_cast<unsigned char>(value[0]) % 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plat::testkit::session_t& kit = session();
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out(std::begin(fixed_commands), std::end(fixed_commands));
    for (const auto& [name, command] : doc::get_command_map())
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    out.push_back("refresh");  // an application command
    return out;
  }();

  // What a command leaves outside the bench goes before the next input: the item files, the
  // shared clipboard file and the clipboard.
  for (const char* which : {"0", "1", "2"}) std::filesystem::remove(item_file(kit, which));
  std::filesystem::remove(doc::clipboard_file_path());
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }

  {
    doc_test::command_bench_t bench(kit, {}, doc_test::command_bench_t::frame_t::plain);
    odb3::instance_t* pages[] = {bench.page[0], bench.page[1], bench.page[2], bench.panel_page};
    odb3::instance_t* items[] = {bench.d[0], bench.d[1], bench.p[0], bench.p[1],
                                 bench.w,    bench.g,    bench.m[0], bench.m[1]};
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    int count = 0;
    for (std::string line; std::getline(lines, line) && count < 16; ++count) {
      if (line.size() < 3) continue;
      const std::string& name = names[static_cast<unsigned char>(line[0]) % names.size()];
      odb3::instance_t* page = pages[static_cast<unsigned char>(line[1]) % 4];
      if (!bench.viewer(page)) continue;
      std::vector<odb3::instance_t*> selected;
      for (int bit = 0; bit < 8; ++bit)
        if ((static_cast<unsigned char>(line[2]) >> bit & 1) && items[bit]->inserted) selected.push_back(items[bit]);
      bench.select(selected, page);

      cmd::args_t args;
      std::istringstream fields(line.substr(3));
      for (std::string field; std::getline(fields, field, '|');)
        if (!field.empty()) args[keys[static_cast<unsigned char>(field[0]) % std::size(keys)]] = field.substr(1);

      if (args.count("argument")) args["argument"] = item_file(kit, args["argument"]);
      if (auto bytes = args.find("file_bytes"); bytes != args.end()) {
        const bool shared = !bytes->second.empty() && (bytes->second[0] & 1);
        const std::filesystem::path file = shared ? doc::clipboard_file_path() : item_file(kit, "0");
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::ofstream(file, std::ios::binary) << bytes->second;
      }

      const std::string before = bench.dump();
      const std::size_t steps = bench.steps();
      if (name == "refresh") {
        cmd::item_t item(std::string(), name, args);
        app::get_command_registry().at(name)->execute(item, bench.frame);
        bench.settle();
      } else {
        bench.run(name, args, page);
      }
      if (bench.steps() > steps + steps_allowed(name)) std::abort();
      if (bench.steps() > steps) {
        const std::size_t added = bench.steps() - steps;
        const std::string after = bench.dump();
        for (std::size_t k = 0; k < added; ++k) bench.undo();
        if (bench.dump() != before) std::abort();
        for (std::size_t k = 0; k < added; ++k) bench.db.redo();
        bench.settle();
        if (bench.dump() != after) std::abort();
      }
    }
  }
  fuzz::reset_windows();
  win::delete_condemned();
  return 0;
}
