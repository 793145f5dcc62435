// The per-DSP build: the architecture file that fixes every segment's address, the assembly
// source, the link file, and the vendor's preprocessor, assembler and linker run on them. Every
// file of a DSP is the target folder, the chip letter and an extension.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ox/pdd/search_paths.h"
#include "ox/pte/mem_map.h"

namespace ox::pte {

class pte_imp_t;
class dsp_ti_t;

// Bound of one tool run unless the implementation object says otherwise: ten minutes.
inline constexpr std::uint32_t tool_timeout_default_ms = 600000;

// What one DSP's build works with. The folders are absolute and end in a separator.
struct build_context {
  build_context(dsp_ti_t& dsp) : dsp(dsp) {}

  // The chip letter: "A" for the first DSP.
  std::string name() const;
  // target_directory + name() + extension: the path the messages give.
  std::string file(const std::string& extension) const { return target_directory + name() + extension; }
  // The folder of the compiler's own saves and deletes and the tools' working folder: io_directory
  // when it is set.
  const std::string& io_folder() const { return io_directory.empty() ? target_directory : io_directory; }
  // The same file for the compiler's own saves and deletes.
  std::string io_file(const std::string& extension) const { return io_folder() + name() + extension; }
  // The same file as the tools get it: its name in their working folder.
  std::string tool_file(const std::string& extension) const { return name() + extension; }

  std::vector<std::string> objects;  // the algorithms' object files, sorted, each once
  std::string target_directory;      // "path_targets" + the unit's name + "/"
  std::string io_directory;          // the unit's folder by its descriptor (open_folder_t::path_of)
  std::string base_path;             // "path_base": the vendor's tools and libraries
  std::string product_path;          // "path_product": the kernel and the product's objects
  ox::search_paths_t search_paths;   // where object files are found
  dsp_ti_t& dsp;
  std::uint32_t tool_timeout_ms = tool_timeout_default_ms;
};

// Saves the DSP's file with that extension whole through the shared save (at io_file): a link in
// its place is replaced, never followed. Throws "Unable to create file '<file>': <reason>", also
// for a read-only file.
void generated_file_save(const build_context& context, const std::string& extension, const std::string& text);

// The banner's date and time, "mm/dd/yy hh:mm:ss": now, or the time SOURCE_DATE_EPOCH gives (UTC).
std::string banner_time_get();

// Writes the DSP's source ("<P>.asm"), then fills the context's objects with the crunch and
// process objects of its devices, sorted and each named once. Throws "Unable to create file
// '<path>'" when the file cannot be written; failures of the emitters propagate.
void asm_source_write(pte_imp_t& imp, build_context& context);
// The source text alone.
void asm_source_text_write(std::ostream& out, pte_imp_t& imp, dsp_ti_t& dsp);

// One ".segment" line of the architecture file; end is one past the segment's last word.
void architecture_segment_line_write(std::ostream& out, bool in_block0, const mem_segment_desc_t& segment,
                                     std::uint32_t begin, std::uint32_t end);
// The 8-character alias of a long segment name, else the name.
std::string segment_alias_get(const std::string& name);
// The region's words used by the unit's DSPs generated so far; 0 (and entered) for a new region.
std::uint32_t shared_offset_get(std::map<std::string, std::uint32_t>& table, const std::string& region);

// The path, quoted and escaped as a command-line split gives it back, when it holds a blank, a
// tab or a quote; otherwise unchanged.
std::string path_quote(const std::string& path);
// The system's text for the thread's last error.
std::string last_error_text();
// Runs the program with the command line "<quoted program> <arguments>", in working_directory
// (the caller's when empty), inheriting the standard handles, and returns its exit status (128 plus
// the signal for one killed by a signal). The file started is the program's real path, checked
// first: "<name> is not run: <problem>" when another user could change it (ox::pdd::trust_problem).
// A program that cannot be started throws "CreateProcess() failed : <reason>"; one still running
// after timeout_ms is killed and throws.
std::int32_t tool_run(const std::string& program, const std::string& arguments,
                      const std::string& working_directory = std::string(),
                      std::uint32_t timeout_ms = tool_timeout_default_ms);

class adi_build {
public:
  adi_build(build_context& context, pte_imp_t& imp) : context(context), imp(imp) {}

  // The architecture file, then the DSP's "write_params_start" and "read_params_start": the
  // addresses of the half-0 parameter segments.
  void architecture_generate();
  // Writes "<P>.ach" and sets every placed segment's address in the DSP's segment manager.
  // Throws "segment <name> is odd but is supposed to be even (suspect algorithm imp.xml bug)",
  // and, once the file is written, "Did not find mandatory segment seg_rth".
  void architecture_file_write();
  // Writes "<P>.lnk" (the DSP's own object by its name in the unit's folder, the others by their
  // paths); throws "Unable to create file '<path>'", and "object file name '<name>' is not a file
  // name" for an algorithm's object whose name holds a folder or a control character.
  void link_file_write();
  // Link file, preprocessor, assembler, linker ("-e" unless security is off), then the
  // intermediate files deleted unless "dsp_keep_files" is "1". Each tool runs in the unit's folder
  // (io_folder: reached by its descriptor, so a link swapped in on its path leads no tool
  // elsewhere) and gets the DSP's files by their names there. A tool that does not end with status
  // 0 throws, naming the tool, the file and the status.
  void exe_generate(bool security_off);

  build_context& context;
  pte_imp_t& imp;
};

}  // namespace ox::pte
