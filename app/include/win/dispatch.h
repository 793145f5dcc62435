// The dispatch records of the message map: each holds one handler of win::window_t (a virtual
// one, so overrides are reached) and differs only in how it converts wParam and lParam into the
// handler's arguments. The map itself is the same for every window class.
#pragma once

#include "win/window.h"

#include <cstdint>
#include <type_traits>

namespace win {

// wParam or lParam as a handler argument: bool is "not 0", a point unpacks two signed 16-bit
// halves, handles and pointers are the value itself, numbers are cast.
template <class T>
T convert_param(std::uintptr_t value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value != 0;
  } else if constexpr (std::is_same_v<T, geo::api_point_t>) {
    return geo::api_point_t(static_cast<LPARAM>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(value);
  } else {
    return static_cast<T>(value);
  }
}

// Whether lParam may reach the handler as a T. An execute record is taken only from a message
// sent in this process that names a live record; anything else is answered 0 unseen.
template <class T>
bool accept_lparam(const message_t&) {
  return true;
}
template <>
bool accept_lparam<wmr::execute_spec_t*>(const message_t& message);

class disp_void_t : public disp_base_t<window_t> {
public:
  using handler_t = LRESULT (window_t::*)();
  explicit disp_void_t(handler_t handler) : handler_(handler) {}
  LRESULT call(window_t* window, const message_t&) const override { return (window->*handler_)(); }

private:
  handler_t handler_;
};

class disp_wp_t : public disp_base_t<window_t> {
public:
  using handler_t = LRESULT (window_t::*)(WPARAM);
  explicit disp_wp_t(handler_t handler) : handler_(handler) {}
  LRESULT call(window_t* window, const message_t& m) const override { return (window->*handler_)(m.wparam); }

private:
  handler_t handler_;
};

template <class T>
class disp_cast_wp_t : public disp_base_t<window_t> {
public:
  using handler_t = LRESULT (window_t::*)(T);
  explicit disp_cast_wp_t(handler_t handler) : handler_(handler) {}
  LRESULT call(window_t* window, const message_t& m) const override {
    return (window->*handler_)(convert_param<T>(m.wparam));
  }

private:
  handler_t handler_;
};

template <class T>
class disp_cast_lp_t : public disp_base_t<window_t> {
public:
  using handler_t = LRESULT (window_t::*)(T);
  explicit disp_cast_lp_t(handler_t handler) : handler_(handler) {}
  LRESULT call(window_t* window, const message_t& m) const override {
    if (!accept_lparam<T>(m)) return 0;
    return (window->*handler_)(convert_param<T>(static_cast<std::uintptr_t>(m.lparam)));
  }

private:
  handler_t handler_;
};

template <class W, class L>
class disp_cast_wp_cast_lp_t : public disp_base_t<window_t> {
public:
  using handler_t = LRESULT (window_t::*)(W, L);
  explicit disp_cast_wp_cast_lp_t(handler_t handler) : handler_(handler) {}
  LRESULT call(window_t* window, const message_t& m) const override {
    return (window->*handler_)(convert_param<W>(m.wparam),
                               convert_param<L>(static_cast<std::uintptr_t>(m.lparam)));
  }

private:
  handler_t handler_;
};

}  // namespace win
