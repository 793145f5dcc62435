// Test fixtures for drawing: memory DCs over 24-bit DIB sections whose bits the tests read, and a
// scratch folder for files.
#pragma once

#include "plat/gdi.h"
#include "plat/gdiplus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace gdi_test {

// A memory DC with a width x height, 24-bit, bottom-up DIB section selected.
class canvas_t {
public:
  canvas_t(int width, int height, COLORREF fill = RGB(255, 255, 255)) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~canvas_t() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  canvas_t(const canvas_t&) = delete;
  canvas_t& operator=(const canvas_t&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  // The pixel at (x, y) as the DIB section's bits hold it.
  COLORREF at(int x, int y) const {
    const int stride = ((width_ * 24 + 31) / 32) * 4;
    const BYTE* p = bits_ + (height_ - 1 - y) * stride + x * 3;
    return RGB(p[2], p[1], p[0]);
  }
  std::vector<BYTE> snapshot() const {
    const int stride = ((width_ * 24 + 31) / 32) * 4;
    return {bits_, bits_ + stride * height_};
  }
  int count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += at(x, y) == c;
    return n;
  }

private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  BYTE* bits_ = nullptr;
};

// A fresh folder under the temporary folder, removed afterwards.
class scratch_t {
public:
  scratch_t() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gdi_test_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~scratch_t() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

private:
  std::string path_;
};

// The CLSID of the GDI+ encoder for a MIME type; a test failure when there is none.
inline CLSID encoder_of(const char* mime) {
  using namespace Gdiplus;
  UINT count = 0, size = 0;
  GetImageEncodersSize(&count, &size);
  std::vector<ImageCodecInfo> codecs(count);
  EXPECT_EQ(GetImageEncoders(count, size, codecs.data()), Ok);
  for (const auto& c : codecs)
    if (plat::gdiplus::narrow(c.MimeType) == mime) return c.Clsid;
  ADD_FAILURE() << "no encoder for " << mime;
  return {};
}

inline Gdiplus::ARGB pixel(Gdiplus::Bitmap& b, int x, int y) {
  Gdiplus::Color c;
  EXPECT_EQ(b.GetPixel(x, y, &c), Gdiplus::Ok);
  return c.GetValue();
}

}  // namespace gdi_test
