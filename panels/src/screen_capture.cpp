// Grabbing a window or device context into a panel image.
#include "panels/screen_image.h"

#include "ox/exception.h"
#include "plat/gdi.h"
#include "plat/window.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

// A memory context with a bottom-up 24-bit DIB section, made on first use for a screen size and
// kept for the life of the process.
struct capture_surface_t {
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  // Points into memory owned by dib, so it is never freed on its own.
  unsigned char* bits = nullptr;
};

// Guards the map and also the pixels of each surface, which are converted in place. It is held
// from the lookup until the result has been copied out.
std::mutex capture_lock;

// Call with capture_lock held. A failure returns null and stores nothing, so the next call for
// that size tries again. Map entries do not move, so returned pointers stay valid as other sizes
// are added.
capture_surface_t* surface_for(HDC compatible, int width, int height) {
  static auto* surfaces = new std::map<std::pair<int, int>, capture_surface_t>;
  auto it = surfaces->find({width, height});
  if (it != surfaces->end()) return &it->second;
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: rows stored bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  capture_surface_t s;
  s.dc = CreateCompatibleDC(compatible);
  void* bits = nullptr;
  s.dib = s.dc ? CreateDIBSection(s.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (!s.dib) {
    if (s.dc) DeleteDC(s.dc);
    return nullptr;
  }
  s.bits = static_cast<unsigned char*>(bits);
  return &surfaces->emplace(std::make_pair(width, height), s).first->second;
}

void verify(bool condition) {
  if (!condition) throw ox::exception_t(std::string("verify failed"));
}

}  // namespace

// Copies the source into the cached surface, converts it there and hands out screen.length bytes.
// False means that BitBlt failed, with the destination untouched; a broken precondition throws
// instead.
bool CaptureFromDC(HDC dc, const MobileDisplayDimensions_t& screen, unsigned char* destination, int destination_length) {
  // Rows of the DIB section carry no padding only for widths that are multiples of 4.
  verify(screen.width > 0 && screen.height > 0 && screen.width % 4 == 0 &&
         (screen.bytes_per_pixel == 2 || screen.bytes_per_pixel == 3));
  std::lock_guard<std::mutex> guard(capture_lock);
  capture_surface_t* s = surface_for(dc, screen.width, screen.height);
  verify(s != nullptr);
  SelectObject(s->dc, s->dib);
  if (!BitBlt(s->dc, 0, 0, screen.width, screen.height, dc, 0, 0, SRCCOPY)) return false;
  const int dib_bytes = screen.width * screen.height * 3;
  // The two formats leave in different row orders: 16-bit rows stay bottom-up, while 24-bit rows
  // become top-down with red first.
  if (screen.bytes_per_pixel == 2) ConvertToRGB565(screen, s->bits, dib_bytes);
  else FlipAndSwapRGB(screen, s->bits);
  verify(destination && destination_length >= screen.length);
  std::memcpy(destination, s->bits, static_cast<std::size_t>(screen.length));
  return true;
}

// Has the window paint its client area into a memory bitmap, then captures from that.
bool CaptureWindow(HWND window, const MobileDisplayDimensions_t& screen, unsigned char* destination,
                   int destination_length) {
  HDC window_dc = GetDCEx(window, nullptr, DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS | DCX_VALIDATE);
  HDC memory = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, screen.width, screen.height);
  // The window's context was needed only as the model for the memory context and bitmap.
  if (window_dc) ReleaseDC(window, window_dc);
  struct cleanup_t {
    HDC memory;
    HBITMAP bitmap;
    HGDIOBJ previous = nullptr;
    ~cleanup_t() {
      // A bitmap cannot be deleted while selected into a context, so the previous one goes back
      // first.
      if (memory && previous) SelectObject(memory, previous);
      if (bitmap) DeleteObject(bitmap);
      if (memory) DeleteDC(memory);
    }
  } cleanup{memory, bitmap};
  // Tested once cleanup exists, so a handle that was created is still freed when this throws.
  verify(memory && bitmap);
  cleanup.previous = SelectObject(memory, bitmap);
  // SendMessageA returns after the window has handled the message, so the bitmap is painted before
  // it is read.
  SendMessageA(window, WM_PRINT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  return CaptureFromDC(memory, screen, destination, destination_length);
}
