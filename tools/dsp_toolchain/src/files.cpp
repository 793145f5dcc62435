/*
 * Reads whole files into strings and replaces groups of files, reporting failures as error_t with
 * the system's reason. files_write first puts every content into a temporary file through
 * temporary_write and starts renaming only when all of them are complete, so a full disk or an
 * unwritable directory leaves the old targets untouched. System error numbers are saved before any
 * cleanup call, because that call may change errno.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dsp_tools/diagnostic.h"
#include "plat/unique_fd.h"

namespace dsp_tools {

namespace {

[[noreturn]] void write_failed(const std::string& path, int error) {
  throw error_t(path, 0, std::string("cannot write: ") + std::strerror(error));
}

// Writes content to a new temporary file beside path; returns its name.
std::string temporary_write(const std::string& path, const std::string& content) {
  // The temporary sits in the target's directory, since rename cannot cross file systems; mkstemp
  // replaces the six X characters in place, so temp then holds the real name.
  std::string temp = path + ".XXXXXX";
  plat::unique_fd_t fd(::mkstemp(temp.data()));
  if (!fd) write_failed(path, errno);
  // mkstemp makes the file private; outputs get the usual mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  // With a umask of 022 this gives 0644.
  if (::fchmod(fd.get(), 0666 & ~mask) != 0) error = errno;
  for (std::size_t done = 0; !error && done < content.size();) {
    ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so this result counts as well.
  if (!error) error = fd.close();
  if (error) {
    ::unlink(temp.c_str());
    write_failed(path, error);
  }
  return temp;
}

}  // namespace

std::string file_read(const std::string& path, const std::string& who, int line) {
  auto failed = [&](int error) {
    std::string reason = std::strerror(error);
    if (who.empty()) return error_t(path, 0, "cannot read: " + reason);
    return error_t(who, line, "cannot read '" + path + "': " + reason);
  };
  plat::unique_fd_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw failed(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw failed(errno);
  // Opening a directory for reading succeeds, so it is turned away here with a clear reason.
  if (S_ISDIR(st.st_mode)) throw failed(EISDIR);
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw failed(errno);
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

void files_write(const std::vector<std::pair<std::string, std::string>>& outputs) {
  std::vector<std::string> temps;
  auto discard = [&](std::size_t from) {
    for (std::size_t k = from; k < temps.size(); ++k) ::unlink(temps[k].c_str());
  };
  try {
    for (const auto& [path, content] : outputs) temps.push_back(temporary_write(path, content));
  } catch (...) {
    discard(0);
    throw;
  }
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (::rename(temps[k].c_str(), outputs[k].first.c_str()) != 0) {
      int error = errno;
      // Temporaries before k have already been renamed away, so only k and later ones remain to
      // remove.
      discard(k);
      // Outputs belong together: take back the ones already in place.
      for (std::size_t done = 0; done < k; ++done) ::unlink(outputs[done].first.c_str());
      write_failed(outputs[k].first, error);
    }
  }
}

}  // namespace dsp_tools
