// Where the entries of a zip file lie: read from its end records and central directory, apart
// from libzip, which does not tell. Unpacking refuses archives whose entries share bytes (a local
// header or data), the shape of bombs that repeat one compressed stream under many names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ox {

// The bytes of one entry: its local header, name, extra field and compressed data.
struct zip_extent_t {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // past the data
};

// Reads up to size bytes at the offset into the buffer; the count read (short at the end).
using zip_reader_t = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t size)>;

// The extents of every central-directory entry, in directory order; the file is file_size bytes.
// Reads at most max_entries entries. Throws ox::exception_t naming what is damaged.
std::vector<zip_extent_t> zip_extents(const zip_reader_t& read, std::uint64_t file_size, std::uint64_t max_entries);

// The first pair of extents that share a byte, as indexes into extents; {-1, -1} when none.
std::pair<long long, long long> zip_overlap(const std::vector<zip_extent_t>& extents);

}  // namespace ox
