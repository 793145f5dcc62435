/*
 * Moves text between files and memory with LF line ends in memory and CR LF on disk, and fills or
 * saves tokens_t through that pair. Both directions build the whole content in a string first. A
 * file that can't be read gives false instead of an exception.
 */
#include "ox/text_file.h"

#include "ox/text.h"

#include "plat/save_file.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace ox {

namespace {

struct file_closer_t {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr_t = std::unique_ptr<std::FILE, file_closer_t>;

}  // namespace

// Appends to text, and only after the whole file was read, so a failure leaves text as it was.
bool read_text_file(const std::string& path, std::string& text) {
  file_ptr_t file(std::fopen(path.c_str(), "rbe"));
  if (!file) return false;
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) bytes.append(buffer, n);
  if (std::ferror(file.get())) return false;
  // Text mode reads a CR LF pair as LF; a lone CR stays.
  std::string converted;
  converted.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    converted += bytes[i];
  }
  text += converted;
  return true;
}

bool write_text_file(const std::string& path, const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // A CR already before the LF is kept: "a\r\n" is saved as "a\r\r\n" and reads back as "a\r\n".
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return plat::save_file(path, bytes);
}

bool find_on_path(const std::string& name, const std::vector<std::string>& folders, std::string& path) {
  for (const std::string& folder : folders) {
    // Plain joining, so each folder must end with its separator. The first readable match wins;
    // without one, path stays unchanged.
    std::string candidate = folder + name;
    if (::access(candidate.c_str(), R_OK) == 0) {
      path = candidate;
      return true;
    }
  }
  return false;
}

bool tokens_t::load_file(const std::string& path) {
  file_name_ = path;
  // Cleared before reading, so a failed load leaves no old tokens.
  tokens_.clear();
  std::string text;
  if (!read_text_file(path, text)) return false;
  split(text, "\n");
  return true;
}

bool tokens_t::save_file(const std::string& path) const {
  std::string text;
  for (const std::string& token : tokens_) {
    text += token;
    text += '\n';
  }
  return write_text_file(path, text);
}

}  // namespace ox
