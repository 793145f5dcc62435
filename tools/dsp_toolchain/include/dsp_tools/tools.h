// The three programs of the tool chain behind one executable, chosen by the name it runs under.
//   app21k -pp -o OUT IN                      preprocessor
//   a21000 -adsp21060 IN -o OUT [-segs COST]  assembler; COST is the memory-cost file
//   ld21k -m -i LNK -a ACH -o EXE [-e]        linker; -m also writes <EXE without extension>.map
// Diagnostics go to err as "file:line: message"; the status is 0, or 1 after any error. Outputs
// are written whole through temporary files, or not at all.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dsp_tools {

// The tool a program path names: its base name without ".exe" (any letter case), or empty.
std::string tool_name(const std::string& program);

int preprocessor_main(const std::vector<std::string>& args, std::ostream& err);
int assembler_main(const std::vector<std::string>& args, std::ostream& err);
int linker_main(const std::vector<std::string>& args, std::ostream& err);

// Runs the tool that argv[0] names.
int main(int argc, char** argv, std::ostream& err);

}  // namespace dsp_tools
