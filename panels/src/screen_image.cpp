/*
 * Converts panel images in memory between blue-first and red-first 24-bit pixels and 16-bit 5-6-5
 * words, turns their rows upside down, and paints pixels and discs into them. The work is done in
 * the caller's buffer, with sizes taken from the screen description. Swapping and flipping 24-bit
 * rows comes down to swap_run and exchange_swapped, which take sixteen pixels at a time where the
 * processor allows, then eight, then one. A 16-bit image has to be flipped before it is expanded,
 * because the flip counts two bytes per pixel. SplitWrappedRect stands apart and only computes
 * rectangles.
 */
#include "panels/screen_image.h"

#include "ox/exception.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void verify(bool condition) {
  if (!condition) throw ox::exception_t(std::string("verify failed"));
}

std::size_t bytes(long long n) { return static_cast<std::size_t>(n); }

// Red and blue of 24-bit pixels, eight at a time: a 24-byte block read as one little-endian
// 192-bit number X gives (X & M1) | ((X >> 16) & M0) | ((X << 16) & M2), Mr holding the bytes
// whose position is r modulo 3.
static_assert(std::endian::native == std::endian::little);

// Builds the part of mask Mr that falls in one 64-bit word of the block. Word 0 with residue 0
// covers bytes 0, 3 and 6, giving 0x00FF0000FF0000FF; in word 1 the same residue falls on block
// bytes 9, 12 and 15, so each word needs its own mask.
constexpr std::uint64_t residue_mask(int word, int residue) {
  std::uint64_t m = 0;
  for (int i = 0; i < 8; ++i)
    if ((word * 8 + i) % 3 == residue) m |= std::uint64_t{0xFF} << (8 * i);
  return m;
}

struct block_t {
  std::uint64_t w[3];
};

inline block_t load_block(const unsigned char* p) {
  block_t b;
  std::memcpy(b.w, p, 24);
  return b;
}

// Works from the copy in b, so p may be the address the block was loaded from.
inline void store_swapped(unsigned char* p, const block_t& b) {
  const std::uint64_t w0 = b.w[0], w1 = b.w[1], w2 = b.w[2];
  // The 192-bit shifts carry 16 bits across word borders. Output byte 6, for example, needs input
  // byte 8, the lowest byte of w1, and w1 << 48 puts it exactly there.
  const std::uint64_t right[3] = {(w0 >> 16) | (w1 << 48), (w1 >> 16) | (w2 << 48), w2 >> 16};
  const std::uint64_t left[3] = {w0 << 16, (w1 << 16) | (w0 >> 48), (w2 << 16) | (w1 >> 48)};
  std::uint64_t out[3];
  // The middle byte of each pixel stays, the first comes from two places further on and the last
  // from two places back.
  out[0] = (w0 & residue_mask(0, 1)) | (right[0] & residue_mask(0, 0)) | (left[0] & residue_mask(0, 2));
  out[1] = (w1 & residue_mask(1, 1)) | (right[1] & residue_mask(1, 0)) | (left[1] & residue_mask(1, 2));
  out[2] = (w2 & residue_mask(2, 1)) | (right[2] & residue_mask(2, 0)) | (left[2] & residue_mask(2, 2));
  std::memcpy(p, out, 24);
}

inline void swap_pixel(unsigned char* p) { std::swap(p[0], p[2]); }

// Sixteen pixels (48 bytes) at a time with byte shuffles where the processor has them: output
// byte k comes from input byte k + 2, k or k - 2 (k modulo 3 being 0, 1 or 2), so each 16-byte
// output vector gathers from its own input vector and its neighbours.
#if defined(__x86_64__) || defined(__i386__)
#define OX_PANELS_SHUFFLE 1

struct shuffle_masks_t {
  alignas(16) signed char m[3][3][16];  // [output vector][input vector - output vector + 1][byte]
};

// Works out, for each output byte, which input vector holds its source and at what position. Byte
// 15 comes from byte 17, so m[0][2][15] is 1 and m[0][1][15] is -128. The shuffle writes zero for
// an index with its top bit set, so OR-ing the shuffled vectors leaves each byte with its single
// source.
constexpr shuffle_masks_t make_shuffle_masks() {
  shuffle_masks_t t{};
  for (int j = 0; j < 3; ++j)
    for (int d = 0; d < 3; ++d)
      for (int i = 0; i < 16; ++i) {
        const int k = 16 * j + i;
        const int source = k % 3 == 0 ? k + 2 : k % 3 == 1 ? k : k - 2;
        // The values 0, 1 and 2 of d stand for the previous, the same and the next input vector.
        const int from = 16 * (j + d - 1);
        t.m[j][d][i] = static_cast<signed char>(source >= from && source < from + 16 ? source - from : -128);
      }
  return t;
}
constexpr shuffle_masks_t shuffle_masks = make_shuffle_masks();

