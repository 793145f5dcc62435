// The single-open guard: a named semaphore per project folder, gone with its last holder.
#include "project/folders.h"

#include "ox/hex.h"
#include "ox/sha0.h"
#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/kernel.h"

namespace project {

namespace {

// The system refuses object names longer than MAX_PATH: a deeper folder's name is its tail behind
// a digest of the whole folder path, so that distinct folders keep distinct locks.
constexpr std::size_t lock_name_tail = 80;

}  // namespace

std::string project_lock_name(const std::string& folder) {
  std::string name = folder;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  if (name.size() <= MAX_PATH) return name;
  unsigned char digest[ox::sha0_t::digest_size];
  ox::sha0_digest(folder.data(), folder.size(), digest, sizeof digest);
  return "project_" + ox::bytes_to_hex(digest, sizeof digest) + "_" + name.substr(name.size() - lock_name_tail);
}

bool project_lock_t::acquire(const std::string& folder) {
  release();
  const std::string name = project_lock_name(folder);
  HANDLE handle = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  if (!handle) throw ox::wapi::exception_t("CreateSemaphore Failed");
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  handle_ = handle;
  name_ = name;
  return existed;
}

void project_lock_t::reacquire(const std::string& folder) {
  release();
  const std::string name = project_lock_name(folder);
  handle_ = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  if (handle_) name_ = name;
}

void project_lock_t::release() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  name_.clear();
}

project_lock_t& current_lock() {
  static project_lock_t lock;
  return lock;
}

bool project_lock_exists(const std::string& folder) {
  HANDLE handle = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, project_lock_name(folder).c_str());
  if (!handle) return false;
  CloseHandle(handle);
  return true;
}

}  // namespace project
