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

}  // namespace

int compiler_main(int argc, char** argv, const code_generator_factory_t& factory) {
  int exit_code = exit_unreported;
  wse::install_translator();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  std::cout << "vorn_compiler command line:\n";
  for (int i = 0; i < argc; ++i) std::cout << progress_text_escape(argument(argc, argv, i)) << ' ';
  std::cout << '\n' << std::flush;

  std::string target = "VORN";
  std::string report_file;
  std::string fatal;
  try {
    folder_policy_t folders = folder_policy_t::program_default();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(argument(argc, argv, i));
    arguments = folder_options_take(arguments, folders);
    const auto positional = [&](std::size_t index) {
      return index <= arguments.size() ? arguments[index - 1] : std::string();
    };
    const std::string input_file = positional(1);
    const std::string output_file = positional(2);
    report_file = positional(3);
    const std::string flags = positional(4);
    const std::string target_argument = arguments.size() >= 5 ? positional(5) : target;

    if (input_file.empty()) {
      std::cout << "Usage: <input_file> [<output_file>] [<report_file>] [flags] [vorn_name]\n" << std::flush;
      CoUninitialize();
      return exit_success;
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
    progress.text_append(fatal + "\n");
    if (report_file.empty()) {
      std::cout << progress_text_escape(fatal) << '\n' << std::flush;
    } else {
      // Written whole or not at all: a reader never finds half a report.
      const std::string wrapped = "<compile_fatal_error>" + xml_text(fatal) + "</compile_fatal_error>";
      if (write_text_file(report_file, wrapped))
        exit_code = exit_failed;
      else
        std::cout << wrapped << '\n' << std::flush;
    }
  }

  CoUninitialize();
  return exit_code;
}

}  // namespace ox::pdd
