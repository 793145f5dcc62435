// The animation control: plays an AVI clip's frames on a window timer at the clip's rate (with or
// without ACS_TIMER; there is no playing thread). ACM_PLAY plays a range of frames a number of
// times; a range of one frame seeks to it. A clip that cannot be read leaves the control closed.
#include "commctrl_internal.h"
#include "plat/avi.h"

#include <algorithm>
#include <memory>

namespace plat::commctrl {

namespace {

constexpr UINT_PTR play_timer = 1;

struct animate_t {
  std::unique_ptr<avi::clip_t> clip;
  std::unique_ptr<avi::decoder_t> decoder;
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  std::size_t shown = 0;
  std::size_t from = 0, to = 0;
  int repeat = 0;  // passes still to play; -1 plays on until stopped
  bool playing = false;
  std::uint32_t key = 0;  // the first frame's top-left pixel: the colour ACS_TRANSPARENT replaces

  ~animate_t() { close(); }
  void close() {
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
    bits = nullptr;
    decoder.reset();
    clip.reset();
    playing = false;
  }
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

void stop(HWND hwnd, animate_t& a) {
  if (a.playing) KillTimer(hwnd, play_timer);
  a.playing = false;
}

void show(HWND hwnd, animate_t& a, std::size_t frame) {
  a.shown = frame;
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT play(HWND hwnd, animate_t& a, int repeat, WORD from, WORD to) {
  if (!a.clip) return FALSE;
  const std::size_t last = a.clip->frames.size() - 1;
  const std::size_t first = from, end = to == 0xFFFF ? last : to;
  if (first > end || end > last) return FALSE;
  stop(hwnd, a);
  show(hwnd, a, first);
  if (repeat == 0 || first == end) return TRUE;  // one frame: a seek
  a.from = first;
  a.to = end;
  a.repeat = repeat;
  a.playing = true;
  const UINT interval = static_cast<UINT>((std::uint64_t(a.clip->frame_us) + 500) / 1000);
  SetTimer(hwnd, play_timer, std::max(interval, USER_TIMER_MINIMUM), nullptr);
  return TRUE;
}

void tick(HWND hwnd, animate_t& a) {
  if (!a.playing) return;
  show(hwnd, a, a.shown >= a.to ? a.from : a.shown + 1);
  if (a.shown == a.to && a.repeat > 0 && --a.repeat == 0) stop(hwnd, a);
}

LRESULT open(HWND hwnd, animate_t& a, LPARAM lparam) {
  stop(hwnd, a);
  a.close();
  InvalidateRect(hwnd, nullptr, FALSE);
  if (!lparam) return TRUE;  // closes the clip
  if (static_cast<ULONG_PTR>(lparam) < 0x10000) return FALSE;  // a resource: the layer has none
  auto clip = std::make_unique<avi::clip_t>();
  std::string error;
  if (!avi::read_clip_file(reinterpret_cast<LPCSTR>(lparam), *clip, error)) return FALSE;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = clip->width;
  info.bmiHeader.biHeight = -clip->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  a.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!a.bitmap) return FALSE;
  a.bits = static_cast<std::uint32_t*>(bits);
  a.clip = std::move(clip);
  a.decoder = std::make_unique<avi::decoder_t>(*a.clip);
  a.key = a.decoder->frame(0).front();
  a.shown = 0;
  const DWORD style = style_of(hwnd);
  if (!(style & ACS_CENTER))
    SetWindowPos(hwnd, nullptr, 0, 0, a.clip->width, a.clip->height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (style & ACS_AUTOPLAY) play(hwnd, a, -1, 0, 0xFFFF);
  return TRUE;
}

void paint(HWND hwnd, animate_t& a) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  // The parent picks the background: its brush, and with ACS_TRANSPARENT the colour (SetBkColor)
  // that takes the place of the clip's own background.
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  HBRUSH brush = nullptr;
  if (HWND parent = GetParent(hwnd))
    brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(hwnd)));
  const COLORREF back = GetBkColor(dc);
  FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
  if (a.clip) {
    const std::vector<std::uint32_t>& pixels = a.decoder->frame(a.shown);
    const bool transparent = style_of(hwnd) & ACS_TRANSPARENT;
    const std::uint32_t replacement = std::uint32_t(GetRValue(back)) << 16 | std::uint32_t(GetGValue(back)) << 8 | GetBValue(back);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      a.bits[i] = transparent && pixels[i] == a.key ? replacement : pixels[i];
    int x = 0, y = 0;
    if (style_of(hwnd) & ACS_CENTER) {
      x = (client.right - a.clip->width) / 2;
      y = (client.bottom - a.clip->height) / 2;
    }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, a.bitmap);
    BitBlt(dc, x, y, a.clip->width, a.clip->height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT animate_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* a = manage_state<animate_t>(hwnd, message);
  if (!a) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case ACM_OPENA: return open(hwnd, *a, lparam);
    case ACM_PLAY:
      return play(hwnd, *a, static_cast<int>(static_cast<UINT>(wparam)), LOWORD(static_cast<DWORD_PTR>(lparam)),
                  HIWORD(static_cast<DWORD_PTR>(lparam)));
    case ACM_STOP: stop(hwnd, *a); return TRUE;
    case WM_TIMER:
      if (wparam == play_timer) tick(hwnd, *a);
      return 0;
    case WM_DESTROY: stop(hwnd, *a); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(hwnd, *a); return 0;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
