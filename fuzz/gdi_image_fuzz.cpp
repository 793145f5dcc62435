// Image files come from outside (image folders, icon and cursor files): every decoder must turn
// any bytes into an image or a clean failure. The first byte picks the decoder.
#include "plat/gdi.h"
#include "plat/gdiplus.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t* bytes = data + 1;
  const std::size_t n = size - 1;
  switch (data[0] % 4) {
    case 0:
      if (HANDLE h = plat::gdi::load_image(bytes, n, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)) DeleteObject(h);
      break;
    case 1:
      if (HANDLE h = plat::gdi::load_image(bytes, n, IMAGE_ICON, 32, 32, 0)) DestroyIcon(static_cast<HICON>(h));
      break;
    case 2:
      if (HANDLE h = plat::gdi::load_image(bytes, n, IMAGE_CURSOR, 0, 0, 0)) DestroyIcon(static_cast<HICON>(h));
      break;
    default: {
      std::unique_ptr<Gdiplus::Bitmap> b(Gdiplus::Bitmap::FromMemory(bytes, n));
      if (b->GetLastStatus() == Gdiplus::Ok) {
        Gdiplus::BitmapData d;
        if (b->LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &d) == Gdiplus::Ok) b->UnlockBits(&d);
      }
      break;
    }
  }
  return 0;
}
