// The end records, the central directory and the local headers of a zip file, read only for the
// offsets and sizes that say where each entry lies.
#include "ox/zip_layout.h"

#include "ox/exception.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ox {

namespace {

// Finds the end record by searching the tail of a file, follows it to the central directory, and
// works out from each entry's local header which bytes the entry takes up. Reads go through one
// bounds-checked source, and layout that contradicts itself ends in an exception. The spans come
// back in directory order, and the overlap check answers with positions in that order. Entry data
// is neither read nor unpacked.
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t end64_signature = 0x06064b50;
constexpr std::uint32_t locator64_signature = 0x07064b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t locator64_size = 20;
constexpr std::size_t end64_size = 56;
constexpr std::size_t central_size = 46;
constexpr std::size_t local_size = 30;
constexpr std::size_t comment_max = 0xFFFF;

// Folds from the highest byte down because zip numbers are little-endian: 50 4b 03 04 gives
// 0x04034b50. At most 8 bytes fit the result.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

[[noreturn]] void damaged(const std::string& what) { throw exception_t("damaged zip file: " + what); }

// Tested before adding, since a wrapped sum would be a small offset that passes later range
// checks.
std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
  if (a > UINT64_MAX - b) damaged("offsets overflow");
  return a + b;
}

// Holds the reader by reference, so it must not outlive the reader it was given.
class source_t {
public:
  source_t(const zip_reader_t& read, std::uint64_t size) : read_(read), size_(size) {}

  std::vector<unsigned char> bytes(std::uint64_t offset, std::size_t count, const char* what) const {
    std::vector<unsigned char> buffer(count);
    // The offset is tested first so that the subtraction cannot wrap. With size 100 and offset 90,
    // a count of 20 fails against the 10 left. A short read counts as damage too.
    if (offset > size_ || count > size_ - offset || (count > 0 && read_(offset, buffer.data(), count) != count))
      damaged(std::string(what) + " beyond the end of the file");
    return buffer;
  }
  std::uint64_t size() const { return size_; }

private:
  const zip_reader_t& read_;
  std::uint64_t size_;
};

struct directory_t {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

directory_t directory_of(const source_t& source) {
  if (source.size() < end_size) damaged("too short for an end record");
  const std::uint64_t tail_size = std::min<std::uint64_t>(source.size(), end_size + comment_max);
  const std::uint64_t tail_offset = source.size() - tail_size;
  const std::vector<unsigned char> tail = source.bytes(tail_offset, static_cast<std::size_t>(tail_size), "end record");
  // Runs backwards, so the match nearest the file's end wins. The test comes before the decrement:
  // a tail of 100 bytes is tried at 78 down to 0, and the unsigned index never wraps inside the
  // body.
  for (std::size_t at = tail.size() - end_size + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    // The signature may turn up by chance inside a comment, so a match also needs its own comment
    // to fit in the tail.
    if (le(end, 4) != end_signature || at + end_size + le(end + 20, 2) > tail.size()) continue;
    directory_t d{le(end + 10, 2), le(end + 16, 4), le(end + 12, 4)};
    const std::uint64_t end_offset = tail_offset + at;
    // One maxed field is enough to take all three values from the zip64 record, which is reached
    // through the locator lying directly before the end record.
    if (d.entries == 0xFFFF || d.offset == 0xFFFFFFFF || d.size == 0xFFFFFFFF) {
      if (end_offset < locator64_size) damaged("no zip64 locator");
      const auto locator = source.bytes(end_offset - locator64_size, locator64_size, "zip64 locator");
      if (le(locator.data(), 4) != locator64_signature) damaged("no zip64 locator");
      const std::uint64_t end64_offset = le(locator.data() + 8, 8);
      const auto end64 = source.bytes(end64_offset, end64_size, "zip64 end record");
      if (le(end64.data(), 4) != end64_signature) damaged("no zip64 end record");
      // The record stores size before offset, the struct offset before size, hence 48 ahead of 40.
      d = {le(end64.data() + 32, 8), le(end64.data() + 48, 8), le(end64.data() + 40, 8)};
    }
    // Also guarantees that offset plus size does not overflow, which the caller relies on when it
    // adds them unchecked.
    if (sum(d.offset, d.size) > end_offset) damaged("central directory beyond its end record");
    return d;
  }
  damaged("no end record");
}

}  // namespace

