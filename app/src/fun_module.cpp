// Plug-in libraries: loading from the "dll_path" folders and cached function and flag lookups.
#include "fun/manager.h"

#include "app/settings.h"
#include "win/status_bar.h"

#include "ox/console.h"
#include "ox/files.h"
#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/dll.h"

#include <exception>

namespace fun {

module_t::module_t(const std::string& file_name) {
  events_.file_name = file_name;
  draws_.file_name = file_name;
  try {
    const std::string program_folder = ox::module_folder();
    // With no folder to try, the text below names the missing library rather than a stale error.
    SetLastError(ERROR_MOD_NOT_FOUND);
    const auto& lists = app::personality.lists();
    auto dll_path = lists.find("dll_path");
    if (dll_path != lists.end()) {
      for (const std::string& folder : dll_path->second) {
        HMODULE handle = LoadLibraryA((program_folder + folder + "/" + file_name).c_str());
        if (!handle) continue;
        handle_ = handle;
        events_.getter = reinterpret_cast<kiv::event_func_get_t>(GetProcAddress(handle, kiv::event_func_get_name));
        draws_.getter = reinterpret_cast<kiv::draw_func_get_t>(GetProcAddress(handle, kiv::draw_func_get_name));
        flags_getter_ =
            reinterpret_cast<kiv::event_func_flags_get_t>(GetProcAddress(handle, kiv::event_func_flags_get_name));
        return;
      }
    }
    const std::string text = "Failed to load plugin DLL " + file_name + " : " + ox::wapi::last_error_text();
    MessageBoxA(nullptr, text.c_str(), "Plugin Error", MB_ICONERROR);
    ox::console << text << std::endl;
    // The program goes on without it: the status bar keeps saying why something does nothing.
    win::show_in_status_cell("message", text);
  } catch (const std::exception& e) {
    ox::console << "error loading module " << file_name << " : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "error loading module " << file_name << " : unknown" << std::endl;
  }
}

module_t::~module_t() {
  if (handle_) FreeLibrary(handle_);
}

template <class F>
F module_t::find(lookup_t<F>& lookup, const std::string& name, bool report_missing) {
  auto cached = lookup.cache.find(name);
  if (cached != lookup.cache.end()) return cached->second;
  F address = lookup.getter ? lookup.getter(name.c_str()) : nullptr;
  if (!address && report_missing)
    ox::console << "Function " << name << " not found in " << lookup.file_name << std::endl;
  lookup.cache.emplace(name, address);  // a miss too: it is not asked for again
  return address;
}

kiv::event_func_t module_t::event_func_get(const std::string& name, bool report_missing) {
  return find(events_, name, report_missing);
}

kiv::draw_func_t module_t::draw_func_get(const std::string& name, bool report_missing) {
  return find(draws_, name, report_missing);
}

std::uint32_t module_t::event_func_flags(const std::string& name) {
  auto cached = flags_.find(name);
  if (cached != flags_.end()) return cached->second;
  const std::uint32_t flags = flags_getter_ ? flags_getter_(name.c_str()) : 0;
  flags_.emplace(name, flags);
  return flags;
}

}  // namespace fun
