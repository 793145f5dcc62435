#include "plat/dll.h"

#include "plat/base.h"
#include "plat/files.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Loads per library handle: the entry point runs on the first load and the last free only.
struct loads_t {
  std::mutex lock;
  std::map<void*, int> counts;
};

loads_t& loads() {
  static loads_t* l = new loads_t;
  return *l;
}

// The library's own entry point: dlsym on a handle also searches the library's dependencies,
// so the symbol must lie in the library itself.
dll_main_fn entry_of(void* library) {
  void* symbol = dlsym(library, "DllMain");
  if (!symbol) return nullptr;
  link_map* map = nullptr;
  Dl_info info{};
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(symbol, &info) || !info.dli_fname ||
      std::strcmp(info.dli_fname, map->l_name) != 0)
    return nullptr;
  return reinterpret_cast<dll_main_fn>(symbol);
}

std::mutex folder_lock;
std::string& extra_folder() {
  static std::string* folder = new std::string;
  return *folder;
}

std::string program_folder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

bool regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The absolute path dlopen is given: a bare name is looked for in the program's folder, then in
// the folder SetDllDirectoryA named, and nowhere else (dlopen's own search would follow
// LD_LIBRARY_PATH, where an empty entry means the current folder). Empty when there is none.
std::string resolve(std::string name) {
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/') return name;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + name : std::string();
  }
  std::string extra;
  {
    std::lock_guard<std::mutex> guard(folder_lock);
    extra = extra_folder();
  }
  for (const std::string& folder : {program_folder(), extra})
    if (!folder.empty() && regular_file(folder + "/" + name)) return folder + "/" + name;
  return {};
}

}  // namespace

BOOL SetDllDirectoryA(LPCSTR path) {
  std::string folder = plat::native_path(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!folder.empty() && folder.front() != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);  // a folder relative to wherever the process stands is no place to load from
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(folder_lock);
  extra_folder() = folder;
  return TRUE;
}

HMODULE LoadLibraryA(LPCSTR file_name) {
  if (!file_name || !*file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = plat::native_path(file_name);
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
    name.replace(name.size() - 4, 4, ".so");
  const std::string path = resolve(name);
  void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto& l = loads();
  std::lock_guard<std::mutex> guard(l.lock);
  if (l.counts[library]++ == 0) {
    if (dll_main_fn entry = entry_of(library)) {
      auto* module = static_cast<HMODULE>(library);
      if (!entry(module, DLL_PROCESS_ATTACH, nullptr)) {
        entry(module, DLL_PROCESS_DETACH, nullptr);
        l.counts.erase(library);
        dlclose(library);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      }
    }
  }
  return static_cast<HMODULE>(library);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name) {
  if (!module || !proc_name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = dlsym(module, proc_name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR module_name, HMODULE* module) {
  if (module) *module = nullptr;
  if (!module || !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || !module_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dl_info info{};
  void* library = nullptr;
  if (dladdr(module_name, &info) && info.dli_fname && *info.dli_fname)
    library = dlopen(info.dli_fname,
                     RTLD_NOW | RTLD_NOLOAD | ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) ? RTLD_NODELETE : 0));
  // The program's own map answers to no path: it is not a library.
  if (!library || library == dlopen(nullptr, RTLD_NOW)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = static_cast<HMODULE>(library);
  return TRUE;
}

BOOL FreeLibrary(HMODULE module) {
  auto& l = loads();
  std::lock_guard<std::mutex> guard(l.lock);
  auto it = module ? l.counts.find(module) : l.counts.end();
  if (it == l.counts.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second == 0) {
    l.counts.erase(it);
    if (dll_main_fn entry = entry_of(module)) entry(module, DLL_PROCESS_DETACH, nullptr);
  }
  dlclose(module);
  return TRUE;
}

namespace {

DWORD copy_out(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() >= size) {
    text.copy(buffer, size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  std::string path;
  if (!module) {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    path.assign(buffer, static_cast<std::size_t>(n));
  } else {
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = map->l_name;
  }
  return copy_out(path, file_name, size);
}
