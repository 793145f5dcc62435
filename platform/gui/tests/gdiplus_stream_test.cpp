// GDI+ images read from and written to COM streams over memory blocks.
#include "plat/base.h"
#include "plat/gdiplus.h"
#include "plat/stream.h"

#include <gtest/gtest.h>

#include "gdi_test_support.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Gdiplus;
using gdi_test::encoder_of;
using gdi_test::pixel;

namespace {

// A 3 x 2 bitmap with distinct pixels, one of them half transparent.
std::unique_ptr<Bitmap> sample() {
  auto b = std::make_unique<Bitmap>(3, 2, PixelFormat32bppARGB);
  // Colour i goes to (i % 3, i / 3), so the half transparent one, index 3, is at (0, 1) and the
  // last, index 5, is at (2, 1).
  const ARGB colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF000000, 0xFF123456};
  for (int i = 0; i < 6; ++i) b->SetPixel(i % 3, i / 3, Color(colours[i]));
  return b;
}

// The bytes written to a fresh stream by Save, rewound for reading.
IStreamPtr saved(Image& image, const char* mime, std::vector<BYTE>* copy = nullptr) {
  IStream* s = nullptr;
  // A null handle asks for a new block, and TRUE makes the stream its owner, so releasing the
  // stream frees it.
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  // With false the smart pointer takes over the reference that the creation returned instead of
  // adding one, so the last release really frees the stream.
  IStreamPtr stream(s, false);
  const CLSID id = encoder_of(mime);
  EXPECT_EQ(image.Save(s, &id), Ok);
  STATSTG st{};
  // The memory block may be larger than what was written, so the copy takes its length from the
  // stream's own size.
  s->Stat(&st, STATFLAG_NONAME);
  if (copy) {
    HGLOBAL block = nullptr;
    // The handle still belongs to the stream and is not freed here. The copied bytes outlive both.
    GetHGlobalFromStream(s, &block);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    copy->assign(bytes, bytes + st.cbSize.QuadPart);
  }
  LARGE_INTEGER zero{};
  // Save leaves the position behind the last byte written, and a reader starts from wherever the
  // position is.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

TEST(gdiplus_stream, png_and_bmp_round_trips_through_a_stream_keep_the_pixels) {
  auto original = sample();
  for (const char* mime : {"image/png", "image/bmp"}) {
    SCOPED_TRACE(mime);
    IStreamPtr stream = saved(*original, mime);
    std::unique_ptr<Bitmap> back(Bitmap::FromStream(stream));
    ASSERT_EQ(back->GetLastStatus(), Ok);
    ASSERT_EQ(back->GetWidth(), 3u);
    ASSERT_EQ(back->GetHeight(), 2u);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(pixel(*back, i % 3, i / 3), pixel(*original, i % 3, i / 3)) << "pixel " << i;
  }
}

// The toolkit's way: a file's bytes in a block that the stream frees on release.
TEST(gdiplus_stream, a_block_handed_to_the_stream_loads_from_where_the_stream_stands) {
  std::vector<BYTE> png;
  saved(*sample(), "image/png", &png);
  // The image starts four bytes into the block, and those four are left unset. A loader that went
  // back to the start of the stream would not find the PNG signature there.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, png.size() + 4);
  std::memcpy(static_cast<BYTE*>(GlobalLock(block)) + 4, png.data(), png.size());
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &s), S_OK);
  LARGE_INTEGER four;
  four.QuadPart = 4;
  s->Seek(four, STREAM_SEEK_SET, nullptr);
  Bitmap bitmap(s);
  s->Release();  // frees the block; the bitmap keeps its own pixels
  ASSERT_EQ(bitmap.GetLastStatus(), Ok);
  EXPECT_EQ(pixel(bitmap, 2, 1), 0xFF123456u);
}

TEST(gdiplus_stream, truncated_or_foreign_streams_fail_cleanly) {
  std::vector<BYTE> png, bmp;
  saved(*sample(), "image/png", &png);
  saved(*sample(), "image/bmp", &bmp);
  struct case_t {
    const char* name;
    std::vector<BYTE> bytes;
  };
  // Eight bytes are just the PNG signature. Cutting 20 from the end removes the closing chunk of
  // 12 bytes and the last 8 of the chunk before it.
  const case_t cases[] = {
      {"empty", {}},
      {"png header only", {png.begin(), png.begin() + 8}},
      {"png cut in its data", {png.begin(), png.end() - 20}},
      {"bmp cut in its pixels", {bmp.begin(), bmp.end() - 5}},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
    // An empty vector may have a null data pointer, which memcpy does not accept even for a length
    // of zero.
    if (!c.bytes.empty()) std::memcpy(GlobalLock(block), c.bytes.data(), c.bytes.size());
    IStream* s = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &s), S_OK);
    // FromStream hands back an object for bad input too, so the failure is read from its status,
    // and the test owns the object either way.
    std::unique_ptr<Bitmap> b(Bitmap::FromStream(s));
    s->Release();
    EXPECT_NE(b->GetLastStatus(), Ok);
    EXPECT_EQ(b->GetWidth(), 0u);
  }
  Bitmap none(static_cast<IStream*>(nullptr));
  EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
}

TEST(gdiplus_stream, a_save_the_stream_refuses_is_reported) {
  auto image = sample();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);  // the caller keeps it: the stream cannot grow
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &s), S_OK);
  const CLSID png = encoder_of("image/png");
  // The PNG signature and header chunk alone take 8 + 25 = 33 bytes, so the write must run out of
  // the 16 byte block.
  EXPECT_EQ(image->Save(s, &png), Win32Error);
  const CLSID unknown{};
  EXPECT_EQ(image->Save(s, &unknown), InvalidParameter);
  EXPECT_EQ(image->Save(static_cast<IStream*>(nullptr), &png), InvalidParameter);
  s->Release();
  // The stream was created with FALSE, so its release leaves the block to be freed here.
  GlobalFree(block);
}

}  // namespace
