// The clipboard's stored form of enhanced metafiles (described in clipboard_emf.cpp): a PNG of the
// picture with its bounds, never code.
#pragma once

#include "plat/gdi.h"

#include <cstdint>
#include <string>

namespace plat::gdi {

// The stored picture's limits: each side, and the pixels in all (64 MiB once decoded).
inline constexpr std::uint32_t max_image_side = 8192;
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{1} << 24;
// Bounds a stored picture may have, in pixels: each coordinate lies strictly inside +-max_extent.
inline constexpr LONG max_extent = 1 << 15;

// False when the handle is no metafile or its picture cannot be encoded.
bool metafile_to_bytes(HENHMETAFILE metafile, std::string& bytes);
// A new metafile, or null when the bytes are not a whole, intact stored metafile within the limits.
HENHMETAFILE metafile_from_bytes(const std::string& bytes);

}  // namespace plat::gdi
