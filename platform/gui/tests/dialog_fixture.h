// Shared by the dialog and control tests: a template writer with the byte layout the system's
// dialogs write (18-byte header, menu 0, class 0, title, 8 "MS Shell Dlg", items on 4 bytes), a
// dialog procedure whose behaviour a test sets, and an isolated window-system session.
#pragma once

#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dlg_test {

inline constexpr DWORD system_dialog_style = 0x90C808C8;

class template_writer_t {
public:
  explicit template_writer_t(const std::string& title, DWORD style = system_dialog_style, short cx = 200, short cy = 120) {
    dword(style);
    dword(0);
    word(0);  // item count, counted by item()
    word(10);
    word(10);
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(0);
    word(0);
    text(title);
    if (style & DS_SETFONT) {
      word(8);
      text("MS Shell Dlg");
    }
  }
  // `atom` 0 writes `cls` as a class name.
  template_writer_t& item(WORD atom, const std::string& cls, DWORD style, short x, short y, short cx, short cy, WORD id,
                          const std::string& caption) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    dword(style);
    dword(0);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(id);
    if (atom) {
      word(0xFFFF);
      word(atom);
    } else {
      text(cls);
    }
    text(caption);
    word(0);
    WORD n = static_cast<WORD>(bytes_[8] | (bytes_[9] << 8)) + 1;
    bytes_[8] = static_cast<BYTE>(n & 0xFF);
    bytes_[9] = static_cast<BYTE>(n >> 8);
    return *this;
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<BYTE>& bytes() const { return bytes_; }

private:
  void word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w & 0xFF));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void dword(DWORD d) {
    word(static_cast<WORD>(d & 0xFFFF));
    word(static_cast<WORD>(d >> 16));
  }
  void text(const std::string& s) {  // UTF-8 of the first two planes' first 2048 code points
    for (std::size_t i = 0; i < s.size(); ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0xC0 && i + 1 < s.size()) word(static_cast<WORD>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F)));
      else word(c);
    }
    word(0);
  }
  std::vector<BYTE> bytes_;
};

// Per-test dialog procedure behaviour; nullopt falls through to the default handling.
using handler_t = std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)>;
inline handler_t& handler() {
  static handler_t h;
  return h;
}
inline INT_PTR test_dlg_proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (handler())
    if (auto r = handler()(hwnd, m, w, l)) return *r;
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
    EndDialog(hwnd, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

class dialog_test : public ::testing::Test {
protected:
  void SetUp() override { handler() = nullptr; }
  void TearDown() override { handler() = nullptr; }

  // A visible owner frame for modal dialogs.
  HWND owner() {
    if (!owner_) {
      WNDCLASSEXA wc{};
      wc.cbSize = 48;
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "dlg_test_owner";
      RegisterClassExA(&wc);
      owner_ = CreateWindowExA(0, "dlg_test_owner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
    }
    return owner_;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND owner_ = nullptr;
};

// Handles queued input as the dialog's modal loop does, through IsDialogMessageA.
inline void dialog_pump(HWND dialog) {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageA(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

inline std::string text_of(HWND hwnd) {
  char buf[512] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}
inline std::string class_of(HWND hwnd) {
  char buf[64] = {};
  GetClassNameA(hwnd, buf, sizeof buf);
  return buf;
}

}  // namespace dlg_test
