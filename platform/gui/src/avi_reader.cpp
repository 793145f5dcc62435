// The AVI reader of the animation control: a RIFF walk that takes the first video stream's
// header, format and frame chunks, and the decoder of uncompressed and RLE8 frames.
#include "plat/avi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat::avi {

namespace {

// Turns the bytes of an AVI file into a clip description, then turns the frames of that clip into
// 0x00RRGGBB pixels. read_clip_file loads a regular file and passes it to read_clip, which stores
// the bytes in the clip and runs parser_t over them. The parser's nested walks fill in size,
// palette, timing and frame spans, and the stream format has to come before the frame data. Frame
// spans are offsets into the clip's own bytes, so decoder_t reads pixels from there on demand. Its
// RLE8 frames build on the ones before them, while uncompressed frames stand alone.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
// Both bytes promote to int before the shift, so the high byte is not lost; reading bytewise also
// works at odd offsets.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Compares exactly four bytes, so the caller must know that four are there; the size checks before
// each call see to that.
bool is(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 4 words,
// or 16 bytes.
std::size_t stride_of(int width, int bit_count) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bit_count) + 31) / 32 * 4;
}

// Holds references to the caller's clip and error string, and reads the clip's data in place, so
// the bytes must be in the clip before run().
class parser_t {
public:
  parser_t(clip_t& clip, std::string& error) : clip_(clip), d_(clip.data), error_(error) {}

  bool run() {
    if (d_.size() < 12 || !is(&d_[0], "RIFF") || !is(&d_[8], "AVI ")) return fail("not an AVI file");
    // The RIFF size counts from offset 8 and includes the four bytes of "AVI ", hence the minimum
    // of 4 and the end at 8 + size. Bytes after that end are ignored.
    const std::size_t size = u32(&d_[4]);
    if (size < 4 || size > d_.size() - 8) return fail("the file is shorter than its header says");
    if (!walk(12, 8 + size, [this](const std::uint8_t* id, std::size_t body, std::size_t size) {
          return top_chunk(id, body, size);
        }))
      return false;
    if (!have_format_) return fail("no video stream");
    if (clip_.frames.empty()) return fail("no frames");
    // The main header's frame time wins; the stream's scale and rate are used when it is zero. A
    // scale of 1 and a rate of 25 give 40000 microseconds. The product is taken in 64 bits because
    // scale alone can fill 32.
    std::uint64_t us = main_us_;
    if (!us && rate_) us = std::uint64_t(scale_) * 1000000u / rate_;
    if (!us) return fail("no frame rate");
    clip_.frame_us = static_cast<std::uint32_t>(std::min<std::uint64_t>(us, UINT32_MAX));
    return true;
  }

private:
  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  // Calls `chunk` for every chunk in [begin, end). A chunk that runs past the end is damage; a
  // missing pad byte after the last chunk is not.
  template <class F>
  bool walk(std::size_t begin, std::size_t end, F&& chunk) {
    std::size_t pos = begin;
    // Needs begin <= end, or the unsigned difference would wrap. Fewer than 8 bytes left cannot
    // hold a chunk header and end the walk without an error.
    while (end - pos >= 8) {
      const std::uint8_t* header = &d_[pos];
      const std::size_t size = u32(header + 4);
      const std::size_t body = pos + 8;
      if (size > end - body) return fail("a chunk runs past the list that holds it");
      if (!chunk(header, body, size)) return false;
      // Chunks start at even offsets, so a 5-byte body advances by 6. The min keeps pos from
      // passing end when the last pad byte is absent.
      pos = std::min(end, body + size + (size & 1));
    }
    return true;
  }

  // The 4 bytes hold the list's type; requiring them makes the type readable and keeps body + 4
  // within the list for the nested walk.
  bool is_list(const std::uint8_t* id, std::size_t size) const { return is(id, "LIST") && size >= 4; }