std::vector<zip_extent_t> zip_extents(const zip_reader_t& read, std::uint64_t file_size, std::uint64_t max_entries) {
  const source_t source(read, file_size);
  const directory_t directory = directory_of(source);
  // Must precede the reserve, or a count merely claimed by the file would decide how much memory
  // is requested.
  if (directory.entries > max_entries)
    throw exception_t("the archive holds " + std::to_string(directory.entries) + " entries, more than " +
                      std::to_string(max_entries));
  std::vector<zip_extent_t> extents;
  extents.reserve(static_cast<std::size_t>(directory.entries));
  const std::uint64_t directory_end = directory.offset + directory.size;
  std::uint64_t at = directory.offset;
  for (std::uint64_t i = 0; i < directory.entries; ++i) {
    if (sum(at, central_size) > directory_end) damaged("central directory shorter than its entries");
    const auto central = source.bytes(at, central_size, "central directory");
    if (le(central.data(), 4) != central_signature) damaged("bad central directory entry");
    std::uint64_t compressed = le(central.data() + 20, 4);
    const std::uint64_t uncompressed = le(central.data() + 24, 4);
    std::uint64_t local = le(central.data() + 42, 4);
    const std::uint64_t name = le(central.data() + 28, 2), extra = le(central.data() + 30, 2),
                        comment = le(central.data() + 32, 2);
    if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || local == 0xFFFFFFFF) {
      // The zip64 extra field holds the maxed values, in this order.
      const auto field = source.bytes(at + central_size + name, static_cast<std::size_t>(extra), "extra field");
      bool found = false;
      for (std::size_t p = 0; p + 4 <= field.size() && !found;) {
        const std::size_t id = le(&field[p], 2), length = le(&field[p + 2], 2);
        // A length running past the field ends the walk, which is then reported as a missing zip64
        // field.
        if (p + 4 + length > field.size()) break;
        if (id == 1) {
          found = true;
          std::size_t q = p + 4;
          auto next = [&](std::uint64_t& value) {
            if (q + 8 > p + 4 + length) damaged("short zip64 extra field");
            value = le(&field[q], 8);
            q += 8;
          };
          std::uint64_t ignored = 0;
          // Not needed for the extent, but it must be stepped over, or the next value would be
          // read from its place.
          if (uncompressed == 0xFFFFFFFF) next(ignored);
          if (compressed == 0xFFFFFFFF) next(compressed);
          if (local == 0xFFFFFFFF) next(local);
        }
        p += 4 + length;
      }
      if (!found) damaged("no zip64 extra field");
    }
    at = sum(sum(sum(at, central_size), name), sum(extra, comment));
    const auto header = source.bytes(local, local_size, "local header");
    if (le(header.data(), 4) != local_signature) damaged("bad local header");
    // Uses the local header's own name and extra lengths, as its extra field may differ from the
    // directory's. Header at 0, name 8, extra 28: data starts at 66, and 100 compressed bytes end
    // at 166.
    const std::uint64_t data = sum(local, local_size + le(header.data() + 26, 2) + le(header.data() + 28, 2));
    const zip_extent_t extent{local, sum(data, compressed)};
    if (extent.end > directory.offset) damaged("entry data runs into the central directory");
    extents.push_back(extent);
  }
  return extents;
}

// Sorts indexes, not extents, so the answer refers to the caller's vector: {50,80} and {0,60} give
// {1, 0}. Comparing neighbours is enough, since any overlap shows up between some adjacent pair.
// No overlap, or an empty list, gives {-1, -1}.
std::pair<long long, long long> zip_overlap(const std::vector<zip_extent_t>& extents) {
  std::vector<std::size_t> order(extents.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so entries sharing a begin are reported with the lower index first.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return extents[a].begin < extents[b].begin; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const zip_extent_t& before = extents[order[k - 1]];
    // Ends are exclusive: an entry starting exactly where the previous one stops does not overlap
    // it.
    if (extents[order[k]].begin < before.end)
      return {static_cast<long long>(order[k - 1]), static_cast<long long>(order[k])};
  }
  return {-1, -1};
}

}  // namespace ox
