// Screen records of the panels: size, pixel format and the derived byte counts.
#pragma once

#include <string>

struct MobileDisplayDimensions_t {
  MobileDisplayDimensions_t(int id, std::string name, int width, int height, int bytes_per_pixel)
      : id(id), name(std::move(name)), buffer_size(width * height * bytes_per_pixel), width(width), height(height),
        bytes_per_pixel(bytes_per_pixel), row_bytes(width * bytes_per_pixel), pixel_count(width * height),
        length(width * height * bytes_per_pixel) {}

  int id;
  std::string name;  // the device type text
  int buffer_size;   // N, the image bytes of the screen's transfer buffer
  int width;
  int height;
  int bytes_per_pixel;
  int row_bytes;
  int pixel_count;
  int length;
};

// The four mobile-display screens, 24-bit; N is each one's image size.
struct MobileDisplayDimensions_IPad_1024x768_Landscape_t : MobileDisplayDimensions_t {
  static constexpr int N = 2359296;
  MobileDisplayDimensions_IPad_1024x768_Landscape_t() : MobileDisplayDimensions_t(0, "iPad - Landscape", 1024, 768, 3) {}
};
struct MobileDisplayDimensions_IPad_768x1024_Portrait_t : MobileDisplayDimensions_t {
  static constexpr int N = 2359296;
  MobileDisplayDimensions_IPad_768x1024_Portrait_t() : MobileDisplayDimensions_t(1, "iPad - Portrait", 768, 1024, 3) {}
};
struct MobileDisplayDimensions_IPhone_480x320_Landscape_t : MobileDisplayDimensions_t {
  static constexpr int N = 460800;
  MobileDisplayDimensions_IPhone_480x320_Landscape_t() : MobileDisplayDimensions_t(2, "iPhone - Landscape", 480, 320, 3) {}
};
struct MobileDisplayDimensions_IPhone_320x480_Portrait_t : MobileDisplayDimensions_t {
  static constexpr int N = 460800;
  MobileDisplayDimensions_IPhone_320x480_Portrait_t() : MobileDisplayDimensions_t(3, "iPhone - Portrait", 320, 480, 3) {}
};
