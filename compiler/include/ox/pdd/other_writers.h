// Who besides a file's owner may change it. The compile trusts what only root and the user can
// change (the tool chain it runs and reads) and writes only into folders no one else can change.
#pragma once

#include <sys/stat.h>

#include <optional>

namespace ox::pdd {

// The user's private group: the primary group of the effective user's account when it bears the
// account's name and has no other member (none listed in it, no other account with it as its
// primary group), as a system of user private groups makes one for every account. Looked up once.
std::optional<gid_t> private_group();

// True when someone other than the owner may write the entry: others may, or its group may and
// that group is not the user's private group (writable by that group is writable by the user
// alone, so a umask of 002 on such a system costs nothing).
bool others_may_write(const struct stat& entry, std::optional<gid_t> private_group);
inline bool others_may_write(const struct stat& entry) { return others_may_write(entry, private_group()); }

}  // namespace ox::pdd
