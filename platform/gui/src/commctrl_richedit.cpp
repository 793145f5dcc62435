// The rich edit control as a read-only viewer: rich text reduced to its plain text, drawn as
// lines with paragraph breaks.
#include "commctrl_internal.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace plat::commctrl {

namespace {

// Groups whose contents are not shown text.
bool hidden_destination(const std::string& word) {
  static const char* const names[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                                      "footer", "listtable", "listoverridetable", "generator"};
  for (const char* n : names)
    if (word == n) return true;
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

struct rich_t {
  std::string text;
};

void paint(HWND hwnd, const rich_t& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  fill(dc, c, COLOR_WINDOW);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  RECT r{c.left + 2, c.top + 2, c.right - 2, c.bottom - 2};
  DrawTextA(dc, s.text.c_str(), static_cast<int>(s.text.size()), &r, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

}  // namespace

std::string rich_text_to_plain(const std::string& in) {
  if (in.compare(0, 5, "{\\rtf") != 0) return in;
  std::string out;
  std::vector<bool> hidden{false};  // per open group
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c == '{') {
      hidden.push_back(hidden.back());
      ++i;
    } else if (c == '}') {
      if (hidden.size() > 1) hidden.pop_back();
      ++i;
    } else if (c == '\\' && i + 1 < in.size()) {
      char n = in[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (!hidden.back()) out += n;
        i += 2;
      } else if (n == '*') {  // an optional destination we do not know: skipped
        hidden.back() = true;
        i += 2;
      } else if (n == '\'' && i + 3 < in.size() && hex_value(in[i + 2]) >= 0 && hex_value(in[i + 3]) >= 0) {
        if (!hidden.back()) out += static_cast<char>(hex_value(in[i + 2]) * 16 + hex_value(in[i + 3]));
        i += 4;
      } else if (std::isalpha(static_cast<unsigned char>(n))) {
        std::size_t j = i + 1;
        while (j < in.size() && std::isalpha(static_cast<unsigned char>(in[j]))) ++j;
        std::string word = in.substr(i + 1, j - i - 1);
        if (j < in.size() && (in[j] == '-' || std::isdigit(static_cast<unsigned char>(in[j])))) {
          ++j;
          while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j]))) ++j;
        }
        if (j < in.size() && in[j] == ' ') ++j;  // the delimiting blank belongs to the word
        if (hidden_destination(word)) hidden.back() = true;
        else if (!hidden.back() && (word == "par" || word == "line")) out += '\n';
        else if (!hidden.back() && word == "tab") out += '\t';
        i = j;
      } else {
        i += 2;  // other control symbols show nothing
      }
    } else {
      if (!hidden.back() && c != '\r' && c != '\n') out += c;
      ++i;
    }
  }
  return out;
}

LRESULT richedit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = manage_state<rich_t>(hwnd, message);
  if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      if (cs && cs->lpszName) s->text = rich_text_to_plain(cs->lpszName);
      return 0;
    }
    case EM_SETTEXTEX:
    case WM_SETTEXT:
      s->text = lparam ? rich_text_to_plain(reinterpret_cast<LPCSTR>(lparam)) : std::string();
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->text.size());
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPSTR>(lparam);
      if (!out || wparam == 0) return 0;
      std::size_t n = std::min(s->text.size(), static_cast<std::size_t>(wparam - 1));
      s->text.copy(out, n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_PAINT: paint(hwnd, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
