// "about" and the About window.
#include "varnu/about.h"

#include "ox/console.h"
#include "ox/join_path.h"
#include "plat/gdi.h"
#include "plat/window.h"
#include "plugin/registry.h"

namespace varnu {
namespace {

// Opens, runs and paints the About window. open_about works out the folder, version and position
// and hands them to on_create in a record; after that, messages drive the window. The pause timer
// gives way to the scroll timer, each tick moves scroll_offset_ and invalidates, and paint places
// the credits from that offset. The class name given to open_about's create call must stay the
// same as the creator's.
const about_creator_t creator;

constexpr UINT_PTR pause_timer = 1, scroll_timer = 2;

// Each byte becomes one UTF-16 unit. The loop variable is unsigned so that high bytes do not
// sign-extend: 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string wide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

void about(kiv::event_if* event) {
  if (event) open_about(event);
}

}  // namespace

const std::string& credits_text() {
  // Built on the first call and kept, so the text measured in the constructor is the text paint
  // draws. The date and time are those of this file's own compilation.
  static const std::string text = std::string("Built ") + __DATE__ + " at " + __TIME__ + "\n" +
                                  "Copyright (C) 2026 Corvale. All rights reserved.\n"
                                  "Portions copyright (C) the authors of the open-source libraries it uses.\n"
                                  "This program is protected by copyright law. Copying or distributing it, or any "
                                  "part of it, without permission may be prosecuted.\n"
                                  "\n"
                                  "\n"
                                  "Varnu has been brought to you by these fine people:\n"
                                  "The Varnu maintainers\n";
  return text;
}

POINT about_position(const RECT& frame) {
  // Half the spare width is added to the left edge: a frame from 100 to 900 gives 100 + (800 -
  // 400) / 2 = 300.
  return POINT{frame.left + (frame.right - about_width - frame.left) / 2,
               frame.top + (frame.bottom - about_height - frame.top) / 2};
}

about_win_t::about_win_t(HWND hwnd)
    : lwin::window_t(hwnd, true), credits_font_(u"Arial", 8, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint),
      version_font_(u"Impact", 16, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint) {
  format_.SetAlignment(Gdiplus::StringAlignmentNear);
  HDC screen = GetDC(nullptr);
  {
    // The inner block destroys the Graphics before ReleaseDC gives back the context it draws on.
    Gdiplus::Graphics graphics(screen);
    const std::u16string text = wide(credits_text());
    Gdiplus::RectF bounds;
    graphics.MeasureString(reinterpret_cast<const WCHAR*>(text.c_str()), static_cast<INT>(text.size()), &credits_font_,
                           Gdiplus::PointF(0, 0), &format_, &bounds);
    credits_height_ = static_cast<std::int32_t>(bounds.Height);
  }
  ReleaseDC(nullptr, screen);
}

about_win_t::~about_win_t() = default;

LRESULT about_win_t::on_create(CREATESTRUCTA* create) {
  // The record lives on open_about's stack and is valid only during creation, so the version is
  // copied and the picture loaded here.
  const auto* record = static_cast<const about_record_t*>(create ? create->lpCreateParams : nullptr);
  if (record) {
    const std::u16string file = wide(ox::join_path(record->picture_folder, "about.png"));
    auto picture = std::make_unique<Gdiplus::Bitmap>(reinterpret_cast<const WCHAR*>(file.c_str()));
    // A GDI+ constructor reports failure through its status. A bitmap that did not load is
    // dropped, and paint then leaves the picture out.
    if (picture->GetLastStatus() == Gdiplus::Ok) picture_ = std::move(picture);
    version_ = record->version;
  }
  SetTimer(hwnd_, pause_timer, 10000, nullptr);
  return 0;
}

void about_win_t::scroll() {
  ++scroll_offset_;
  // With credits 120 high the offset runs up to 210, and the next tick sets it to -90, which
  // starts the text 90 pixels below the top of the band.
  if (scroll_offset_ > credits_height_ + about_height / 2 - 10) scroll_offset_ = 10 - about_height / 2;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT about_win_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_KILLFOCUS:
      DestroyWindow(hwnd_);
      return 0;
    case WM_NCACTIVATE:
      // A zero wparam means the window is being deactivated; returning TRUE lets that change go
      // ahead.
      if (!wparam) {
        DestroyWindow(hwnd_);
        return TRUE;
      }
      break;
    case WM_PAINT:
      paint();
      return 0;
    case WM_TIMER:
      if (wparam == pause_timer) {
        // Windows timers repeat until killed; left running, this one would restart the scroll
        // timer every ten seconds.
        KillTimer(hwnd_, pause_timer);
        SetTimer(hwnd_, scroll_timer, 100, nullptr);
        return 0;
      }
      if (wparam == scroll_timer) {
        scroll();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd_, message, wparam, lparam);
}

void about_win_t::paint() {
  PAINTSTRUCT ps{};
  // BeginPaint and EndPaint run even for an empty client area, because an unvalidated window keeps
  // receiving WM_PAINT.
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const INT width = client.right - client.left, height = client.bottom - client.top;
  if (width > 0 && height > 0) {
    Gdiplus::Bitmap buffer(width, height, Gdiplus::PixelFormat32bppARGB);
    {
      // Everything is drawn off screen and copied in one step, so no half-drawn frame shows. The
      // block ends this Graphics before the buffer is read.
      Gdiplus::Graphics g(&buffer);
      if (picture_) g.DrawImage(picture_.get(), 0, 0);
      Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
      Gdiplus::SolidBrush black(Gdiplus::Color(255, 0, 0, 0));
      const std::u16string version = wide(version_);
      g.DrawString(reinterpret_cast<const WCHAR*>(version.c_str()), static_cast<INT>(version.size()), &version_font_,
                   Gdiplus::PointF(static_cast<Gdiplus::REAL>(client.left + 130),
                                   static_cast<Gdiplus::REAL>(client.top + 98 - 22)),
                   &white);
      // For a height of 200, half is 99.5, so the clip starts at 101.5 and is 89.5 high, ending at
      // 191.
      const double half = (height - 1) * 0.5;
      const Gdiplus::RectF clip(static_cast<Gdiplus::REAL>(client.left + 5),
                                static_cast<Gdiplus::REAL>(client.top + half + 5 - 3),
                                static_cast<Gdiplus::REAL>((width - 1) - 10), static_cast<Gdiplus::REAL>(half - 10));
      g.SetClip(clip);
      const std::u16string credits = wide(credits_text());
      // The top moves up by the offset and the height grows by as much, so the bottom stays put:
      // offset 30 gives top 71.5, height 119.5 and bottom 191 again.
      g.DrawString(reinterpret_cast<const WCHAR*>(credits.c_str()), static_cast<INT>(credits.size()), &credits_font_,
                   Gdiplus::RectF(clip.X, clip.Y - scroll_offset_, clip.Width, scroll_offset_ + clip.Height), &format_,
                   &black);
    }
    Gdiplus::Graphics screen(dc);
    screen.DrawImage(&buffer, static_cast<INT>(client.left), static_cast<INT>(client.top));
  }
  EndPaint(hwnd_, &ps);
}

void about_creator_t::fill_class(WNDCLASSA& wc) {
  lwin::creator_t<about_win_t>::fill_class(wc);
  // A class background may be a system colour index plus one in place of a brush handle. It is set
  // after the base call so that this value stands.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(15 + 1));
}

HWND open_about(kiv::event_if* event) {
  // The event must not be null here; about checks it before calling.
  kiv::ref_t<kiv::application_if> application = event->get_application();
  if (!application) return nullptr;
  kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame");
  HWND owner = frame ? frame->hwnd : nullptr;
  RECT outer{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner)
    GetWindowRect(owner, &outer);
  else
    ox::console << "about: no main_frame window, the About window is centred on the screen" << std::endl;
  auto personality = application->get_personality();
  // The picture folder setting is appended as it stands, so it is relative to the program folder
  // and must bring its own separators.
  about_record_t record{application->program_folder + personality->get("vorn_images", ""),
                        personality->get("version_string", "unknown"), ""};
  const POINT at = about_position(outer);
  return lwin::create_window(0, "ox::about_varnu_window", "About Varnu", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, at.x,
                             at.y, about_width, about_height, owner, nullptr, lwin::get_instance(), &record);
}

}  // namespace varnu

PLUGIN_EVENT("about", varnu::about);
