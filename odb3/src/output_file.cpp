/*
 * Passes writes to a save object that replaces the target only on commit. A refused write or
 * commit ends in fail, which discards the save before it logs and throws.
 */
#include "output_file.h"

#include <ox/exception.h>

#include "odb3/log.h"

namespace odb3::detail {

output_file_t::output_file_t(const std::string& path, bool text_mode, bool log_open_failure)
    : path_(path), text_mode_(text_mode) {
  if (path.empty() || !file_.open(path)) {
    if (log_open_failure) log_line("fopen failed on " + path);
    throw ox::exception_t("cannot create file");
  }
}

void output_file_t::fail() {
  file_.discard();
  log_line("fwrite failed");
  throw ox::exception_t("file write failure");
}

void output_file_t::write(const void* data, std::size_t size) {
  if (!file_.write(data, size)) fail();
}

void output_file_t::write_text(const std::string& text) {
  if (!text_mode_) return write(text.data(), text.size());
  // Reused between calls to keep its capacity. The 3 bytes of "a\nb" become 4.
  line_.clear();
  for (char c : text) {
    if (c == '\n') line_ += '\r';
    line_ += c;
  }
  write(line_.data(), line_.size());
}

void output_file_t::commit() {
  if (!file_.commit()) fail();
}

}  // namespace odb3::detail
