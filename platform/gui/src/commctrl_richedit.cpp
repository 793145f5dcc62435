// The rich edit control as a read-only viewer: rich text shown with its paragraphs, fonts, sizes,
// styles and colours, wrapped at the control's width and scrolled by its vertical bar.
#include "commctrl_internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace plat::commctrl {

namespace {

// Kept at the left, right and top of the text; content_height counts it twice, for top and bottom.
constexpr int margin = 2;
constexpr int tab_stop = 48;  // pixels: half an inch at 96 dots per inch

// A piece of a run placed on a line.
struct piece_t {
  int x = 0;
  std::string text;
  // Points into rich_t::paragraphs, so the lines must be laid out again whenever the paragraphs
  // are replaced.
  const rich_run_t* run = nullptr;
};
struct line_t {
  // top counts from the first line, without the margin or the scroll offset; paint adds the one
  // and subtracts the other.
  int top = 0, height = 0, ascent = 0, descent = 0;  // as tall as its tallest font
  std::vector<piece_t> pieces;
};

struct rich_t {
  std::string text;  // as set
  std::vector<rich_paragraph_t> paragraphs;
  HFONT font = nullptr;  // WM_SETFONT's; the GUI font when none
  std::vector<line_t> lines;
  // A client width is never negative, so -1 matches none and forces the next ensure_layout to
  // work.
  int laid_out_width = -1;  // of the lines above; -1: to be laid out
  int content_height = 0;
  int top = 0;  // pixels scrolled
};

// The fonts a layout or a painting uses, made once per format and deleted with it.
class fonts_t {
public:
  explicit fonts_t(HFONT base) {
    if (!base || !GetObjectA(base, sizeof base_, &base_)) GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof base_, &base_);
  }
  // A font still selected into a device context cannot be properly deleted, so users put the old
  // font back before this object goes out of scope.
  ~fonts_t() {
    for (auto& [key, font] : made_) DeleteObject(font);
  }
  fonts_t(const fonts_t&) = delete;
  fonts_t& operator=(const fonts_t&) = delete;

  HFONT of(const rich_run_t& r) {
    auto key = std::make_tuple(r.face, r.half_points, r.bold, r.italic, r.underline);
    auto it = made_.find(key);
    if (it != made_.end()) return it->second;
    LOGFONTA lf = base_;
    // A negative height asks for character height rather than cell height. 24 half-points give
    // (2304 + 72) / 144 = 16, so -16. Without a size the base font's height stays.
    if (r.half_points > 0) lf.lfHeight = -((r.half_points * 96 + 72) / 144);  // points at 96 dots per inch
    if (!r.face.empty()) {
      std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
      // Copies at most one byte less than the field holds; the cleared last byte ends the name.
      r.face.copy(lf.lfFaceName, sizeof lf.lfFaceName - 1);
    }
    lf.lfWeight = r.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = r.italic;
    lf.lfUnderline = r.underline;
    HFONT f = CreateFontIndirectA(&lf);
    made_.emplace(key, f);
    return f;
  }

private:
  LOGFONTA base_{};
  std::map<std::tuple<std::string, int, bool, bool, bool>, HFONT> made_;
};

// Leaves the font selected, which paint relies on when it calls TextOutA right after.
TEXTMETRICA metrics(HDC dc, HFONT font) {
  SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  return tm;
}

