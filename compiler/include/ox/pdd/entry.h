// The compiler's entry: the command line, the timing line, the fatal-error report and the exit
// code. The program's main hands it the factory of the real code generator, tests a double.
//
//   vorn_compiler <input_file> [<output_file>] [<report_file>] [flags] [vorn_name]
//
// Options, anywhere on the line: "--toolchain-folder=<folder>" trusts a further tool-chain folder
// (besides the installation's own, "dsp_tools" beside the program, and the setting
// VORN_TOOLCHAIN_FOLDERS), "--targets-folder=<folder>" allows "path_targets" within it (besides the
// working folder and VORN_TARGETS_FOLDERS). See ox/pdd/folder_policy.h. "-h" or "--help" prints
// the usage with the options and exit codes; any other word beginning with "-" is an unknown
// option, a fatal error followed by that text ("--" ends the options, for a file named "-x").
//
// Standard output carries the progress (ox/pdd/progress.h): tagged for a reading program, plain
// on a terminal. A compile that ends with errors prints each of them before it ends.
#pragma once

#include "ox/pdd/code_generator.h"

namespace ox::pdd {

inline constexpr int exit_success = 0;     // the compile added no error; or the usage or help was printed
inline constexpr int exit_failed = 100;    // errors in the report, or the fatal-error report written
inline constexpr int exit_unreported = 101;  // ended by an exception with no fatal-error report

// Runs one compile as the program does, on the calling thread; initialises COM for the thread
// and installs its fault translator.
int compiler_main(int argc, char** argv, const code_generator_factory_t& factory);

}  // namespace ox::pdd