// Compiled for SSSE3 whatever the rest of the program is built for, so it may run only after
// has_shuffle has said yes. Forty-eight bytes are both three whole vectors and sixteen whole
// pixels, so the same masks fit each block.
__attribute__((target("ssse3"))) inline void swapped_48(const __m128i in[3], __m128i out[3]) {
  auto mask = [](int j, int d) { return _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle_masks.m[j][d])); };
  // The first output has no previous vector and the last has no next one; their masks would be all
  // -128, so those terms are left out.
  out[0] = _mm_or_si128(_mm_shuffle_epi8(in[0], mask(0, 1)), _mm_shuffle_epi8(in[1], mask(0, 2)));
  out[1] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], mask(1, 0)), _mm_shuffle_epi8(in[1], mask(1, 1))),
                        _mm_shuffle_epi8(in[2], mask(1, 2)));
  out[2] = _mm_or_si128(_mm_shuffle_epi8(in[1], mask(2, 0)), _mm_shuffle_epi8(in[2], mask(2, 1)));
}

// Unaligned loads, because a row can start at any address.
inline void load_48(const unsigned char* p, __m128i v[3]) {
  for (int i = 0; i < 3; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
}
inline void store_48(unsigned char* p, const __m128i v[3]) {
  for (int i = 0; i < 3; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), v[i]);
}

// The number of leading pixels done, a multiple of 16.
__attribute__((target("ssse3"))) std::size_t swap_run_shuffled(unsigned char* p, std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    __m128i in[3], out[3];
    load_48(p + 3 * i, in);
    swapped_48(in, out);
    store_48(p + 3 * i, out);
  }
  return i;
}

__attribute__((target("ssse3"))) std::size_t exchange_swapped_shuffled(unsigned char* a, unsigned char* b,
                                                                       std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    __m128i x[3], y[3], sx[3], sy[3];
    // Both blocks are loaded before either is stored, since each one's old pixels go to the other
    // place.
    load_48(a + 3 * i, x);
    load_48(b + 3 * i, y);
    swapped_48(y, sy);
    swapped_48(x, sx);
    store_48(a + 3 * i, sy);
    store_48(b + 3 * i, sx);
  }
  return i;
}

// The processor is asked once and the answer kept. Each call to the SSSE3 routines must be behind
// this test, as a processor without them would stop on an illegal instruction.
bool has_shuffle() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

// Swaps red and blue in one run of pixels, in place.
void swap_run(unsigned char* p, std::size_t pixels) {
  // Each stage goes on from where the one before stopped: of 45 pixels, 32 go through the
  // shuffles, 8 through one block and 5 singly. Without the shuffles the block loop starts at 0.
  std::size_t i = 0;
#ifdef OX_PANELS_SHUFFLE
  if (has_shuffle()) i = swap_run_shuffled(p, pixels);
#endif
  for (; i + 8 <= pixels; i += 8) store_swapped(p + 3 * i, load_block(p + 3 * i));
  for (; i < pixels; ++i) swap_pixel(p + 3 * i);
}

// Exchanges two rows of pixels and swaps red and blue in both.
void exchange_swapped(unsigned char* a, unsigned char* b, std::size_t pixels) {
  // The two rows must not overlap. As in swap_run, i carries the progress from one stage to the
  // next.
  std::size_t i = 0;
#ifdef OX_PANELS_SHUFFLE
  if (has_shuffle()) i = exchange_swapped_shuffled(a, b, pixels);
#endif
  for (; i + 8 <= pixels; i += 8) {
    const block_t x = load_block(a + 3 * i), y = load_block(b + 3 * i);
    store_swapped(a + 3 * i, y);
    store_swapped(b + 3 * i, x);
  }
  for (; i < pixels; ++i) {
    unsigned char* p = a + 3 * i;
    unsigned char* q = b + 3 * i;
    // The pixel at p is saved first because it is overwritten before q receives it.
    const unsigned char x0 = p[0], x1 = p[1], x2 = p[2];
    p[0] = q[2], p[1] = q[1], p[2] = q[0];
    q[0] = x2, q[1] = x1, q[2] = x0;
  }
}

