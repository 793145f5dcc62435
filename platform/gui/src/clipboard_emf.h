// The clipboard's stored form of enhanced metafiles (described in clipboard_emf.cpp).
#pragma once

#include "plat/gdi.h"

#include <string>

namespace plat::gdi {

// False when the handle is no metafile or its recording cannot be written.
bool metafile_to_bytes(HENHMETAFILE metafile, std::string& bytes);
// A new metafile, or null when the bytes are not a whole, intact stored metafile.
HENHMETAFILE metafile_from_bytes(const std::string& bytes);

}  // namespace plat::gdi
