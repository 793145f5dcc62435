/*
 * Picks one of three tools from the name the program was started under and runs it on the
 * remaining arguments. Each tool checks its command line, reads its inputs, builds its output
 * texts in memory and hands them to files_write in one call at the end. The bodies run inside
 * guarded, so they may throw at any step: a failure becomes a message on err and status 1, while
 * success gives 0.
 */
#include "dsp_tools/tools.h"

#include <exception>
#include <new>

#include "dsp_tools/architecture.h"
#include "dsp_tools/assembler.h"
#include "dsp_tools/diagnostic.h"
#include "dsp_tools/linker.h"
#include "dsp_tools/memory_cost.h"
#include "dsp_tools/preprocessor.h"
#include "files.h"

namespace dsp_tools {

namespace {

// Command-line options: flags, options with a value, and plain arguments.
class command_line_t {
public:
  command_line_t(const char* tool, const char* usage) : tool_(tool), usage_(usage) {}

  void parse(const std::vector<std::string>& args, const std::vector<std::string>& flags,
             const std::vector<std::string>& valued) {
    for (std::size_t k = 0; k < args.size(); ++k) {
      const std::string& a = args[k];
      // A lone "-" is too short to be an option and counts as a plain argument.
      if (a.size() > 1 && a[0] == '-') {
        if (contains(flags, a)) {
          seen_.push_back(a);
        } else if (contains(valued, a)) {
          if (k + 1 == args.size()) fail("option " + a + " needs a value");
          if (!value(a).empty()) fail("option " + a + " given twice");
          // The value is taken as it stands, even with a leading '-': "-o -m" names an output
          // "-m". The increment keeps the loop from reading the value again as an argument.
          values_.emplace_back(a, args[++k]);
        } else {
          fail("unknown option '" + a + "'");
        }
      } else {
        plain_.push_back(a);
      }
    }
  }

  bool has(const std::string& flag) const { return contains(seen_, flag); }

  // An option left out and one given an empty value both read as "", so required() refuses either.
  std::string value(const std::string& option) const {
    for (const auto& [name, v] : values_)
      if (name == option) return v;
    return "";
  }

  std::string required(const std::string& option) const {
    std::string v = value(option);
    if (v.empty()) fail("missing " + option);
    return v;
  }

  const std::vector<std::string>& plain() const { return plain_; }

  [[noreturn]] void fail(const std::string& message) const {
    throw error_t(tool_, 0, message + "; usage: " + usage_);
  }

private:
  static bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& x : list)
      if (x == item) return true;
    return false;
  }

  // Borrowed pointers that must outlive the object; the tools pass string literals.
  const char* tool_;
  const char* usage_;
  std::vector<std::string> seen_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> plain_;
};

// Runs a tool's body, which returns its status; every failure becomes one diagnostic and status 1.
template <class F>
int guarded(std::ostream& err, const char* tool, F body) {
  try {
    return body();
  } catch (const error_t& e) {
    // Printed without the tool's name in front, unlike the two cases below.
    err << e.what() << '\n';
  } catch (const std::bad_alloc&) {
    err << tool << ": out of memory\n";
  } catch (const std::exception& e) {
    err << tool << ": " << e.what() << '\n';
  }
  return 1;
}

std::string extension_strip(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // Without a slash, npos + 1 wraps to 0, so the last test also catches a dot at the very start.
  // "out/a.exe" becomes "out/a", while "out/.exe", ".exe" and "a.b/out" stay whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path;
  return path.substr(0, dot);
}

bool ends_with_lib(const std::string& path) {
  // A bare ".lib" still counts as a library, and so does "X.LIB", because the tail is lowered
  // before the comparison.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".lib";
}

}  // namespace

// Drops the directories up to the last '/' and an ".exe" ending in either case, then accepts only
// the exact lower-case tool names: "bin/ld21k.EXE" gives "ld21k", but "LD21K" gives "". An empty
// result means that no tool matches.
std::string tool_name(const std::string& program) {
  std::string name = program.substr(program.find_last_of('/') == std::string::npos ? 0 : program.find_last_of('/') + 1);
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == ".exe") name.resize(name.size() - 4);
  }
  return name == "app21k" || name == "a21000" || name == "ld21k" ? name : "";
}

