// The link file and the vendor's tool chain: preprocessor, assembler and linker, each a child
// process waited for with a bound.
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "ox/exception.h"
#include "ox/pdd/design_names.h"
#include "ox/pdd/folder_policy.h"
#include "ox/pdd/path_join.h"
#include "ox/proc/process.h"
#include "ox/pte/adi_build.h"
#include "ox/pte/pte_imp.h"
#include "ox/wapi.h"
#include "plat/files.h"
#include "plat/handle_table.h"
#include "plat/kernel.h"
#include "plat/process.h"
#include "plat/save_file.h"

namespace ox::pte {

namespace {

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<text> (<tool> ended with status <n>)".
std::string tool_failure(const std::string& text, const std::string& program, std::int32_t status) {
  return text + " (" + file_name_of(program) + " ended with status " + std::to_string(status) + ")";
}

// The file the program's name finds, as the process layer starts it ("name.exe", else "name"),
// with its links resolved; refused when another user could change it or a folder above it. A
// name that finds no file is left to the start to report.
std::string program_checked(const std::string& program) {
  std::string file = program;
  struct stat entry;
  const std::string exe = ".exe";
  if (::stat(file.c_str(), &entry) != 0 && file.size() > exe.size() &&
      file.compare(file.size() - exe.size(), exe.size(), exe) == 0)
    file.resize(file.size() - exe.size());
  char real[PATH_MAX];
  if (!::realpath(file.c_str(), real)) return program;
  const std::string problem = ox::pdd::trust_problem(real);
  if (!problem.empty()) throw ox::exception_t(file_name_of(program) + " is not run: " + problem);
  return real;
}

}  // namespace

std::string path_quote(const std::string& path) {
  if (path.find_first_of(" \t\"") == std::string::npos) return path;
  std::string quoted = ox::proc::quote_argument(path);
  quoted.pop_back();  // the blank quote_argument ends with
  return quoted;
}

std::string last_error_text() { return ox::wapi::last_error_text().substr(0, 511); }

std::int32_t tool_run(const std::string& program, const std::string& arguments, const std::string& working_directory,
                      std::uint32_t timeout_ms) {
  // What runs is the file that was checked, whatever the name finds by the time it starts.
  const std::string checked = program_checked(program);
  std::string command_line = path_quote(program) + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(checked.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      working_directory.empty() ? nullptr : working_directory.c_str(), &startup, &process)) {
    const std::string reason = last_error_text();
    std::cout << "CreateProcess() failed : " << reason << std::endl;
    throw ox::exception_t("CreateProcess() failed : " + reason + " (" + program + ")");
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, timeout_ms);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    throw ox::exception_t(file_name_of(program) + " did not end within " + std::to_string(timeout_ms) +
                          " ms and was stopped");
  }
  DWORD status = 0;
  const BOOL read = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!read) throw ox::exception_t("GetExitCodeProcess() failed : " + last_error_text());
  return static_cast<std::int32_t>(status);
}

void generated_file_save(const build_context& context, const std::string& extension, const std::string& text) {
  if (!plat::save_file(context.io_file(extension), text))
    throw ox::exception_t("Unable to create file '" + context.file(extension) + "': " + last_error_text());
}

void adi_build::link_file_write() {
  std::string text;
  // One path a line: a path that would break its line is refused.
  const auto line = [&](const std::string& path) {
    if (path.empty() || std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      throw ox::exception_t("link file line '" + ox::pdd::escaped_for_message(path) + "' is not a path");
    text += path + "\n";
  };
  const std::string& product = context.product_path;
  const std::string& base = context.base_path;
  line(ox::path_join({product, "dsp", "segs.obj"}));
  line(context.tool_file(".obj"));
  for (std::string object : context.objects) {
    if (object.empty() || object.find_first_of("/\\") != std::string::npos ||
        std::any_of(object.begin(), object.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      throw ox::exception_t("object file name '" + ox::pdd::escaped_for_message(object) + "' is not a file name");
    context.search_paths.file_find(object);
    line(object);
  }
  line(ox::path_join({product, "dsp", "161_hdr.obj"}));
  line(ox::path_join({base, "dsp", "funcs.lib"}));
  line(ox::path_join({product, "dsp", "kernel.lib"}));
  line(ox::path_join({base, "dsp", "libcpprt.lib"}));
  line(ox::path_join({base, "dsp", "libc161.lib"}));
  line(ox::path_join({base, "dsp", "libd160.lib"}));
  generated_file_save(context, ".lnk", text);
}

void adi_build::exe_generate(bool security_off) {
  link_file_write();
  const std::string stem = context.target_directory + context.name();
  // Every tool runs in the unit's folder, which the compile holds open, and names the files there:
  // what the path of the folder comes to name meanwhile does not matter to them.
  const std::string& folder = context.io_folder();
  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw ox::exception_t("aid_build::exe_generate() -- path '" + context.target_directory + "' does not exist\n");
  const auto run = [&](const std::string& program, const std::string& arguments) {
    if (imp.before_tool) imp.before_tool(context.name(), program);
    return tool_run(program, arguments, folder, context.tool_timeout_ms);
  };

  const std::string preprocessor = ox::path_join(context.base_path, "app21k.exe");
  std::int32_t status =
      run(preprocessor, "-pp -o " + path_quote(context.tool_file(".is")) + " " + path_quote(context.tool_file(".asm")));
  if (status != 0)
    throw ox::exception_t(tool_failure("assembler preprocessor failed in processing " + stem + ".asm", preprocessor, status));

  const std::string assembler = ox::path_join(context.base_path, "a21000.exe");
  status = run(assembler,
               "-adsp21060 " + path_quote(context.tool_file(".is")) + " -o " + path_quote(context.tool_file(".obj")));
  if (status != 0)
    throw ox::exception_t(tool_failure("assembler failed in processing " + stem + ".is", assembler, status));

  const std::string linker = ox::path_join(context.base_path, "ld21k.exe");
  std::string arguments = "-m -i " + path_quote(context.tool_file(".lnk")) + " -a " +
                          path_quote(context.tool_file(".ach")) + " -o " + path_quote(context.tool_file(".exe"));
  if (!security_off) arguments += " -e ";
  status = run(linker, arguments);
  if (status != 0) throw ox::exception_t(tool_failure("linker failed in producing " + stem + ".exe", linker, status));

  if (imp.system_properties.value_get("dsp_keep_files", "0") == "1") return;
  for (const char* extension : {".ach", ".map", ".asm", ".lnk", ".is", ".obj"}) {
    if (!DeleteFileA(context.io_file(extension).c_str()))
      *imp.timing_out << "failed to delete " << context.file(extension) << " : " << last_error_text() << "\n";
  }
}

}  // namespace ox::pte
