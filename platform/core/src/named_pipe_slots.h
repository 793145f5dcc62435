// Where the instances of a pipe name live. A name (its text after "\\.\pipe\", without regard to
// case) becomes a short hashed key; instance n of it is the socket "<key>.<n>" in
// "<runtime>/ox-pipe", claimed by its server through a lock on "<key>.<n>.lock" for as long as
// the server lives, so a dead server leaves nothing that blocks. Lock files are made in slot order
// and never removed, so the slots of a name are the lock files from 0 up to the first missing one.
#pragma once

#include "plat/types.h"
#include "plat/unique_fd.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>

namespace plat::pipe_slots {

inline constexpr int max_slots = 255;  // PIPE_UNLIMITED_INSTANCES

struct name_t {
  std::string folder;  // "<runtime>/ox-pipe", 0700
  std::string key;
  std::string socket(int slot) const { return folder + "/" + key + "." + std::to_string(slot); }
  std::string lock(int slot) const { return socket(slot) + ".lock"; }
};

// The slots of a pipe name ("\\.\pipe\<name>"), the folder made when missing; nullopt for a bad
// name or a folder that cannot be made.
std::optional<name_t> parse(const char* name);

// A socket address for a path of any length: the path itself when it fits, otherwise the file
// reached through the folder's descriptor in /proc/self/fd.
class address_t {
public:
  address_t(const std::string& folder, const std::string& path);
  address_t(const address_t&) = delete;
  address_t& operator=(const address_t&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

private:
  sockaddr_un address_{};
  unique_fd_t folder_fd_;
  bool ok_ = false;
};

// A server's claim on one instance of a name: the lowest free slot, while fewer instances live
// than the first live one allows (its own `max_instances` when none lives). The descriptor holds
// the slot's lock; slot -1 and no descriptor, with `error` set (ERROR_PIPE_BUSY,
// ERROR_ACCESS_DENIED), when nothing was claimed.
struct claim_t {
  int slot = -1;
  unique_fd_t lock_fd;
  DWORD error = 0;
};
claim_t claim(const name_t& name, DWORD max_instances);

// Whether a slot's lock file exists (the slot was ever used) and whether a server holds it now.
bool slot_exists(const name_t& name, int slot);
bool slot_live(const name_t& name, int slot);

}  // namespace plat::pipe_slots