  bool top_chunk(const std::uint8_t* id, std::size_t body, std::size_t size) {
    if (!is_list(id, size)) return true;  // idx1, JUNK and the like
    const std::uint8_t* type = &d_[body];
    if (is(type, "hdrl"))
      return walk(body + 4, body + size,
                  [this](const std::uint8_t* i, std::size_t b, std::size_t s) { return header_chunk(i, b, s); });
    if (is(type, "movi")) {
      // The frame checks depend on the size, compression and stream number set by format(), so a
      // movie list ahead of the header is refused.
      if (!have_format_) return fail("no video stream");
      return walk(body + 4, body + size,
                  [this](const std::uint8_t* i, std::size_t b, std::size_t s) { return movie_chunk(i, b, s, true); });
    }
    return true;
  }

  bool header_chunk(const std::uint8_t* id, std::size_t body, std::size_t size) {
    if (is(id, "avih")) {
      if (size < 56) return fail("main header too short");
      main_us_ = u32(&d_[body]);
      return true;
    }
    if (is_list(id, size) && is(&d_[body], "strl")) {
      // Cleared for each stream list, so that a later stream's format is not taken for the
      // video's.
      in_video_ = false;
      const bool ok = walk(body + 4, body + size,
                           [this](const std::uint8_t* i, std::size_t b, std::size_t s) { return stream_chunk(i, b, s); });
      // Lists of every kind count, since frame chunks name their stream by its position among
      // them.
      ++streams_;
      return ok;
    }
    return true;
  }

  bool stream_chunk(const std::uint8_t* id, std::size_t body, std::size_t size) {
    if (is(id, "strh")) {
      if (size < 48) return fail("stream header too short");
      // The first video stream wins. The limit of 100 keeps the number within the two decimal
      // digits of a chunk id.
      if (is(&d_[body], "vids") && video_stream_ < 0 && streams_ < 100) {
        video_stream_ = streams_;
        in_video_ = true;
        scale_ = u32(&d_[body + 20]);
        rate_ = u32(&d_[body + 24]);
      }
      return true;
    }
    // A format counts only after the video header in the same list, and only the first one does.
    if (is(id, "strf") && in_video_ && !have_format_) return format(body, size);
    return true;
  }

  bool format(std::size_t body, std::size_t size) {
    if (size < 40) return fail("video format too short");
    const std::uint8_t* f = &d_[body];
    const std::uint32_t header_size = u32(f);
    // Widened to 64 bits so that negating the lowest 32-bit height, and multiplying width by rows,
    // cannot overflow.
    const std::int64_t width = static_cast<std::int32_t>(u32(f + 4));
    const std::int64_t height = static_cast<std::int32_t>(u32(f + 8));
    const int bit_count = u16(f + 14);
    const std::uint32_t compression = u32(f + 16);
    const std::uint32_t colours_used = u32(f + 32);
    // The header may be longer than 40 bytes; the palette starts where it says it ends, so that
    // must lie inside the chunk.
    if (header_size < 40 || header_size > size) return fail("video format size out of range");
    const std::int64_t rows = height < 0 ? -height : height;
    if (width < 1 || width > max_side || rows < 1 || rows > max_side || width * rows > max_pixels)
      return fail("frame size out of range");
    if (compression == 0) {
      if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
        return fail("unsupported bits per pixel");
    } else if (compression == 1) {
      if (bit_count != 8 || height < 0) return fail("RLE8 frames need 8 bits and bottom-up rows");
    } else {
      return fail("unsupported compression");
    }
    clip_.width = static_cast<int>(width);
    clip_.height = static_cast<int>(rows);
    clip_.bit_count = bit_count;
    clip_.rle8 = compression == 1;
    clip_.top_down = height < 0;
    if (bit_count == 8) {
      const std::size_t there = (size - header_size) / 4;
      if (colours_used > 256 || colours_used > there) return fail("palette out of range");
      // Zero colours used means a full palette, cut to the entries present.
      const std::size_t count = colours_used ? colours_used : std::min<std::size_t>(256, there);
      clip_.palette.assign(256, 0);  // indices beyond the palette draw black
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* q = f + header_size + 4 * i;
        // Entries are stored blue, green, red, unused: bytes 10 20 30 00 (hex) become 0x302010.
        clip_.palette[i] = std::uint32_t(q[2]) << 16 | std::uint32_t(q[1]) << 8 | q[0];
      }
    }
    have_format_ = true;
    // Stream 3 gives "03", so its frames are the chunks "03db" and "03dc".
    frame_id_[0] = static_cast<char>('0' + video_stream_ / 10);
    frame_id_[1] = static_cast<char>('0' + video_stream_ % 10);
    return true;
  }

  bool movie_chunk(const std::uint8_t* id, std::size_t body, std::size_t size, bool top) {
    // Frames may be grouped in "rec " lists, one level deep.
    if (top && is_list(id, size) && is(&d_[body], "rec "))
      return walk(body + 4, body + size,
                  [this](const std::uint8_t* i, std::size_t b, std::size_t s) { return movie_chunk(i, b, s, false); });
    if (id[0] != frame_id_[0] || id[1] != frame_id_[1]) return true;
    if (!((id[2] == 'd' && id[3] == 'b') || (id[2] == 'd' && id[3] == 'c'))) return true;  // palette changes
    if (clip_.frames.size() >= max_frames) return fail("more frames than ACM_PLAY can address");
    // RLE8 frames have no fixed length, so only uncompressed ones are measured. Empty chunks pass
    // in both cases and keep their place in the frame numbering.
    if (!clip_.rle8 && size && size < stride_of(clip_.width, clip_.bit_count) * clip_.height)
      return fail("a frame is shorter than the frame size");
    clip_.frames.push_back({body, size});
    return true;
  }

  clip_t& clip_;
  const std::vector<std::uint8_t>& d_;
  std::string& error_;
  std::uint32_t main_us_ = 0, scale_ = 0, rate_ = 0;
  int streams_ = 0;
  int video_stream_ = -1;
  bool in_video_ = false;
  bool have_format_ = false;
  char frame_id_[2] = {};
};

}  // namespace