// Measures in whatever font is selected, so the caller selects the run's font first.
int width_of(HDC dc, const std::string& text) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// Breaks the paragraphs into lines of `width` pixels: words wrap whole, blanks stay at the end
// of their line, a line break starts a new line, a tab goes to the next tab stop.
void lay_out(HDC dc, rich_t& s, fonts_t& fonts, int width) {
  s.lines.clear();
  int top = 0;
  // Stays right of the margin even when the control has no width.
  const int right = std::max(width - margin, margin + 1);
  for (const auto& paragraph : s.paragraphs) {
    line_t line;
    int x = margin;
    // Closes the current line, stacks it under the previous one and starts a fresh one at the left
    // margin. The format matters only for a line without pieces.
    auto finish = [&](const rich_run_t& format) {
      if (line.pieces.empty()) {  // an empty line is as tall as its format's font
        const TEXTMETRICA tm = metrics(dc, fonts.of(format));
        line.ascent = tm.tmAscent;
        line.descent = tm.tmDescent;
      }
      line.height = line.ascent + line.descent;
      line.top = top;
      top += line.height;
      s.lines.push_back(std::move(line));
      line = line_t{};
      x = margin;
    };
    auto place = [&](const rich_run_t& run, const std::string& text, int w) {
      const TEXTMETRICA tm = metrics(dc, fonts.of(run));
      // Ascent and descent grow separately because all pieces share one baseline: fonts of 12+3
      // and 10+6 make a line of 12+6 = 18, taller than either.
      line.ascent = std::max<int>(line.ascent, tm.tmAscent);
      line.descent = std::max<int>(line.descent, tm.tmDescent);
      line.pieces.push_back({x, text, &run});
      x += w;
    };
    for (const auto& run : paragraph.runs) {
      SelectObject(dc, fonts.of(run));
      std::size_t i = 0;
      while (i < run.text.size()) {
        const char c = run.text[i];
        if (c == '\n') {
          finish(run);
          ++i;
          continue;
        }
        if (c == '\t') {
          // A tab moves x without adding a piece. From x = 2 it goes to 50, and from 50 on to 98.
          x = margin + ((x - margin) / tab_stop + 1) * tab_stop;
          ++i;
          continue;
        }
        // a word and the blanks after it
        std::size_t end = i;
        while (end < run.text.size() && run.text[end] != ' ' && run.text[end] != '\n' && run.text[end] != '\t') ++end;
        const std::size_t word_end = end;
        while (end < run.text.size() && run.text[end] == ' ') ++end;
        const std::string word = run.text.substr(i, word_end - i);
        const int word_width = width_of(dc, word);
        // Only the word is measured against the edge, not its blanks. A word too wide for any line
        // stays on a fresh line and runs past the edge, as wrapping it again would only add empty
        // lines.
        if (x + word_width > right && (!line.pieces.empty() || x > margin)) finish(run);
        SelectObject(dc, fonts.of(run));
        const std::string piece = run.text.substr(i, end - i);
        place(run, piece, width_of(dc, piece));
        i = end;
      }
    }
    // Gives each paragraph at least one line; one without runs takes its height from the paragraph
    // mark's format.
    finish(paragraph.runs.empty() ? paragraph.mark : paragraph.runs.back());
  }
  s.content_height = top + 2 * margin;
}

int client_height(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  return c.bottom - c.top;
}

void update_bar(HWND hwnd, rich_t& s) {
  // The one place where the scroll offset is brought into range, also for a control without a bar.
  // Callers may therefore set s.top to any value first.
  s.top = std::clamp(s.top, 0, std::max(0, s.content_height - client_height(hwnd)));
  if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_VSCROLL)) return;
  // The range ends at the last pixel and the page is the visible height, so 500 pixels of content
  // in a 200 pixel control scroll to 300 at most.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, s.content_height - 1),
                static_cast<UINT>(std::max(0, client_height(hwnd))), s.top, 0};
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Lays the text out again when it or the width changed.
void ensure_layout(HWND hwnd, rich_t& s) {
  RECT c;
  GetClientRect(hwnd, &c);
  const int width = c.right - c.left;
  if (s.laid_out_width == width) return;
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  {
    fonts_t fonts(s.font);
    lay_out(dc, s, fonts, width);
    // Must come before the closing brace, where fonts_t deletes the fonts it made.
    SelectObject(dc, old);
  }
  ReleaseDC(hwnd, dc);
  // Recorded before update_bar, because showing or hiding the bar can change the client width and
  // bring a nested WM_SIZE. Set afterwards, it would overwrite the width of that newer layout.
  s.laid_out_width = width;
  update_bar(hwnd, s);
}

