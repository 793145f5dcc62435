// The user preferences that several running instances share in one file: every file operation
// holds a named mutex, and a save tells the other instances' main frames to reload.
#pragma once

#include "ox/pref/manager.h"
#include "ox/window_enumerator.h"
#include "plat/kernel.h"

#include <string>

namespace pref {

// A named Win32 mutex, created or opened (not owned) at construction, closed at destruction.
class mutex_t {
public:
  // Throws ox::exception_t when the mutex can be neither created nor opened.
  explicit mutex_t(const std::string& name);
  ~mutex_t();
  mutex_t(const mutex_t&) = delete;
  mutex_t& operator=(const mutex_t&) = delete;

  HANDLE handle() const { return handle_; }
  const std::string& name() const { return name_; }

  // Owns the mutex while it lives. A mutex left by a process that died is taken over (the files
  // it guards are replaced whole, never written in place). Waits at most timeout_ms, then throws
  // ox::exception_t naming the mutex.
  class scoped_lock_t {
  public:
    explicit scoped_lock_t(mutex_t& mutex, DWORD timeout_ms = INFINITE);
    ~scoped_lock_t();
    scoped_lock_t(const scoped_lock_t&) = delete;
    scoped_lock_t& operator=(const scoped_lock_t&) = delete;

  private:
    mutex_t& mutex_;
  };

private:
  std::string name_;
  HANDLE handle_ = nullptr;
};

inline constexpr const char* preferences_mutex_name = "kivgui_pref_mutex";
// The personality item bounding the wait for that mutex, in milliseconds.
inline constexpr const char* lock_timeout_item = "preferences_lock_timeout_ms";
inline constexpr int default_lock_timeout_ms = 10000;
// That bound as the personality sets it; the default for a missing or negative value. The
// clipboard mutex waits as long.
DWORD lock_timeout();

// The preference store. load, reload, save_as and save run under the preferences mutex; a wait
// that runs out throws and leaves both the file and the settings in memory as they were. Items,
// sections and lists are not locked (GUI thread only).
class preferences_t : public ox::pref::manager_t {
public:
  void load(const std::string& file_name, bool flag = true) override;
  void reload(bool flag = true) override;
  void save_as(const std::string& file_name) override;
  // Saves to the file last loaded, then posts "PRIVATE_PREFS_CHANGED" to the main frames of the
  // other running instances (after the mutex is released, so they do not wait for this one).
  void save() override;
};

// Posts "PRIVATE_PREFS_CHANGED" to every top-level window other than this instance's
// "main_frame" whose window class is the main frame's.
class message_sender_t : public ox::window_enumerator_abc {
public:
  message_sender_t();
  bool on_window(HWND hwnd) override;

  HWND own_window() const { return own_; }
  const std::string& class_name() const { return class_name_; }

private:
  HWND own_ = nullptr;
  std::string class_name_;
  UINT message_ = 0;
};

}  // namespace pref
