// The progress window: caption, bar, optional animation, a box of details that can be shown or
// hidden, and Cancel. It runs on a user-interface thread of its own so that it keeps painting
// while the task blocks its caller; callers change shared fields under a lock and post private
// messages, and only the window thread touches the controls.
#pragma once

#include "ox/proc/thread.h"
#include "ox/progress.h"
#include "plat/types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace ox {

// Private messages of the window.
inline constexpr UINT progress_msg_fraction = 0x400 + 100;
inline constexpr UINT progress_msg_details = 0x400 + 101;
inline constexpr UINT progress_msg_animation = 0x400 + 102;
inline constexpr UINT progress_msg_enable_cancel = 0x400 + 103;
inline constexpr UINT progress_msg_disable_cancel = 0x400 + 104;
inline constexpr UINT progress_msg_destroy = 0x400 + 200;

// Control identifiers.
inline constexpr int progress_id_details_button = 1;
inline constexpr int progress_id_bar = 2;
inline constexpr int progress_id_details = 3;
inline constexpr int progress_id_animation = 4;
inline constexpr int progress_id_cancel = 5;

class progress_imp_t : public proc::thread_t {
public:
  progress_imp_t(std::string title, bool details_shown, HWND owner);
  ~progress_imp_t() override;

  // Caller side.
  void append_text(const std::string& text);
  void set_text(const std::string& text);
  void set_percent(double fraction);
  void set_animation(const std::string& path);
  void enable_cancel(bool enabled);
  bool canceled() const { return canceled_.load(); }
  bool details_shown() const { return details_shown_.load(); }
  HWND window() const { return window_.load(); }
  HWND owner() const { return owner_; }
  std::string text() const;
  double fraction() const;
  // Waits for the window, at most the given time.
  bool wait_ready(DWORD milliseconds);
  // Ends the window and its loop, also when the window comes up only now.
  void request_close();

  static LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

protected:
  void run() override;

private:
  LRESULT on_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void on_create(HWND hwnd);
  void layout();
  void post(UINT message);

  std::atomic<HWND> window_{nullptr};
  mutable std::recursive_mutex lock_;
  proc::handle_t ready_;
  std::string title_;
  std::string text_;
  double fraction_ = 0;
  std::string animation_path_;
  std::atomic<bool> canceled_{false};
  std::int32_t animation_offset_ = 0;
  bool animation_visible_ = false;
  std::atomic<bool> details_shown_;
  HWND details_box_ = nullptr, bar_ = nullptr, animation_ = nullptr, cancel_ = nullptr,
       details_button_ = nullptr;
  HWND owner_;
  std::atomic<bool> closing_{false};
  std::atomic<DWORD> thread_id_{0};
};

class progress_t : public progress_if_t {
public:
  // Opens the window; returns once it exists or 5000 ms have passed. The owner (the focus
  // window when none is given) is disabled while the window is open.
  progress_t(const std::string& title, bool details_shown, HWND owner = nullptr);
  ~progress_t() override;

  void append_text(const std::string& text) override { imp_->append_text(text); }
  void set_text(const std::string& text) override { imp_->set_text(text); }
  void set_percent(double fraction) override { imp_->set_percent(fraction); }
  void set_animation(const std::string& path) override { imp_->set_animation(path); }
  bool get_flag() override { return imp_->details_shown(); }
  void close_and_wait() override;
  void enable_cancel(bool enabled) override { imp_->enable_cancel(enabled); }
  bool is_canceled(bool pump) override;

  HWND window() const { return imp_->window(); }
  std::string text() const { return imp_->text(); }
  double fraction() const { return imp_->fraction(); }

private:
  std::unique_ptr<progress_imp_t> imp_;
  bool owner_was_disabled_ = false;
};

}  // namespace ox