bool read_clip(std::vector<std::uint8_t> bytes, clip_t& out, std::string& error) {
  out = clip_t{};
  if (bytes.size() > max_file_size) {
    error = "file too large";
    return false;
  }
  out.data = std::move(bytes);
  // A failed parse may leave the clip half filled, so it is reset below; the caller gets a
  // complete clip or an empty one.
  if (parser_t(out, error).run()) return true;
  out = clip_t{};
  return false;
}

bool read_clip_file(const std::string& path, clip_t& out, std::string& error) {
  out = clip_t{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  std::vector<std::uint8_t> bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) error = "not a file";
  if (ok && static_cast<std::uint64_t>(st.st_size) > max_file_size) {
    error = "file too large";
    ok = false;
  }
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      // A read interrupted by a signal is tried again; it is not the end of the file.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);  // a file that shrank meanwhile is read as it is now
  }
  ::close(fd);
  return ok && read_clip(std::move(bytes), out, error);
}

// Pixels start black. RLE8 clips also keep a buffer of palette indices, because their frames
// change the previous picture rather than replace it.
decoder_t::decoder_t(const clip_t& clip) : clip_(clip) {
  const std::size_t count = static_cast<std::size_t>(clip.width) * static_cast<std::size_t>(clip.height);
  pixels_.assign(count, 0);
  if (clip.rle8) indices_.assign(count, 0);
}

// Returns a reference to the decoder's own buffer, which a later call may overwrite. An index past
// the end gives the last frame, and asking for the current frame again decodes nothing.
const std::vector<std::uint32_t>& decoder_t::frame(std::size_t index) {
  if (clip_.frames.empty()) return pixels_;
  index = std::min(index, clip_.frames.size() - 1);
  if (index == current_) return pixels_;
  if (clip_.rle8) {
    std::size_t next = current_ + 1;  // 0 when nothing is decoded yet
    // Going forward from frame 4 to 7 applies 5, 6 and 7; going back to 2 clears the indices and
    // applies 0, 1 and 2.
    if (current_ == SIZE_MAX || index < current_) {
      std::fill(indices_.begin(), indices_.end(), 0);
      next = 0;
    }
    for (std::size_t i = next; i <= index; ++i) apply(i);
    const std::size_t w = static_cast<std::size_t>(clip_.width), h = static_cast<std::size_t>(clip_.height);
    // The indices are kept bottom row first, as RLE8 stores them, and flipped here. The palette
    // has 256 entries, so any index byte is in range.
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) pixels_[y * w + x] = clip_.palette[indices_[(h - 1 - y) * w + x]];
  } else {
    std::size_t shown = index;  // an empty frame repeats the one before it
    while (shown > 0 && clip_.frames[shown].size == 0) --shown;
    apply(shown);
  }
  current_ = index;
  return pixels_;
}

