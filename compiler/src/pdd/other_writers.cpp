/*
 * Tells whether users besides the owner can write to an entry, judged by its mode bits and group.
 * Group write access is harmless only for a private group: one named like the user, listing nobody
 * else and being no other account's primary group. That group is looked up once per process and
 * then reused.
 */
#include "ox/pdd/other_writers.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace ox::pdd {

namespace {

constexpr std::size_t entry_buffer_size = 1 << 16;

std::optional<gid_t> private_group_find() {
  const uid_t user = ::geteuid();
  std::vector<char> buffer(entry_buffer_size);
  passwd account{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  // Copied, because the account's strings live in the buffer that the walk below reuses.
  const std::string name = account.pw_name;
  const gid_t gid = account.pw_gid;

  std::vector<char> group_buffer(entry_buffer_size);
  group members{};
  group* group_found = nullptr;
  if (::getgrgid_r(gid, &members, group_buffer.data(), group_buffer.size(), &group_found) != 0 || !group_found ||
      name != members.gr_name)
    return std::nullopt;
  for (char** member = members.gr_mem; *member; ++member)
    if (name != *member) return std::nullopt;

  // Other accounts whose primary group it is (the walk is read once: it keeps one shared position).
  bool shared = false;
  ::setpwent();
  passwd other{};
  passwd* next = nullptr;
  // Stops at the first match; a second account name with the same uid does not make the group
  // shared.
  while (!shared && ::getpwent_r(&other, buffer.data(), buffer.size(), &next) == 0 && next)
    shared = other.pw_gid == gid && other.pw_uid != user;
  ::endpwent();
  if (shared) return std::nullopt;
  return gid;
}

}  // namespace

std::optional<gid_t> private_group() {
  static const std::optional<gid_t> found = private_group_find();
  return found;
}

bool others_may_write(const struct stat& entry, std::optional<gid_t> private_group) {
  if (entry.st_mode & S_IWOTH) return true;
  return (entry.st_mode & S_IWGRP) && !(private_group && *private_group == entry.st_gid);
}

}  // namespace ox::pdd
