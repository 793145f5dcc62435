/*
 * Exercises the memory stream that CreateStreamOnHGlobal lays over a global block: reading,
 * seeking, growing, cloning and refusals. Small helpers check the HRESULT of Seek, Read and Stat
 * and return the position, bytes or size as plain values. The stream carries its position from
 * call to call, so the lines of a test depend on their order. The flag given at creation settles
 * who frees the block: with TRUE the stream does, with FALSE the test calls GlobalFree after the
 * release.
 */
#include "plat/base.h"
#include "plat/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

// No terminating zero is copied, so the block holds just the text: "0123456789" makes a stream of
// 10 bytes.
HGLOBAL block_of(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// A refused seek is expected to return 0 here, which says nothing of the real position; a move of
// 0 from STREAM_SEEK_CUR tells that.
ULONGLONG seek(IStream* s, LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
  LARGE_INTEGER m;
  m.QuadPart = move;
  ULARGE_INTEGER at{};
  EXPECT_EQ(s->Seek(m, origin, &at), expected);
  return at.QuadPart;
}

// SUCCEEDED lets S_FALSE through, since a read at the end may come back short; the count then cuts
// off the zero padding.
std::string read_all(IStream* s, ULONG most = 1024) {
  std::string out(most, '\0');
  ULONG n = 0;
  EXPECT_TRUE(SUCCEEDED(s->Read(out.data(), most, &n)));
  out.resize(n);
  return out;
}

ULONGLONG size_of(IStream* s) {
  STATSTG st{};
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  return st.cbSize.QuadPart;
}

TEST(com_stream, reads_a_callers_block_seeks_and_reports_short_reads) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block_of("0123456789"), TRUE, &s), S_OK);
  // Takes over the reference from creation without adding one, so leaving the test releases the
  // stream once.
  IStreamPtr stream(s, false);
  EXPECT_EQ(size_of(s), 10u);

  char four[4];
  ULONG n = 0;
  EXPECT_EQ(s->Read(four, 4, &n), S_OK);
  EXPECT_EQ(std::string(four, n), "0123");
  EXPECT_EQ(seek(s, 2, STREAM_SEEK_CUR), 6u);
  EXPECT_EQ(s->Read(four, 4, &n), S_OK);
  EXPECT_EQ(std::string(four, n), "6789");
  EXPECT_EQ(s->Read(four, 4, &n), S_FALSE);  // at the end: nothing, not an error
  EXPECT_EQ(n, 0u);

  EXPECT_EQ(seek(s, -3, STREAM_SEEK_END), 7u);
  EXPECT_EQ(read_all(s), "789");
  // Before the start: refused, position unchanged.
  EXPECT_EQ(seek(s, -11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION), 0u);
  EXPECT_EQ(seek(s, 0, STREAM_SEEK_CUR), 10u);
  EXPECT_EQ(seek(s, 0, 7, STG_E_INVALIDFUNCTION), 0u);
  // Past the end: allowed, reads nothing.
  EXPECT_EQ(seek(s, 5, STREAM_SEEK_END), 15u);
  EXPECT_EQ(read_all(s), "");
}

TEST(com_stream, writes_grow_a_stream_it_made_and_the_block_is_found_again) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &s), S_OK);
  std::string text = "abc";
  for (int i = 0; i < 12; ++i) text += text;  // 12 KiB, several growths
  ULONG written = 0;
  ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
  EXPECT_EQ(written, text.size());
  // A write past the end fills the gap with zeros.
  seek(s, 2, STREAM_SEEK_END);
  ASSERT_EQ(s->Write("Z", 1, nullptr), S_OK);
  // Two bytes of gap and the Z: 12288 + 3 = 12291.
  EXPECT_EQ(size_of(s), text.size() + 3);

  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s, &block), S_OK);
  ASSERT_GE(GlobalSize(block), text.size() + 3);
  const char* bytes = static_cast<const char*>(GlobalLock(block));
  EXPECT_EQ(std::string(bytes, text.size()), text);
  EXPECT_EQ(std::string(bytes + text.size(), 3), std::string("\0\0Z", 3));
  s->Release();
  EXPECT_EQ(GlobalFree(block), nullptr);  // not deleted on release: still the caller's, and valid
}

TEST(com_stream, a_callers_kept_block_is_never_replaced) {
  HGLOBAL block = block_of("1234");
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &s), S_OK);
  ASSERT_EQ(s->Write("ab", 2, nullptr), S_OK);
  ULONG written = 7;
  // The position is 2 and the block has 4 bytes, so 3 more would need 5. The write is refused
  // whole, and written drops from 7 to 0.
  EXPECT_EQ(s->Write("cde", 3, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  HGLOBAL found = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s, &found), S_OK);
  EXPECT_EQ(found, block);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(block)), 4), "ab34");
  // Shrinking is fine; growing back within the block zero-fills.
  ULARGE_INTEGER size;
  size.QuadPart = 1;
  ASSERT_EQ(s->SetSize(size), S_OK);
  size.QuadPart = 3;
  ASSERT_EQ(s->SetSize(size), S_OK);
  // The cut bytes must not come back: "ab34" shrunk to 1 and grown to 3 reads a, 0, 0.
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(block)), 3), std::string("a\0\0", 3));
  s->Release();
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(com_stream, clones_share_bytes_keep_positions_and_keep_the_block_alive) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block_of("hello world"), TRUE, &s), S_OK);
  seek(s, 6, STREAM_SEEK_SET);
  IStream* clone = nullptr;
  // The clone starts at the original's position, 6, and moves on its own from there.
  ASSERT_EQ(s->Clone(&clone), S_OK);
  s->Release();  // the clone keeps the bytes
  EXPECT_EQ(read_all(clone, 5), "world");
  seek(clone, 0, STREAM_SEEK_SET);
  IStream* second = nullptr;
  ASSERT_EQ(clone->Clone(&second), S_OK);
  ASSERT_EQ(second->Write("J", 1, nullptr), S_OK);
  // Writing through the second clone moved that clone's position alone, so this one still reads
  // from 0 and sees the J.
  EXPECT_EQ(read_all(clone), "Jello world");
  clone->Release();
  second->Release();
}

TEST(com_stream, interfaces_and_bad_arguments) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  IStreamPtr stream(s, false);

  void* as = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_ISequentialStream, &as), S_OK);
  EXPECT_EQ(as, static_cast<void*>(s));
  // Gives back the reference that the successful query added.
  s->Release();
  EXPECT_EQ(s->QueryInterface(IID_IDispatch, &as), E_NOINTERFACE);
  EXPECT_EQ(as, nullptr);

  EXPECT_EQ(s->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
  ULARGE_INTEGER huge;
  huge.QuadPart = ~0ull;
  EXPECT_EQ(s->SetSize(huge), STG_E_MEDIUMFULL);
  seek(s, std::numeric_limits<LONGLONG>::max(), STREAM_SEEK_SET, STG_E_INVALIDFUNCTION);
  HGLOBAL block = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
}

}  // namespace