void decoder_t::apply(std::size_t index) {
  const clip_t::span_t& span = clip_.frames[index];
  if (span.size == 0) return;
  const std::uint8_t* data = clip_.data.data() + span.offset;
  if (clip_.rle8)
    apply_rle8(data, span.size);
  else
    apply_rgb(data, span.size);
}

// Pairs of bytes: a count and an index to repeat, or 0 and an escape: 0 ends the line, 1 the
// frame, 2 moves by the next two bytes, 3 and up copy that many indices (padded to a word).
void decoder_t::apply_rle8(const std::uint8_t* data, std::size_t size) {
  const std::size_t w = static_cast<std::size_t>(clip_.width), h = static_cast<std::size_t>(clip_.height);
  std::size_t x = 0, y = 0, p = 0;
  // Pixels past the right edge are dropped, not wrapped to the next line. y is not checked here:
  // it changes only in escapes, after which the loop tests it again.
  auto put = [&](std::uint8_t index) {
    if (x < w) indices_[y * w + x] = index;
    x = std::min(x + 1, w);
  };
  while (y < h && size - p >= 2) {
    const std::uint8_t count = data[p], value = data[p + 1];
    p += 2;
    if (count) {
      for (int i = 0; i < count && x < w; ++i) put(value);
      continue;
    }
    switch (value) {
      case 0:
        x = 0;
        ++y;
        break;
      case 1:
        return;
      case 2:
        if (size - p < 2) return;
        // Pixels jumped over keep the previous frame's indices. A move below the last row ends the
        // loop.
        x = std::min(x + data[p], w);
        y += data[p + 1];
        p += 2;
        break;
      default: {
        // A run cut off by the end of the data is copied as far as it goes. A count of 3 takes 3
        // bytes and skips a fourth as padding; p never passes size, so size - p cannot wrap.
        const std::size_t n = std::min<std::size_t>(value, size - p);
        for (std::size_t i = 0; i < n; ++i) put(data[p + i]);
        p += std::min(size - p, n + (n & 1));
        break;
      }
    }
  }
}

void decoder_t::apply_rgb(const std::uint8_t* data, std::size_t size) {
  const std::size_t w = static_cast<std::size_t>(clip_.width), h = static_cast<std::size_t>(clip_.height);
  const std::size_t stride = stride_of(clip_.width, clip_.bit_count);
  if (size < stride * h) return;
  for (std::size_t y = 0; y < h; ++y) {
    // In a bottom-up frame the top row of the picture is the last one stored.
    const std::uint8_t* row = data + (clip_.top_down ? y : h - 1 - y) * stride;
    std::uint32_t* out = &pixels_[y * w];
    for (std::size_t x = 0; x < w; ++x) {
      switch (clip_.bit_count) {
        case 8: out[x] = clip_.palette[row[x]]; break;
        case 16: {
          const std::uint16_t v = u16(row + 2 * x);
          // Repeats the top bits in the low ones so that the full range is reached: 31 becomes
          // 255, and 16 becomes 132. The highest of the 16 bits is ignored.
          auto wide = [](std::uint32_t five) { return five << 3 | five >> 2; };
          out[x] = wide(v >> 10 & 31) << 16 | wide(v >> 5 & 31) << 8 | wide(v & 31);
          break;
        }
        case 24: out[x] = std::uint32_t(row[3 * x + 2]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x]; break;
        default: out[x] = std::uint32_t(row[4 * x + 2]) << 16 | std::uint32_t(row[4 * x + 1]) << 8 | row[4 * x]; break;
      }
    }
  }
}

}  // namespace plat::avi
