// The COM stream interface and streams over global memory blocks. A stream made on a block reads
// and writes the block's bytes; clones share the bytes and keep their own position.
#pragma once

#include "plat/com.h"
#include "plat/types.h"

inline constexpr HRESULT STG_E_INVALIDFUNCTION = hresult_of(0x80030001u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = hresult_of(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = hresult_of(0x80030009u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = hresult_of(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = hresult_of(0x80030070u);

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };

struct STATSTG {
  OLECHAR* pwcsName;  // never set: streams on memory have no name
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  static constexpr IID iid() {
    return {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3A}};
  }
  // Reads at most `size` bytes; S_FALSE when fewer were there.
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;

protected:
  ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
  static constexpr IID iid() { return {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
  // A position before the start fails with STG_E_INVALIDFUNCTION and leaves the position alone;
  // one past the end is allowed (reads there give nothing, writes fill the gap with zeros).
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;

protected:
  ~IStream() = default;
};

inline constexpr IID IID_ISequentialStream = ISequentialStream::iid();
inline constexpr IID IID_IStream = IStream::iid();
using IStreamPtr = _com_ptr_T<IStream>;

// A stream over `block` (a GlobalAlloc block, its whole size readable), or over a new empty block
// when it is null. With delete_on_release the stream owns the block and frees it with the last
// stream that shares it. Writes past the end grow the stream into a larger block when the stream
// owns its block or made it; a caller's block that the caller keeps is never replaced, so writes
// past its size fail with STG_E_MEDIUMFULL.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** out);
// The block behind a stream made by CreateStreamOnHGlobal. After growth it is a different block
// from the one the stream was made on; its GlobalSize may exceed the stream's size.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out);