void set_text(HWND hwnd, rich_t& s, const char* text) {
  s.text = text ? text : "";
  s.paragraphs = rich_text_read(s.text);
  // The old lines now point at runs that are gone; the reset makes ensure_layout rebuild them
  // before anything can draw them.
  s.laid_out_width = -1;
  s.top = 0;
  ensure_layout(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void scroll_to(HWND hwnd, rich_t& s, int top) {
  const int before = s.top;
  s.top = top;
  update_bar(hwnd, s);
  // Compares after update_bar has clipped the offset, so scrolling on at either end redraws
  // nothing.
  if (s.top != before) InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd, rich_t& s) {
  // WM_SETFONT only marks the layout as stale, so it is brought up to date here before any line is
  // drawn.
  ensure_layout(hwnd, s);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_WINDOW);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  {
    fonts_t fonts(s.font);
    for (const auto& line : s.lines) {
      const int top = margin + line.top - s.top;
      // Lines wholly above or below the client area are not drawn.
      if (top + line.height < c.top || top > c.bottom) continue;
      for (const auto& piece : line.pieces) {
        const TEXTMETRICA tm = metrics(dc, fonts.of(*piece.run));
        SetTextColor(dc, piece.run->color == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : piece.run->color);
        // Lowers smaller fonts onto the shared baseline: in a line of ascent 20, a piece of ascent
        // 12 starts 8 pixels further down.
        TextOutA(dc, piece.x, top + line.ascent - tm.tmAscent, piece.text.c_str(), static_cast<int>(piece.text.size()));
      }
    }
    SelectObject(dc, old);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT richedit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = manage_state<rich_t>(hwnd, message);
  if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      set_text(hwnd, *s, cs ? cs->lpszName : nullptr);
      return 0;
    }
    case EM_SETTEXTEX:
    case WM_SETTEXT:
      set_text(hwnd, *s, reinterpret_cast<LPCSTR>(lparam));
      return TRUE;
    // Counts the plain text, as WM_GETTEXT returns it, not the rich-text source that was set.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(rich_text_to_plain(s->text).size());
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPSTR>(lparam);
      if (!out || wparam == 0) return 0;
      const std::string plain = rich_text_to_plain(s->text);
      // wparam counts the terminator too: a buffer of 10 takes 9 characters. Zero has been turned
      // away above, so the subtraction cannot wrap.
      std::size_t n = std::min(plain.size(), static_cast<std::size_t>(wparam - 1));
      plain.copy(out, n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wparam);
      s->laid_out_width = -1;
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
      ensure_layout(hwnd, *s);
      // ensure_layout returns early when only the height changed, yet the page size and the
      // furthest scroll offset depend on it.
      update_bar(hwnd, *s);
      return 0;
    case WM_VSCROLL: {
      // A page keeps one line of the previous view in sight, and is never less than a line.
      const int line = 16, page = std::max(line, client_height(hwnd) - line);
      switch (LOWORD(wparam)) {
        case SB_LINEUP: scroll_to(hwnd, *s, s->top - line); break;
        case SB_LINEDOWN: scroll_to(hwnd, *s, s->top + line); break;
        case SB_PAGEUP: scroll_to(hwnd, *s, s->top - page); break;
        case SB_PAGEDOWN: scroll_to(hwnd, *s, s->top + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: scroll_to(hwnd, *s, static_cast<short>(HIWORD(wparam))); break;
        case SB_TOP: scroll_to(hwnd, *s, 0); break;
        // Past the last valid offset on purpose; update_bar clips it.
        case SB_BOTTOM: scroll_to(hwnd, *s, s->content_height); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      // One notch of 120 moves 48 pixels. Multiplying before dividing lets finer wheels scroll by
      // part of a notch: 40 gives 16.
      scroll_to(hwnd, *s, s->top - 3 * 16 * GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
      return 0;
    case WM_PAINT: paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
