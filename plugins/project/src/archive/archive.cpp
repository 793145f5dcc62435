// The archive object over libzip: opening with the retry, adding, committing and closing.
#include "ox/archive.h"

#include "ox/console.h"
#include "plat/kernel.h"

#include <zip.h>

#include <iostream>

namespace ox {

namespace {

// Wraps a libzip handle: open sets it, add_file and add_source queue entries on it, and commit has
// libzip write them out. libzip reads the queued sources while zip_close runs, so a source file
// must stay in place until commit returns. commit throws on failure, while close prints the error
// instead and the destructor drops whatever was not committed. The function here holds a
// replaceable hook that open asks for an error code before it calls libzip.
std::function<int(const std::string&, int, int)>& open_fault() {
  static std::function<int(const std::string&, int, int)> fault;
  return fault;
}

// The text belongs to the zip_error_t, so it is copied into the string before zip_error_fini
// releases it.
std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string error_text(zip_t* zip) { return zip_error_strerror(zip_get_error(zip)); }

int library_flags(int mode) {
  switch (mode) {
    case open_rw: return 0;
    case open_ro: return ZIP_RDONLY;
    case open_new: return ZIP_CREATE | ZIP_TRUNCATE;
    default: return -1;
  }
}

}  // namespace

namespace archive_hooks {
void set_open_fault(std::function<int(const std::string&, int, int)> fault) { open_fault() = std::move(fault); }
}  // namespace archive_hooks

archive_exception_t::archive_exception_t(const std::string& path, const std::string& description, int mode)
    : exception_t("archive_t error : \n  file : " + path + "\n  error : " + description +
                  (mode ? " (" + archive_open_mode_name(mode) + ")" : std::string())) {}

// An empty result means the name is within both bounds. A caller that has not split the name yet
// passes 0 parts and tests the length alone.
std::string archive_name_problem(const std::string& name, std::size_t parts) {
  std::string why;
  if (name.size() > archive_name_max_bytes)
    why = "is longer than " + std::to_string(archive_name_max_bytes) + " bytes";
  else if (parts > archive_name_max_parts)
    why = "is more than " + std::to_string(archive_name_max_parts) + " levels deep";
  else
    return {};
  constexpr std::size_t shown = 120;
  return "entry '" + (name.size() > shown ? name.substr(0, shown) + "..." : name) + "' " + why;
}

std::string archive_open_mode_name(int mode) {
  switch (mode) {
    case open_rw: return "open_rw";
    case open_ro: return "open_ro";
    case open_new: return "open_new";
    default: return "???";
  }
}

archive_t::~archive_t() {
  if (zip_) zip_discard(zip_);
}

void archive_t::open(const std::string& path, int mode) {
  // An archive still open is committed first, through close, so its queued entries are written and
  // an error there is only printed.
  if (zip_) close();
  const int flags = library_flags(mode);
  if (flags < 0) throw archive_exception_t(path, error_text(ZIP_ER_INVAL), mode);  // no mode to retry
  for (int attempt = 1;; ++attempt) {
    // A non-zero code from the hook takes the same path as a failed zip_open. Only "Invalid
    // argument" is tried again, one second later, and the third failure throws.
    int code = open_fault() ? open_fault()(path, mode, attempt) : 0;
    if (!code) {
      zip_ = zip_open(path.c_str(), flags, &code);
      if (zip_) {
        path_ = path;
        return;
      }
    }
    const std::string description = error_text(code);
    if (attempt == 3 || description != "Invalid argument") throw archive_exception_t(path, description, mode);
    console << "Failed to open ZIP archive, 'Invalid argument' : " << path << " ; " << archive_open_mode_name(mode)
            << std::endl;
    console << "Retrying ..." << std::endl;
    Sleep(1000);
  }
}

void archive_t::add_file(const std::string& source_path, const std::string& entry_name) {
  if (!zip_) throw archive_exception_t(source_path, "archive not open", 0);
  zip_source_t* source = zip_source_file(zip_, source_path.c_str(), 0, -1);
  if (!source) throw archive_exception_t(source_path, error_text(zip_), 0);
  add_source(source, entry_name, source_path);
}

void archive_t::add_source(zip_source_t* source, const std::string& entry_name, const std::string& shown) {
  if (!zip_) {
    zip_source_free(source);
    throw archive_exception_t(shown, "archive not open", 0);
  }
  std::string name = entry_name;
  for (char& c : name)
    if (c == '\\') c = '/';
  // On success the archive owns the source; on failure it is still ours, so only the branch below
  // frees it.
  const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw archive_exception_t(shown, error_text(zip_), 0);
  }
  // The archive owns the source by now, so a failure here must not free it.
  if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFAULT, 0) != 0)
    throw archive_exception_t(shown, error_text(zip_), 0);
}

void archive_t::commit() {
  if (!zip_) return;
  if (progress_)
    zip_register_progress_callback_with_state(
        zip_, 0.0,
        [](zip_t*, double part, void* tell) { (*static_cast<std::function<void(double)>*>(tell))(part); }, nullptr,
        &progress_);
  // zip_close releases the handle only when it succeeds. After a failure the handle still holds
  // the error text, which is read before zip_discard ends it.
  if (zip_close(zip_) != 0) {
    const std::string description = error_text(zip_);
    zip_discard(zip_);
    zip_ = nullptr;
    throw archive_exception_t(path_, description, 0);
  }
  zip_ = nullptr;
}

void archive_t::close() {
  try {
    commit();
  } catch (const std::exception& e) {
    std::cout << "zip_file_t exception: " << e.what() << std::endl;
  }
}

long long archive_t::entry_count() const { return zip_ ? zip_get_num_entries(zip_, 0) : 0; }

}  // namespace ox
