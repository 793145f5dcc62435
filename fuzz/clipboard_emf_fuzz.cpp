// Pictures on the clipboard come from any process of the user: every byte string must become a
// picture within the limits or a clean refusal, and a picture read back must play.
#include "clipboard_emf.h"

#include "plat/gdi.h"
#include "plat/window.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HENHMETAFILE picture = plat::gdi::metafile_from_bytes(bytes);
  if (!picture) return 0;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 48);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT into{0, 0, 64, 48};
  PlayEnhMetaFile(dc, picture, &into);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DeleteEnhMetaFile(picture);
  return 0;
}
