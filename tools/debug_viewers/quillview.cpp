// Stand-in for the XML viewer: "shows" each file of its command line by reading it as XML and
// logs the arguments and, for each file, "xml" or "not xml: <reason>".
#include "log.h"

#include "ox/lxml/document.h"

#include <exception>

int main(int argc, char** argv) {
  std::string line = debug_viewer::arguments_line("Quillview", argc, argv);
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      ox::lxml::document_t document;
      document.load_file(argv[i]);
      line += " xml";
    } catch (const std::exception& e) {
      line += std::string(" not xml: ") + e.what();
      ++failures;
    }
  }
  debug_viewer::log_line(line);
  return failures ? 1 : 0;
}