// Byte offset of a pixel with y = 0 in the last stored row. With height 3 and row_bytes 12, (1, 0)
// is at 3 + 24 - 0 = 27 and (1, 2) at 3 + 24 - 24 = 3.
long long pixel_position(const MobileDisplayDimensions_t& screen, long long x, long long y) {
  return 3 * x + (static_cast<long long>(screen.height) - 1) * screen.row_bytes - y * screen.row_bytes;
}

// A COLORREF keeps red in its lowest byte, so the bytes are stored as red, green, blue.
void write_colour(unsigned char* p, COLORREF colour) {
  p[0] = static_cast<unsigned char>(colour & 0xFF);
  p[1] = static_cast<unsigned char>((colour >> 8) & 0xFF);
  p[2] = static_cast<unsigned char>((colour >> 16) & 0xFF);
}

}  // namespace

// Packs blue-first pixels in place into low-byte-first words, leaving the last third of the pixel
// data as it was. Blue 8, green 4, red 16 gives (2 << 11) | (1 << 5) | 1 = 0x1021, stored as 0x21,
// 0x10.
void ConvertToRGB565(const MobileDisplayDimensions_t& screen, unsigned char* buffer, int buffer_length) {
  const long long pixels = static_cast<long long>(screen.width) * screen.height;
  verify(buffer && pixels >= 0 && buffer_length >= pixels * 3);
  // Pixel k's word lands at 2k, never past the bytes still to be read at 3k.
  for (long long k = 0; k < pixels; ++k) {
    const unsigned char* in = buffer + 3 * k;
    const unsigned word = ((in[2] >> 3) << 11) | ((in[1] >> 2) << 5) | (in[0] >> 3);
    buffer[2 * k] = static_cast<unsigned char>(word & 0xFF);
    buffer[2 * k + 1] = static_cast<unsigned char>(word >> 8);
  }
}

// The buffer must already have room for three bytes per pixel, although only two are filled on
// entry. The low bits lost in packing come back as zero, so a full 5-bit value of 31 becomes 248,
// not 255.
void ExpandRGB565(const MobileDisplayDimensions_t& screen, unsigned char* buffer, int buffer_length) {
  const long long pixels = static_cast<long long>(screen.width) * screen.height;
  verify(buffer && pixels >= 0 && buffer_length >= pixels * 3);
  // The words are copied first because the output overtakes the input: pixel 1 is written to bytes
  // 3 to 5, where the word of pixel 2 begins at byte 4.
  const std::vector<unsigned char> words(buffer, buffer + bytes(pixels * 2));
  for (long long k = 0; k < pixels; ++k) {
    const unsigned v = words[bytes(2 * k)] | (words[bytes(2 * k + 1)] << 8);
    buffer[3 * k] = static_cast<unsigned char>((v & 0x1F) << 3);
    // Green sits in bits 5 to 10; the shift by 3 brings it to bits 2 to 7, and the mask drops the
    // blue bits below. For 0x1021 that gives 4 again.
    buffer[3 * k + 1] = static_cast<unsigned char>((v >> 3) & 0xFC);
    buffer[3 * k + 2] = static_cast<unsigned char>((v >> 8) & 0xF8);
  }
}

// Rows are taken as width times 2 bytes without padding. With an odd height the middle row has no
// partner and stays.
void FlipRows16(unsigned char* buffer, const MobileDisplayDimensions_t& screen) {
  const std::size_t row = bytes(static_cast<long long>(screen.width) * 2);
  for (int i = 0; i < screen.height / 2; ++i)
    std::swap_ranges(buffer + bytes(i) * row, buffer + bytes(i + 1) * row, buffer + bytes(screen.height - 1 - i) * row);
}

// Swaps rows in pairs from the outside in, so no second image is needed: for height 5 the pairs
// are 0 and 4, then 1 and 3, and row 2 is left for the last step.
void FlipAndSwapRGB(const MobileDisplayDimensions_t& screen, unsigned char* buffer) {
  const std::size_t pixels = bytes(screen.width), row = pixels * 3;
  for (int i = 0; i < screen.height / 2; ++i)
    exchange_swapped(buffer + bytes(i) * row, buffer + bytes(screen.height - 1 - i) * row, pixels);
  // The middle row of an odd height stays in place but is swapped like every other row.
  if (screen.height > 0 && screen.height % 2 == 1) swap_run(buffer + bytes(screen.height / 2) * row, pixels);
}

// Treats the whole image as one run, which fits only rows without padding; a gap between rows
// would shift the colours after it.
void SwapRedBlue(const MobileDisplayDimensions_t& screen, unsigned char* buffer) {
  swap_run(buffer, bytes(static_cast<long long>(screen.width) * screen.height));
}

