// A message-mode named pipe served by one instance, driven by one thread with overlapped connect
// and read and bounded waits, so the thread can look for a stop request between waits.
//
// Creating, disconnecting and closing take the inter-process lock; connect, read and wait do not.
// The server only reads.
#pragma once

#include "quorin/exception.h"
#include "quorin/windows/event.h"
#include "quorin/windows/interprocess_lock.h"

#include "ox/exception.h"
#include "plat/named_pipe.h"
#include "plat/win32.h"

#include <cstdint>
#include <string>

namespace quorin::windows {

// Every wait on a pipe event lasts at most this long.
inline constexpr std::int32_t pipe_wait_ms = 1200;

// The console lines of pipe creation (kept out of the templates).
void log_pipe_line(const std::string& line);

template <class M>
class named_pipe_T {
public:
  explicit named_pipe_T(const std::string& name) : name_(name), read_event_(signalled) {
    if (name.find('\\') != std::string::npos)
      throw precondition_exception_t(QUORIN_FUNCTION, "Name contains backslashes.\n" + name);
    read_overlapped_.hEvent = read_event_.handle();
  }
  virtual ~named_pipe_T() {
    try {
      close();
    } catch (...) {
      // a destructor cannot report; the events close with their members
    }
  }
  named_pipe_T(const named_pipe_T&) = delete;
  named_pipe_T& operator=(const named_pipe_T&) = delete;

  const std::string& name() const { return name_; }
  std::string full_name() const { return "\\\\.\\PIPE\\" + name_; }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool read_pending() const { return read_pending_; }
  // The limit of every wait on this pipe; only tests and fuzzing shorten it.
  std::int32_t wait_ms() const { return wait_ms_; }
  void set_wait_ms(std::int32_t milliseconds) { wait_ms_ = milliseconds; }

  // Reads exactly one message of sizeof(M) bytes, waiting at most wait_ms(). On time-out the
  // read stays pending until the caller disconnects the client (or closes the pipe).
  waitable_operation_result_t read_message(M& message) {
    discard_pending_read();
    DWORD done = 0;
    if (!ReadFile(handle_, &message, sizeof(M), &done, &read_overlapped_)) {
      const DWORD error = GetLastError();
      // ERROR_MORE_DATA completes the record at once; its failure is collected below.
      if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
        throw ox::exception_t("Could not read from pipe - error %d", static_cast<int>(error));
    }
    read_pending_ = true;
    if (read_event_.wait_until_signalled(wait_ms_) == waitable_operation_result_t::timed_out)
      return waitable_operation_result_t::timed_out;
    const BOOL ok = GetOverlappedResult(handle_, &read_overlapped_, &done, FALSE);
    const DWORD error = GetLastError();
    read_event_.reset_event();
    read_pending_ = false;
    if (!ok) throw ox::exception_t("Read from pipe failed, error = %d", static_cast<int>(error));
    if (done != sizeof(M))
      throw ox::exception_t("Pipe requested %d bytes but actually received %d bytes", static_cast<int>(sizeof(M)),
                            static_cast<int>(done));
    return waitable_operation_result_t::signalled;
  }

  // Closes the pipe handle if it is open; a pending read ends with it.
  void close() {
    interprocess_lock_t lock;
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
    forget_pending_read();
  }

protected:
  // After a disconnect or close the layer no longer completes the read: the event may be set or
  // not, so it is reset before it serves another read.
  void forget_pending_read() {
    if (!read_pending_) return;
    read_event_.reset_event();
    read_pending_ = false;
  }
  // A read left pending by a time-out without a disconnect is cancelled first.
  void discard_pending_read() {
    if (!read_pending_) return;
    CancelIo(handle_);
    forget_pending_read();
  }

  std::string name_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool read_pending_ = false;
  std::int32_t wait_ms_ = pipe_wait_ms;
  manual_reset_event_t read_event_;
  OVERLAPPED read_overlapped_{};
};

template <class M>
class named_pipe_server_T : public named_pipe_T<M> {
public:
  explicit named_pipe_server_T(const std::string& name) : named_pipe_T<M>(name), connect_event_(signalled) {
    connect_overlapped_.hEvent = connect_event_.handle();
  }
  ~named_pipe_server_T() override = default;

  std::uint32_t default_timeout() const { return default_timeout_; }
  bool listen_pending() const { return listen_pending_; }

  // One instance, message mode, overlapped, remote clients refused from system version 6.0 on.
  void create() {
    interprocess_lock_t lock;
    const bool reject_remote = os_version_info_t().at_least(os_version_info_t(6, 0));
    const std::string full = this->full_name();
    DWORD mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
    if (reject_remote) mode |= PIPE_REJECT_REMOTE_CLIENTS;
    HANDLE h = CreateNamedPipeA(full.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, mode, 1, 4 * sizeof(M),
                                4 * sizeof(M), default_timeout_, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      log_pipe_line("Failed to create Server Pipe called " + full);
      throw ox::exception_t("Could not create named pipe '%s' - error %d", full.c_str(), static_cast<int>(error));
    }
    this->handle_ = h;
    log_pipe_line("Created Server Pipe called " + full);
  }

  // Starts an overlapped connect; returns the event that the connect signals.
  manual_reset_event_t& start_listen() {
    if (!ConnectNamedPipe(this->handle_, &connect_overlapped_)) {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        // The layer leaves the record alone here: mark it complete for complete_listen.
        connect_overlapped_.Internal = ERROR_SUCCESS;
        connect_overlapped_.InternalHigh = 0;
        connect_event_.signal_event();
      } else if (error != ERROR_IO_PENDING)
        throw ox::exception_t("Failed to start listen operation on named pipe, error = %d", static_cast<int>(error));
    } else {
      connect_overlapped_.Internal = ERROR_SUCCESS;
      connect_event_.signal_event();
    }
    listen_pending_ = true;
    return connect_event_;
  }

  // Finishes a connect whose event was signalled.
  void complete_listen() {
    DWORD done = 0;
    const BOOL ok = GetOverlappedResult(this->handle_, &connect_overlapped_, &done, FALSE);
    const DWORD error = GetLastError();
    connect_event_.reset_event();
    listen_pending_ = false;
    if (!ok) throw ox::exception_t("Pipe listen failed, error = %d", static_cast<int>(error));
  }

  // Drops the connected client; a read it left pending is collected and discarded.
  void disconnect() {
    interprocess_lock_t lock;
    if (!DisconnectNamedPipe(this->handle_)) {
      const DWORD error = GetLastError();
      throw ox::exception_t("Failed to disconnect pipe clients, error = %d", static_cast<int>(error));
    }
    this->forget_pending_read();
  }

private:
  std::uint32_t default_timeout_ = 1000;
  bool listen_pending_ = false;
  manual_reset_event_t connect_event_;
  OVERLAPPED connect_overlapped_{};
};

}  // namespace quorin::windows
