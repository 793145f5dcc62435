// Pictures on the clipboard come from any process of the user: every byte string must become a
// picture within the limits or a clean refusal, and a picture read back must play.
//
// CLIPBOARD_EMF_FUZZ_SEEDS=<folder> makes the initialiser record pictures of several kinds through
// the layer's metafile recording and write their stored forms into that folder (how the seeds in
// the corpus were made).
#include "clipboard_emf.h"

#include "plat/gdi.h"
#include "plat/window.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A memory bitmap of the screen's format, drawn by `paint`, as a source to copy from.
struct source_t {
  source_t(int width, int height, const std::function<void(HDC)>& paint) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    paint(dc);
  }
  ~source_t() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

void fill(HDC dc, RECT r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Each picture: its name, its frame (hundredths of a millimetre; none: bounded by the drawing)
// and what is drawn.
struct kind_t {
  const char* name;
  const RECT* frame;
  std::function<void(HDC)> draw;
};

void write_seeds(const std::string& folder) {
  static const RECT page{0, 0, 5292, 2646};  // 200 x 100 pixels
  static const RECT small{0, 0, 265, 265};   // 10 x 10
  static const RECT left_of_origin{-3969, -1323, 0, 1323};  // (-150, -50) to (0, 50)
  const std::vector<kind_t> kinds = {
      {"fills", &page,
       [](HDC dc) {
         fill(dc, {10, 10, 60, 40}, RGB(255, 0, 0));
         HBRUSH brush = CreateSolidBrush(RGB(0, 128, 0));
         HGDIOBJ old = SelectObject(dc, brush);
         Ellipse(dc, 70, 20, 130, 80);
         RoundRect(dc, 140, 10, 190, 90, 12, 12);
         SelectObject(dc, old);
         DeleteObject(brush);
       }},
      {"lines", &page,
       [](HDC dc) {
         HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
         HGDIOBJ old = SelectObject(dc, pen);
         MoveToEx(dc, 5, 95, nullptr);
         LineTo(dc, 195, 5);
         const POINT zigzag[] = {{10, 10}, {40, 60}, {70, 10}, {100, 60}, {130, 10}};
         Polyline(dc, zigzag, 5);
         const POINT curve[] = {{10, 80}, {60, 20}, {140, 140}, {190, 80}};
         PolyBezier(dc, curve, 4);
         SelectObject(dc, old);
         DeleteObject(pen);
       }},
      {"polygon_path", &page,
       [](HDC dc) {
         const POINT star[] = {{100, 5}, {120, 90}, {40, 35}, {160, 35}, {80, 90}};
         HBRUSH brush = CreateSolidBrush(RGB(200, 160, 0));
         HGDIOBJ old = SelectObject(dc, brush);
         Polygon(dc, star, 5);
         BeginPath(dc);
         MoveToEx(dc, 10, 10, nullptr);
         LineTo(dc, 60, 10);
         LineTo(dc, 35, 60);
         EndPath(dc);
         StrokeAndFillPath(dc);
         SelectObject(dc, old);
         DeleteObject(brush);
       }},
      {"text", &page,
       [](HDC dc) {
         SetBkMode(dc, OPAQUE);
         SetBkColor(dc, RGB(255, 255, 0));
         SetTextColor(dc, RGB(64, 0, 64));
         TextOutA(dc, 10, 10, "Gain -6 dB", 10);
         SetBkMode(dc, TRANSPARENT);
         TextOutA(dc, 10, 50, "Page 1", 6);
       }},
      {"bitmaps", &page,
       [](HDC dc) {
         source_t tile(16, 16, [](HDC s) {
           fill(s, {0, 0, 16, 16}, RGB(0, 0, 255));
           for (int i = 0; i < 16; ++i) SetPixel(s, i, i, RGB(255, 255, 255));
         });
         BitBlt(dc, 10, 10, 16, 16, tile.dc, 0, 0, SRCCOPY);
         StretchBlt(dc, 40, 10, 80, 60, tile.dc, 0, 0, 16, 16, SRCCOPY);
         PatBlt(dc, 130, 10, 40, 40, BLACKNESS);
         const RECT inverted{150, 30, 190, 90};
         InvertRect(dc, &inverted);
       }},
      {"gradient_unframed", nullptr,
       [](HDC dc) {  // bounded by the drawing alone, away from the origin
         for (int x = 0; x < 64; ++x) {
           HPEN pen = CreatePen(PS_SOLID, 1, RGB(x * 4, 255 - x * 4, 128));
           HGDIOBJ old = SelectObject(dc, pen);
           MoveToEx(dc, 300 + x, 200, nullptr);
           LineTo(dc, 300 + x, 248);
           SelectObject(dc, old);
           DeleteObject(pen);
         }
       }},
      {"negative_origin", &left_of_origin, [](HDC dc) { fill(dc, {-120, -40, -20, 30}, RGB(0, 160, 160)); }},
      {"thin", nullptr, [](HDC dc) { fill(dc, {0, 0, 400, 1}, RGB(0, 0, 0)); }},
      {"tiny_framed", &small, [](HDC dc) { SetPixel(dc, 5, 5, RGB(255, 0, 255)); }},
      {"mapped", &page,
       [](HDC dc) {  // the logical origin moved
         SetWindowOrgEx(dc, -20, -10, nullptr);
         fill(dc, {0, 0, 100, 60}, RGB(128, 0, 0));
       }},
  };
  for (const kind_t& kind : kinds) {
    HDC rec = CreateEnhMetaFileA(nullptr, nullptr, kind.frame, nullptr);
    if (!rec) std::abort();
    kind.draw(rec);
    HENHMETAFILE picture = CloseEnhMetaFile(rec);
    std::string bytes;
    if (!plat::gdi::metafile_to_bytes(picture, bytes)) std::abort();
    DeleteEnhMetaFile(picture);
    std::ofstream(folder + "/" + kind.name, std::ios::binary) << bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("CLIPBOARD_EMF_FUZZ_SEEDS")) write_seeds(folder);
  return 0;
}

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
