// Stand-in for the user's text editor: started on one file, it records what it found there and
// saves what its environment says, as an editor would, then exits.
//
//   editor_standin [OPTION...] FILE
//
// Options are whatever the user's editor setting puts before the file ("-w", "-c -a ''"); they
// are only recorded.
// OX_EDITOR_STANDIN_LOG    file that gets one line per start: "opened [OPTION] ... <FILE> <bytes>:
//                          <text>" (each option in brackets; line ends in the text shown as \n)
// OX_EDITOR_STANDIN_SAVE   text to save over the file (in place), after
// OX_EDITOR_STANDIN_DELAY  milliseconds (default 0)
// Exit: 0, 2 without a file argument, 1 when the file cannot be read or saved.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string file = argv[argc - 1];
  std::string options;
  for (int i = 1; i < argc - 1; ++i) options += "[" + std::string(argv[i]) + "] ";
  std::ifstream in(file, std::ios::binary);
  if (!in) return 1;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (const char* log = std::getenv("OX_EDITOR_STANDIN_LOG")) {
    std::string shown;
    for (char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::ofstream(log, std::ios::app) << "opened " << options << file << " " << text.size() << ": " << shown << '\n';
  }
  if (const char* save = std::getenv("OX_EDITOR_STANDIN_SAVE")) {
    if (const char* delay = std::getenv("OX_EDITOR_STANDIN_DELAY"))
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << save;
    if (!out) return 1;
  }
  return 0;
}
