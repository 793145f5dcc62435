// Raw-pixel routines for panel screens: grabbing a window or device context into an image,
// converting between 24-bit and RGB565, turning images upside down, exchanging red and blue, and
// plotting pixels and discs. Failures throw ox::exception_t "verify failed".
//
// A 24-bit pixel is three bytes (blue, green, red in a Windows DIB); an RGB565 pixel is a
// little-endian word, bits 15-11 red, 10-5 green, 4-0 blue. Rows carry no padding: every panel
// screen's width is a multiple of 4.
#pragma once

#include "panels/mobile_display_dimensions.h"
#include "plat/types.h"

// Grabs the window's client drawing (WM_PRINT with PRF_CLIENT) as CaptureFromDC does.
bool CaptureWindow(HWND window, const MobileDisplayDimensions_t& screen, unsigned char* destination,
                   int destination_length);
// Copies width x height from (0, 0) of the device context into a bottom-up 24-bit DIB section kept
// per screen size, converts it (2 bytes a pixel: RGB565 of the bottom-up rows; 3 bytes a pixel:
// FlipAndSwapRGB, giving top-down red-green-blue rows) and copies the screen's length into the
// destination. False when the copy from the context fails.
bool CaptureFromDC(HDC dc, const MobileDisplayDimensions_t& screen, unsigned char* destination, int destination_length);

// width x height 24-bit pixels to RGB565, in place; the buffer holds at least width x height x 3.
void ConvertToRGB565(const MobileDisplayDimensions_t& screen, unsigned char* buffer, int buffer_length);
// width x height RGB565 pixels to 24-bit pixels (low bits 0), in place; the buffer holds at least
// width x height x 3.
void ExpandRGB565(const MobileDisplayDimensions_t& screen, unsigned char* buffer, int buffer_length);
// Exchanges row i with row height - 1 - i; rows of width x 2 bytes.
void FlipRows16(unsigned char* buffer, const MobileDisplayDimensions_t& screen);
// Turns a 24-bit image upside down and exchanges the first and third byte of every pixel.
void FlipAndSwapRGB(const MobileDisplayDimensions_t& screen, unsigned char* buffer);
// Exchanges the first and third byte of each of the width x height 24-bit pixels.
void SwapRedBlue(const MobileDisplayDimensions_t& screen, unsigned char* buffer);
// For a screen of 2 bytes a pixel: FlipRows16, then ExpandRGB565; otherwise nothing. The length
// is checked before anything is changed.
void ExpandFlipped16(const MobileDisplayDimensions_t& screen, unsigned char* buffer, int buffer_length);
// Writes the colour's low, middle and high byte into each of the pixel-count 24-bit pixels, then
// 0, 1, 2 into the first one.
void FillWithMarker(const MobileDisplayDimensions_t& screen, unsigned char* buffer, COLORREF colour);
// Plots one 24-bit pixel into a bottom-up buffer, y counting from the image's top; points outside
// the screen are left out.
void PutPixel(COLORREF colour, const MobileDisplayDimensions_t& screen, int x, int y, unsigned char* buffer);
// A filled disc of PutPixel points; a negative radius draws nothing.
void FillDisc(int centre_x, const MobileDisplayDimensions_t& screen, int radius, unsigned char* buffer, int centre_y,
              COLORREF colour);

struct WrappedRect_t {
  int x, y, w, h;
  bool operator==(const WrappedRect_t&) const = default;
};
// Splits a rectangle on a surface that wraps at its edges into one to four rectangles inside it.
void SplitWrappedRect(const WrappedRect_t& rect, int surface_width, int surface_height, WrappedRect_t* output,
                      int& output_count);
