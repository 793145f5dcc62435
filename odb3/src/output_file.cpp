#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <ox/exception.h>

#include "odb3/log.h"

namespace odb3::detail {

output_file_t::output_file_t(const std::string& path, bool text_mode, bool log_open_failure) : path_(path), text_mode_(text_mode) {
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = path.empty() ? -1 : ::mkstemp(name.data());
  if (fd >= 0) {
    // The new version keeps the permissions of the one it replaces.
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) ::close(fd);
  }
  if (!file_) {
    if (fd >= 0) ::unlink(name.data());
    if (log_open_failure) log_line("fopen failed on " + path);
    throw ox::exception_t("cannot create file");
  }
  temp_path_ = name.data();
}

output_file_t::~output_file_t() { discard(); }

void output_file_t::discard() noexcept {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

void output_file_t::fail() {
  discard();
  log_line("fwrite failed");
  throw ox::exception_t("file write failure");
}

void output_file_t::write(const void* data, std::size_t size) {
  if (!file_) throw ox::exception_t("file write failure");
  pending_.append(static_cast<const char*>(data), size);
  if (pending_.size() >= pending_limit) flush_pending();
}

void output_file_t::flush_pending() {
  if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size()) fail();
  pending_.clear();
}

void output_file_t::write_text(const std::string& text) {
  if (!text_mode_) return write(text.data(), text.size());
  line_.clear();
  for (char c : text) {
    if (c == '\n') line_ += '\r';
    line_ += c;
  }
  write(line_.data(), line_.size());
}

void output_file_t::commit() {
  if (!file_) throw ox::exception_t("file write failure");
  flush_pending();
  const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) fail();
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) fail();
  temp_path_.clear();
}

}  // namespace odb3::detail
