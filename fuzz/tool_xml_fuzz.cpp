// Fuzzes the tool files that start-up reads: an idle-tool file, a script-tool file and a
// composite-tool file through their loaders, in start-up order, then a toolbox file, then the
// command bench's viewers built from that toolbox, each toolbox tool made current in turn and
// given mouse and key messages from the input. Script handlers may name the test plug-in, which
// sits in the plug-in folder as "probe". Loaders report bad files on the console and must never
// crash; tools they register stay for the run, but the built-in prototypes are put back after
// each input so that every input meets the same built-in types.
//
// Input: four files separated by the byte 0x01 (idle, script, composite, toolbox); what follows
// the fourth separator is messages, three bytes each: kind, x and y (doubled).
#include "command_bench.h"

#include "app/settings.h"
#include "doc/tool.h"
#include "doc/tool_composite.h"
#include "doc/tool_script.h"
#include "doc/viewer.h"
#include "ox/files.h"
#include "win/idle.h"

#include "plat/testkit.h"
#include "plat/wnd_system.h"

#include "fuzz_windows.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Never destroyed: at exit the window system's per-thread state is gone before static objects
// are, so only the session's folder is removed then.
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
      answer.code = 2;  // IDCANCEL, or no choice in a menu
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    const fs::path plugins = fs::path(made->folder()) / "plugins";
    fs::create_directories(plugins);
    fs::copy_file(KIV_PROBE, plugins / "probe.so", fs::copy_options::overwrite_existing);
    return made;
  }();
  return *s;
}

// A built-in tool type: a copy of its prototype as the first input found it, and the prototype
// registered under its name after the last input.
struct built_in_t {
  std::string name;
  std::unique_ptr<doc::tool_t> saved;
  const doc::tool_t* registered;
};

std::vector<built_in_t>& built_ins() {
  static auto* saved = [] {
    auto* out = new std::vector<built_in_t>;
    for (const char* name : {"caret", "stealth_caret", "charged_cursor", "composite", "external_string_editor",
                             "gesture", "gesture_typing", "hottrack_select", "menu", "move",
                             "move_ignoring_mouse_events", "paint", "pan", "middle_pan", "polygon", "select", "size",
                             "sympoint", "traverse", "traverse_gesture", "typing", "waypoint", "wire", "zoom"})
      if (doc::tool_t* t = doc::tool_factory::create(name, nullptr, false))
        out->push_back({name, std::unique_ptr<doc::tool_t>(t), doc::tool_factory::prototype(name)});
    return out;
  }();
  return *saved;
}

// The built-in types an input's files registered again get their prototype back. Only those: the
// factory keeps every prototype it replaces, so putting back all of them after every input grew
// the heap by one set an input (and made libFuzzer look for a leak after each).
void put_back_built_ins() {
  for (built_in_t& b : built_ins()) {
    if (doc::tool_factory::prototype(b.name) == b.registered) continue;
    doc::tool_t* copy = b.saved->clone(nullptr);
    doc::tool_factory::add(b.name, copy);
    b.registered = copy;
  }
}

std::string write(const std::string& name, const std::string& text) {
  const std::string path = session().folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return fs::relative(path, ox::module_folder()).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plat::testkit::session_t& kit = session();
  built_ins();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t at = input.find('\x01', from);
    parts.push_back(input.substr(from, at == std::string::npos ? std::string::npos : at - from));
    from = at == std::string::npos ? input.size() : at + 1;
  }
  const std::string messages = input.substr(from);

  app::personality.list("dll_path").assign({fs::relative(fs::path(kit.folder()) / "plugins", ox::module_folder()).string()});
  app::personality.items().set("idle_tools", write("idle.xml", parts[0]));
  app::personality.list("script_tool_xml").assign({write("script.xml", parts[1])});
  app::personality.list("composite_tool_xml").assign({write("composite.xml", parts[2])});
  app::personality.items().set("toolbox_xml", write("toolbox.xml", parts[3]));
  doc::toolbox().clear();
  doc::load_idle_tools();
  doc::load_script_tools();
  doc::load_composite_tools();
  doc::load_toolbox();

  {
    doc_test::command_bench_t bench(kit, {}, doc_test::command_bench_t::frame_t::plain);
    int tools = 0;
    for (const auto& [name, type] : std::map<std::string, std::string>(doc::toolbox())) {
      if (++tools > 4) break;
      doc::set_current_tool(name);
      bench.settle();
      doc::viewer_t* v = bench.viewer();
      if (!v) break;
      for (std::size_t k = 0; k + 2 < messages.size() && k < 3 * 24; k += 3) {
        const int x = static_cast<unsigned char>(messages[k + 1]) * 2, y = static_cast<unsigned char>(messages[k + 2]) * 2;
        const LPARAM at = MAKELPARAM(x, y);
        switch (static_cast<unsigned char>(messages[k]) % 8) {
          case 0: SendMessageA(v->hwnd(), WM_MOUSEMOVE, 0, at); break;
          case 1: SendMessageA(v->hwnd(), WM_MOUSEMOVE, MK_LBUTTON, at); break;
          case 2: SendMessageA(v->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at); break;
          case 3: SendMessageA(v->hwnd(), WM_LBUTTONUP, 0, at); break;
          case 4: SendMessageA(v->hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, at); break;
          case 5: SendMessageA(v->hwnd(), WM_RBUTTONUP, 0, at); break;
          case 6: SendMessageA(v->hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, at); break;
          default:
            SendMessageA(v->hwnd(), WM_KEYDOWN, static_cast<WPARAM>(x / 2), 0);
            SendMessageA(v->hwnd(), WM_KEYUP, static_cast<WPARAM>(x / 2), 0);
            break;
        }
        bench.settle();
      }
    }
  }
  doc::toolbox().clear();
  doc::set_current_tool("");
  put_back_built_ins();
  fuzz::reset_windows();
  win::delete_condemned();
  return 0;
}