// Images that are not 16-bit are left as they are.
void ExpandFlipped16(const MobileDisplayDimensions_t& screen, unsigned char* buffer, int buffer_length) {
  if (screen.bytes_per_pixel != 2) return;
  verify(buffer && buffer_length >= static_cast<long long>(screen.width) * screen.height * 3);
  FlipRows16(buffer, screen);
  ExpandRGB565(screen, buffer, buffer_length);
}

void FillWithMarker(const MobileDisplayDimensions_t& screen, unsigned char* buffer, COLORREF colour) {
  for (long long k = 0; k < screen.pixel_count; ++k) write_colour(buffer + 3 * k, colour);
  // Written after the fill, which would otherwise cover it: the first three bytes are 0, 1, 2
  // whatever the colour.
  if (screen.pixel_count > 0) buffer[0] = 0, buffer[1] = 1, buffer[2] = 2;
}

void PutPixel(COLORREF colour, const MobileDisplayDimensions_t& screen, int x, int y, unsigned char* buffer) {
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return;
  const long long at = pixel_position(screen, x, y);
  // A pixel takes three bytes, so the last allowed offset is length - 3: with a length of 36, 33
  // passes and 34 does not.
  if (at < 0 || at >= static_cast<long long>(screen.length) - 2) return;
  write_colour(buffer + at, colour);
}

// Paints pixels whose distance from the centre is at most radius, so radius 1 gives the centre and
// its four direct neighbours. A negative radius paints nothing.
void FillDisc(int centre_x, const MobileDisplayDimensions_t& screen, int radius, unsigned char* buffer, int centre_y,
              COLORREF colour) {
  if (radius < 0) return;
  if (radius == 0) {
    if (centre_x >= 0) PutPixel(colour, screen, centre_x, centre_y, buffer);
    return;
  }
  // Widened so that neither the bounds nor the squared distances overflow for centres and radii
  // near the int limits.
  const long long cx = centre_x, cy = centre_y, r = radius;
  // Only columns and rows on the screen can be plotted.
  const long long left = std::max(cx - r, 0LL), right = std::min(cx + r, static_cast<long long>(screen.width) - 1);
  // A disc wholly off the screen gives an empty range: cy = -10 with r = 3 gives top 0 and bottom
  // -7, so the loop body never runs.
  const long long top = std::max(cy - r, 0LL), bottom = std::min(cy + r, static_cast<long long>(screen.height) - 1);
  for (long long i = left; i <= right; ++i)
    for (long long j = top; j <= bottom; ++j) {
      if ((i - cx) * (i - cx) + (j - cy) * (j - cy) > r * r) continue;
      const long long at = pixel_position(screen, i, j);
      if (at >= 0 && at < static_cast<long long>(screen.length) - 2) write_colour(buffer + at, colour);
    }
}

// Cuts a rectangle on a surface whose edges wrap round into one to four plain ones; output must
// have room for four. On a 100 by 50 surface, a 20 by 20 rectangle at (90, 40) gives 10 by 10
// parts at (90, 40), (0, 40), (90, 0) and (0, 0).
void SplitWrappedRect(const WrappedRect_t& rect, int surface_width, int surface_height, WrappedRect_t* output,
                      int& output_count) {
  int x = rect.x, y = rect.y;
  // The surface size is added or taken off once, so the start may lie at most one surface away on
  // either side.
  if (x < 0) x += surface_width;
  else if (x >= surface_width) x -= surface_width;
  if (y < 0) y += surface_height;
  else if (y >= surface_height) y -= surface_height;
  // The parts past the right and bottom edges; wide enough for any int rectangle.
  const long long ex = static_cast<long long>(x) + rect.w - surface_width;
  const long long ey = static_cast<long long>(y) + rect.h - surface_height;
  // The part up to the right and bottom edges always comes first. Wrapped parts are not split
  // again, so they stay on the surface when the rectangle is no larger than it.
  const WrappedRect_t first{x, y, static_cast<int>(ex > 0 ? rect.w - ex : rect.w),
                            static_cast<int>(ey > 0 ? rect.h - ey : rect.h)};
  int n = 0;
  output[n++] = first;
  if (ex > 0) output[n++] = {0, y, static_cast<int>(ex), first.h};
  if (ey > 0) output[n++] = {x, 0, first.w, static_cast<int>(ey)};
  if (ex > 0 && ey > 0) output[n++] = {0, 0, static_cast<int>(ex), static_cast<int>(ey)};
  output_count = n;
}
