// The program's entry. Everything the caller learns comes back through files, the tagged output
// and the exit code: whatever escapes the compile becomes one fatal message, written to the
// fatal-error report file when one was named.
#include "ox/pdd/entry.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/compile.h"
#include "ox/pdd/folder_policy.h"
#include "ox/pdd/progress.h"
#include "ox/stopwatch.h"
#include "ox/text.h"
#include "ox/text_file.h"
#include "ox/wse.h"
#include "plat/com.h"

namespace ox::pdd {

namespace {

constexpr std::size_t target_name_limit = 99;

// The message as the text of an XML element. Control characters that XML cannot carry become "?".
std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += '?';
        else
          out += c;
    }
  }
  return out;
}

std::string argument(int argc, char** argv, int index) {
  return index < argc && argv[index] ? std::string(argv[index]) : std::string();
}

const char* const usage_line = "Usage: <input_file> [<output_file>] [<report_file>] [flags] [vorn_name]\n";

const char* const help_text =
    "  <input_file>   the design exported for the compiler\n"
    "  <output_file>  the compile report: the design with the compile's findings (printed when absent)\n"
    "  <report_file>  the fatal-error report, written when the run ends without a compile report\n"
    "  flags          \"C\" checks the design only; anything else compiles it in full\n"
    "  vorn_name      the target name: VORN (the default) or OrvoNode\n"
    "Options, anywhere on the line:\n"
    "  --toolchain-folder=<folder>  trust a further tool-chain folder (also the setting VORN_TOOLCHAIN_FOLDERS)\n"
    "  --targets-folder=<folder>    allow path_targets within the folder (also the setting VORN_TARGETS_FOLDERS)\n"
    "  -h, --help                   print this text\n"
    "  --                           takes what follows as file names and flags, even when it begins with \"-\"\n"
    "Exit codes: 0 success; 100 errors in the compile report, or the fatal-error report written;\n"
    "101 a fatal error without a fatal-error report.\n";

// The command line past the folder options: "-h" or "--help" asks for the help, any other word
// beginning with "-" before a "--" is an option the program does not know. Positional words go
// to `positional`.
struct command_line_t {
  std::vector<std::string> positional;
  bool help = false;
  std::string unknown;  // the first unknown option
};

command_line_t command_line_read(const std::vector<std::string>& words) {
  command_line_t line;
  bool options = true;
  for (const std::string& word : words) {
    if (options && word == "--")
      options = false;
    else if (options && (word == "-h" || word == "--help"))
      line.help = true;
    else if (options && word.size() > 1 && word.front() == '-')
      line.unknown = line.unknown.empty() ? word : line.unknown;
    else
      line.positional.push_back(word);
  }
  return line;
}

}  // namespace

int compiler_main(int argc, char** argv, const code_generator_factory_t& factory) {
  int exit_code = exit_unreported;
  wse::install_translator();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  std::string echo = "vorn_compiler command line:\n";
  for (int i = 0; i < argc; ++i) echo += argument(argc, argv, i) + ' ';
  progress.plain(echo + '\n');

  std::string target = "VORN";
  std::string report_file;
  std::string fatal;
  bool usage_after_fatal = false;
  try {
    folder_policy_t folders = folder_policy_t::program_default();
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.push_back(argument(argc, argv, i));
    const command_line_t line = command_line_read(folder_options_take(words, folders));
    const std::vector<std::string>& arguments = line.positional;
    const auto positional = [&](std::size_t index) {
      return index <= arguments.size() ? arguments[index - 1] : std::string();
    };
    const std::string input_file = positional(1);
    const std::string output_file = positional(2);
    report_file = positional(3);
    const std::string flags = positional(4);
    const std::string target_argument = arguments.size() >= 5 ? positional(5) : target;

    if (line.help || (input_file.empty() && line.unknown.empty())) {
      std::cout << usage_line << (line.help ? help_text : "") << std::flush;
      CoUninitialize();
      return exit_success;
    }
    if (!line.unknown.empty()) {
      usage_after_fatal = true;
      throw exception_t("unknown option '%s'", line.unknown.c_str());
    }

    if (target_argument.size() > target_name_limit)
      throw exception_t("target name longer than %u characters", static_cast<unsigned>(target_name_limit));
    target = target_argument;

    stopwatch_t watch;
    exit_code =
        vorn_system_compile(input_file, output_file, flags, target, folders, factory) ? exit_success : exit_failed;

    std::ostringstream timing;
    timing.precision(2);
    timing << "DSP compilation took " << watch.elapsed_ms() / 1000.0 << " secs\n";
    progress.text_append(timing.str());
  } catch (const wse::exception_t& e) {
    fatal = format("%s compiler WSE exception: %s.", target.c_str(), e.what());
  } catch (const exception_t& e) {
    fatal = format("%s compiler OX exception: %s.", target.c_str(), e.what());
  } catch (const _com_error& e) {
    fatal = format("%s compiler COM error, msg:'%s' description:'%s'.", target.c_str(), e.ErrorMessage(),
                   static_cast<const char*>(e.Description()));
  } catch (...) {
    fatal = format("%s compiler unknown exception.", target.c_str());
  }

  if (!fatal.empty()) {
    // Once tagged for a reading program and once plain: a person sees it once, a terminal too.
    progress.text_append(fatal + "\n");
    if (!report_file.empty()) {
      // Written whole or not at all: a reader never finds half a report.
      const std::string wrapped = "<compile_fatal_error>" + xml_text(fatal) + "</compile_fatal_error>";
      if (write_text_file(report_file, wrapped))
        exit_code = exit_failed;
      else
        std::cout << wrapped << '\n' << std::flush;
    }
    // The help is for a person: on standard error as written. Standard output may be a reading
    // program's channel, where "<input_file>" would have to travel escaped, as "&lt;input_file>".
    if (usage_after_fatal) std::cerr << usage_line << help_text << std::flush;
  }

  CoUninitialize();
  return exit_code;
}

}  // namespace ox::pdd
