// Win32 synchronisation wrappers of the plug-ins' thread base: an event and two kinds of
// recursive critical section.
#pragma once

#include "plat/types.h"
#include "plat/kernel.h"

#include <string>

namespace ox::pproc {

// One unnamed, unsignalled Win32 event, manual or automatic reset.
class event_t {
public:
  explicit event_t(bool manual_reset);
  ~event_t();
  event_t(const event_t&) = delete;
  event_t& operator=(const event_t&) = delete;

  void set();
  void reset();
  // True only when the event was signalled within the time; a time-out or failed wait is false.
  bool wait(DWORD milliseconds);
  HANDLE handle() const { return handle_; }

private:
  HANDLE handle_;
};

// A recursive lock, taken with lock_t.
class critical_section_t {
public:
  critical_section_t();
  ~critical_section_t();
  critical_section_t(const critical_section_t&) = delete;
  critical_section_t& operator=(const critical_section_t&) = delete;

  class lock_t {
  public:
    explicit lock_t(critical_section_t& section) : section_(&section) { EnterCriticalSection(&section_->section_); }
    ~lock_t() { LeaveCriticalSection(&section_->section_); }
    lock_t(const lock_t&) = delete;
    lock_t& operator=(const lock_t&) = delete;

  private:
    critical_section_t* section_;
  };

private:
  CRITICAL_SECTION section_;
};

// A recursive lock entered and left explicitly; the name is kept and never read.
class named_critical_section_t {
public:
  explicit named_critical_section_t(const std::string& name = std::string());
  ~named_critical_section_t();
  named_critical_section_t(const named_critical_section_t&) = delete;
  named_critical_section_t& operator=(const named_critical_section_t&) = delete;

  void enter() { EnterCriticalSection(&section_); }
  void leave() { LeaveCriticalSection(&section_); }
  const std::string& name() const { return name_; }

  // Scoped enter and leave.
  class lock_t {
  public:
    explicit lock_t(named_critical_section_t& section) : section_(&section) { section_->enter(); }
    ~lock_t() { section_->leave(); }
    lock_t(const lock_t&) = delete;
    lock_t& operator=(const lock_t&) = delete;

  private:
    named_critical_section_t* section_;
  };

private:
  std::string name_;
  CRITICAL_SECTION section_;
};

}  // namespace ox::pproc
