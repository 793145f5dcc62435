// Packing by descriptor: a libzip source that reads a file below a folder held open, reaching it
// one component at a time from that folder and never through a link, so that what is packed is
// what the walk listed, however deep the folder itself lies.
#pragma once

#include "plat/unique_fd.h"

#include <memory>
#include <string>
#include <vector>

struct stat;
typedef struct zip_source zip_source_t;

namespace ox {

// The source of the regular file at the relative path (its components) below the folder (held
// open by the sources that read below it, closed with the last of them), opened when the archive
// is written. `listed` (the file's lstat when it was listed) gives the entry's
// size, time and mode, as libzip's file source gives them from the file. Throws
// archive_exception_t naming `shown` when no source can be made.
zip_source_t* tree_file_source(std::shared_ptr<const plat::unique_fd_t> folder, std::vector<std::string> parts,
                               const struct stat& listed, const std::string& shown);

}  // namespace ox
