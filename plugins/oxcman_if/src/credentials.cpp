/*
 * Holds the current user name and password hash for connecting threads and asks the user for
 * others once these have failed. A thread passes in the pair that failed and either gets the
 * stored one or leaves its event and waits. A later call to prompt sees the request, shows the
 * dialog, stores the answer and wakes the waiting threads, which then ask again.
 */
#include "oxcman/credentials.h"

#include "ox/sec/password_dialog.h"
#include "ox/sha0.h"

namespace oxcman {

using lock_t = ox::pproc::named_critical_section_t::lock_t;

void credential_store_t::set_credentials(const std::string& user, const std::string& hash_word) {
  lock_t lock(lock_);
  user_ = user;
  hash_word_ = hash_word;
  // Forgets past failures, so a pair refused earlier can be offered again.
  tried_.clear();
  waiting_.clear();
  prompt_requested_ = false;
}

bool credential_store_t::next_credentials(std::string& user, std::string& hash_word, ox::pproc::event_t* event) {
  lock_t lock(lock_);
  tried_.insert(user + hash_word);
  // If the store still holds the failed pair, a prompt is needed. If another thread's prompt has
  // replaced it meanwhile, the new pair is returned at once without a dialog.
  if (tried_.count(user_ + hash_word_)) {
    prompt_requested_ = true;
    if (event) waiting_.push_back(event);
    return false;
  }
  user = user_;
  hash_word = hash_word_;
  return true;
}

bool credential_store_t::prompt(kiv::event_if* event) {
  if (dialog_open_) return true;  // a tick inside the dialog's own loop
  std::string user;
  {
    lock_t lock(lock_);
    if (!prompt_requested_) return true;
    prompt_requested_ = false;
    user = user_;
  }
  HWND main_frame = nullptr;
  if (event) {
    if (kiv::ref_t<kiv::application_if> app = event->get_application())
      if (kiv::ref_t<kiv::window_if> frame = app->get_window("main_frame")) main_frame = frame->hwnd;
  }
  std::string message = "Enter username and password to control the system.";
  // Lowers the flag on every way out, exceptions included; left set, it would turn each later
  // prompt into a no-op.
  struct open_t {
    bool& flag;
    explicit open_t(bool& f) : flag(f) { flag = true; }
    ~open_t() { flag = false; }
  } open(dialog_open_);
  for (;;) {
    if (user.empty()) user = "defaultuser";
    std::string password;
    {
      // The lock is not held while the dialog is open, so other threads can still queue their
      // events.
      ox::sec::password_dialog_t dialog(message, user, "");
      const bool confirmed = dialog.show(main_frame, "authorization required");
      dialog.get(user, password);
      if (!confirmed) {
        lock_t lock(lock_);
        prompt_requested_ = false;  // the caller disconnects; the waiting threads are stopped
        return false;
      }
    }
    const std::string hash_word = ox::password_hash(user, password);
    // Held from storing the pair to waking the waiters, so no thread can queue in between and be
    // missed. On continue it is released before the dialog shows again.
    lock_t lock(lock_);
    user_ = user;
    hash_word_ = hash_word;
    if (tried_.count(user_ + hash_word_)) {
      message = "You already tried that. Try a different username and password.";
      continue;
    }
    // Every waiting thread, including one that queued while the dialog was open, retries now.
    for (ox::pproc::event_t* waiter : waiting_) waiter->set();
    waiting_.clear();
    prompt_requested_ = false;
    return true;
  }
}

void credential_store_t::forget(ox::pproc::event_t* event) {
  lock_t lock(lock_);
  // The list holds plain pointers, so an event must be taken out before it is destroyed; this
  // removes every copy of it.
  std::erase(waiting_, event);
}

bool credential_store_t::prompt_requested() {
  lock_t lock(lock_);
  return prompt_requested_;
}

std::size_t credential_store_t::waiting_count() {
  lock_t lock(lock_);
  return waiting_.size();
}

std::string credential_store_t::user() {
  lock_t lock(lock_);
  return user_;
}

std::string credential_store_t::hash_word() {
  lock_t lock(lock_);
  return hash_word_;
}

credential_store_t& credential_store() {
  static credential_store_t store;
  return store;
}

}  // namespace oxcman