int preprocessor_main(const std::vector<std::string>& args, std::ostream& err) {
  return guarded(err, "app21k", [&] {
    command_line_t cl("app21k", "app21k -pp -o OUT IN");
    cl.parse(args, {"-pp"}, {"-o"});
    if (!cl.has("-pp")) cl.fail("only -pp (preprocess) is supported");
    if (cl.plain().size() != 1) cl.fail("one input file expected");
    const std::string out = cl.required("-o");
    const std::string& in = cl.plain()[0];
    // The input is read and preprocessed before files_write is entered, so a diagnostic from
    // either step leaves the output unwritten.
    files_write({{out, preprocess(file_read(in), in)}});
    return 0;
  });
}

int assembler_main(const std::vector<std::string>& args, std::ostream& err) {
  return guarded(err, "a21000", [&] {
    command_line_t cl("a21000", "a21000 -adsp21060 IN -o OUT [-segs COST]");
    cl.parse(args, {"-adsp21060"}, {"-o", "-segs"});
    if (!cl.has("-adsp21060")) cl.fail("missing -adsp21060");
    if (cl.plain().size() != 1) cl.fail("one input file expected");
    const std::string out = cl.required("-o");
    const std::string& in = cl.plain()[0];
    const object_t object = assemble(file_read(in), in);
    std::vector<std::pair<std::string, std::string>> outputs = {{out, object_write(object)}};
    if (!cl.value("-segs").empty()) outputs.emplace_back(cl.value("-segs"), memory_cost_write(object));
    // Called once with both texts finished, so a failure while building the cost file also keeps
    // the object from being written.
    files_write(outputs);
    return 0;
  });
}

int linker_main(const std::vector<std::string>& args, std::ostream& err) {
  return guarded(err, "ld21k", [&] {
    command_line_t cl("ld21k", "ld21k -m -i LNK -a ACH -o EXE [-e]");
    cl.parse(args, {"-m", "-e"}, {"-i", "-a", "-o"});
    if (!cl.plain().empty()) cl.fail("unexpected argument '" + cl.plain()[0] + "'");
    const std::string lnk = cl.required("-i");
    const std::string ach = cl.required("-a");
    const std::string exe = cl.required("-o");
    std::vector<link_input_t> inputs;
    for (auto& entry : link_file_read(file_read(lnk), lnk)) {
      link_input_t input;
      input.library = ends_with_lib(entry.path);
      input.objects = objects_read(file_read(entry.path, lnk, entry.line), entry.path);
      // The move comes last because the two steps above still need entry.path and entry.line.
      input.entry = std::move(entry);
      inputs.push_back(std::move(input));
    }
    const architecture_t arch = architecture_read(file_read(ach), ach);
    link_result_t result = link(inputs, arch, ach, cl.has("-e"));
    // The linker hands back its failed checks as a list, so one run can print several. Any entry
    // ends the run before the image or the map is written.
    for (const auto& error : result.errors) err << error << '\n';
    if (!result.errors.empty()) return 1;
    std::vector<std::pair<std::string, std::string>> outputs = {{exe, std::move(result.image)}};
    // The map goes beside the image: "out/a.exe" gives "out/a.map".
    if (cl.has("-m")) outputs.emplace_back(extension_strip(exe) + ".map", std::move(result.map));
    files_write(outputs);
    return 0;
  });
}

int main(int argc, char** argv, std::ostream& err) {
  const std::string program = argc > 0 && argv[0] ? argv[0] : "";
  // With argc 0 both ends of the range are the same pointer, so args is empty and no element of
  // argv is read.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : argc), argv + argc);
  const std::string tool = tool_name(program);
  if (tool == "app21k") return preprocessor_main(args, err);
  if (tool == "a21000") return assembler_main(args, err);
  if (tool == "ld21k") return linker_main(args, err);
  err << (program.empty() ? "dsp_toolchain" : program) << ": run this program as app21k, a21000 or ld21k\n";
  return 1;
}

}  // namespace dsp_tools
