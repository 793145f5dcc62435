// A fuzz target as the suite runs it, in the ordinary build (no libFuzzer, any compiler): the
// target's entry point once over each input named, a file or every file of a folder (in name
// order), as libFuzzer runs inputs named on its command line. Each input is a heap copy of exactly
// its bytes, so a read past its end is seen by the address sanitizer. An input's name is printed
// before it runs, so the crash, abort or sanitizer report that ends the program follows the name
// of the input that caused it.
//   0  every input ran
//   2  a name that is neither a file nor a folder, an unreadable file, or no input at all
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined by the targets that prepare something once, before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

int refuse(const std::string& why) {
  std::fprintf(stderr, "replay: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    std::error_code error;
    if (fs::is_directory(named, error)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(named, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      if (error) return refuse("cannot list " + named.string() + ": " + error.message());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(named, error)) {
      inputs.push_back(named);
    } else {
      return refuse("neither a file nor a folder: " + named.string());
    }
  }
  if (inputs.empty()) return refuse("no input (usage: " + std::string(argv[0]) + " <file or folder>...)");

  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const fs::path& input : inputs) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(input, error);
    std::ifstream in(input, std::ios::binary);
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[error ? 0 : size]);
    if (error || !in.read(reinterpret_cast<char*>(copy.get()), static_cast<std::streamsize>(size)))
      return refuse("cannot read " + input.string());
    std::printf("replay: %s (%ju bytes)\n", input.c_str(), size);
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(copy.get(), static_cast<std::size_t>(size));
  }
  std::printf("replay: %zu inputs ran\n", inputs.size());
  return 0;
}
