// Preferences shared between running instances: a named mutex around every file operation and a
// message to the other instances after a save.
#include "pref/preferences.h"

#include "app/settings.h"
#include "win/factory.h"
#include "win/window.h"

#include "ox/exception.h"
#include "ox/wapi.h"

#include <optional>

namespace pref {

// ---- mutex_t

mutex_t::mutex_t(const std::string& name) : name_(name) {
  // The mutex starts unowned, and a name that already exists opens the same one, so processes
  // share it; ownership is taken in scoped_lock_t.
  handle_ = CreateMutexA(nullptr, FALSE, name.c_str());
  if (!handle_) throw ox::wapi::exception_t("cannot create the mutex '" + name + "'");
}

mutex_t::~mutex_t() { CloseHandle(handle_); }

mutex_t::scoped_lock_t::scoped_lock_t(mutex_t& mutex, DWORD timeout_ms) : mutex_(mutex) {
  switch (WaitForSingleObject(mutex.handle(), timeout_ms)) {
    case WAIT_OBJECT_0:
    // An abandoned mutex still passes to this thread: its last owner ended without releasing it.
    // The throwing cases own nothing, and no destructor runs to release it.
    case WAIT_ABANDONED:
      return;
    case WAIT_TIMEOUT:
      throw ox::exception_t("timed out after %lu ms waiting for the mutex '%s'",
                            static_cast<unsigned long>(timeout_ms), mutex.name().c_str());
    default:
      throw ox::wapi::exception_t("waiting for the mutex '" + mutex.name() + "' failed");
  }
}

mutex_t::scoped_lock_t::~scoped_lock_t() { ReleaseMutex(mutex_.handle()); }

// ---- preferences_t

DWORD lock_timeout() {
  const int ms = app::personality.items().get_int(lock_timeout_item, default_lock_timeout_ms);
  // A negative setting falls back to the default; cast as it is, -1 would be 0xFFFFFFFF, an
  // endless wait.
  return static_cast<DWORD>(ms < 0 ? default_lock_timeout_ms : ms);
}

namespace {

// Runs the operation holding the preferences mutex. The mutex is opened for each operation: it
// lives in the user's runtime folder, where the other instances open it too.
template <class F>
void locked(const char* what, const std::string& file, F&& operation) {
  mutex_t mutex(preferences_mutex_name);
  // Declared after the mutex, so the release happens before the handle closes. The optional keeps
  // the lock beyond the try block.
  std::optional<mutex_t::scoped_lock_t> lock;
  try {
    lock.emplace(mutex, lock_timeout());
  } catch (const std::exception& e) {
    throw ox::exception_t("preferences not %s '%s': %s", what, file.c_str(), e.what());
  }
  // Outside the try, so a failure of the operation itself is not reworded as a failed lock.
  operation();
}

}  // namespace

void preferences_t::load(const std::string& file_name, bool flag) {
  locked("loaded from", file_name, [&] { ox::pref::manager_t::load(file_name, flag); });
}

void preferences_t::reload(bool flag) {
  locked("reloaded from", file_name(), [&] { ox::pref::manager_t::reload(flag); });
}

void preferences_t::save_as(const std::string& file_name) {
  locked("saved to", file_name, [&] { ox::pref::manager_t::save_as(file_name); });
}

void preferences_t::save() {
  locked("saved to", file_name(), [&] { ox::pref::manager_t::save(); });
  // The mutex is free again by now, so an instance that answers the message by reloading need not
  // wait for this one.
  message_sender_t sender;
  if (sender.own_window() && !sender.class_name().empty()) sender.enum_windows();
}

// ---- message_sender_t

message_sender_t::message_sender_t()
    : own_(win::find_window_by_name("main_frame")), message_(win::registered_messages().prefs_changed) {
  if (!own_) return;
  char name[256] = {};
  if (GetClassNameA(own_, name, sizeof name) > 0) class_name_ = name;
}

bool message_sender_t::on_window(HWND hwnd) {
  if (hwnd == own_ || class_name_.empty()) return true;
  char name[256] = {};
  // Posted, not sent: an instance that hangs cannot hold up the save.
  if (GetClassNameA(hwnd, name, sizeof name) > 0 && class_name_ == name) PostMessageA(hwnd, message_, 0, 0);
  return true;
}

}  // namespace pref
