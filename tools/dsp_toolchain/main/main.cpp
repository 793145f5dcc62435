// The DSP tool-chain stand-in; see tools/README.md.
#include <iostream>

#include "dsp_tools/tools.h"

int main(int argc, char** argv) { return dsp_tools::main(argc, argv, std::cerr); }
