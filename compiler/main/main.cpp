// vorn_compiler: compiles one design file. The compile driver is not wired in yet; for now the
// program echoes its command line and prints its usage when no input file is given.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::fputs("vorn_compiler command line:\n", stdout);
  for (int i = 0; i < argc; ++i) {
    std::fputs(argv[i], stdout);
    std::fputc(' ', stdout);
  }
  std::fputc('\n', stdout);

  const std::string input_file = argc > 1 ? argv[1] : "";
  if (input_file.empty()) {
    std::fputs("Usage: <input_file> [<output_file>] [<report_file>] [flags] [vorn_name]\n", stdout);
    return 0;
  }
  std::fputs("vorn_compiler: the compile driver is not available in this build\n", stdout);
  return 101;
}
