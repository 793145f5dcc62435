// Shared fixture of the window-system tests: an isolated session, a message trace and one
// window class whose procedure can be given per-message behaviour.
#pragma once

#include "plat/base.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace wnd_test {

// Per-window overrides: a handler returning a value replaces the default procedure.
using handler_t = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
inline std::map<HWND, handler_t>& handlers() {
  static std::map<HWND, handler_t> h;
  return h;
}
inline handler_t& creation_handler() {  // for messages that arrive before the handle is known
  static handler_t h;
  return h;
}

inline LRESULT test_proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (auto it = handlers().find(hwnd); it != handlers().end() && it->second) {
    if (auto r = it->second(hwnd, m, w, l)) return *r;
  } else if (creation_handler()) {
    if (auto r = creation_handler()(hwnd, m, w, l)) return *r;
  }
  return DefWindowProcA(hwnd, m, w, l);
}

class window_test : public ::testing::Test {
protected:
  void SetUp() override {
    handlers().clear();
    creation_handler() = nullptr;
    register_class("test_wnd", 0);
    register_class("test_dbl", CS_DBLCLKS);
  }
  void TearDown() override {
    handlers().clear();
    creation_handler() = nullptr;
  }

  static void register_class(const char* name, UINT style) {
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.style = style;
    wc.lpfnWndProc = test_proc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }

  HWND top(const char* title, DWORD style = WS_OVERLAPPEDWINDOW, RECT r = {100, 100, 400, 300},
           const char* cls = "test_wnd") {
    return CreateWindowExA(0, cls, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           nullptr, nullptr, nullptr, nullptr);
  }
  HWND child(HWND parent, int id, RECT r = {10, 10, 60, 60}, DWORD style = WS_CHILD | WS_VISIBLE,
             const char* cls = "test_wnd") {
    return CreateWindowExA(0, cls, "", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace wnd_test
