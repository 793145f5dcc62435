// The kiosk's receive loop fed by a client over the pipe's socket: messages of 0 to 2,000 bytes,
// well-formed codes with texts that may lack a terminator, silences and closes. Waits last 1 ms
// instead of 1200 and a restart does not pause, so the loop runs on the fuzzer's time. Checks:
// no name longer than 260 characters or holding control characters is handed on, and once the
// client has gone the loop is back to listening within a few passes.
#include "quorin/vexa_kiosk/rx_worker.h"

#include "ox/console.h"
#include "plat/named_pipe.h"
#include "plat/win32.h"

#include "fuzz_console.h"
#include "fuzz_sandbox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

namespace kipc = quorin::vexa_kiosk_ipc;
using quorin::vexa_kiosk::State_WaitingForClientToConnect;

class fuzz_worker_t : public quorin::vexa_kiosk::vexa_kiosk_rx_worker_t {
public:
  fuzz_worker_t() { pipe_.set_wait_ms(1); }
  using vexa_kiosk_rx_worker_t::step;

protected:
  void on_load_message(const std::string& name) override {
    if (name.size() > kipc::message_text_size || kipc::has_control_characters(name)) std::abort();
  }
  void pause_after_failure() override {}
};

struct input_t {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool empty() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string bytes(std::size_t n) {
    n = std::min(n, size - std::min(at, size));
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
};

// Steps until the loop waits for a client, at most a few passes.
void settle(fuzz_worker_t& worker) {
  for (int i = 0; i < 8 && worker.state() != State_WaitingForClientToConnect; ++i) worker.step();
  if (worker.state() != State_WaitingForClientToConnect) std::abort();
}

// A client that went before the loop read its end still holds the one instance: the pipe is busy
// until the loop has taken that client, read the end and listened again. The loop listens, so
// the pipe opens within a bounded number of passes.
HANDLE open_client(fuzz_worker_t& worker) {
  for (int pass = 0; pass < 2000; ++pass) {
    settle(worker);
    const HANDLE client = CreateFileA("\\\\.\\pipe\\quorin_vexa_kiosk", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) return client;
    if (GetLastError() != ERROR_PIPE_BUSY) break;
    worker.step();
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The pipe lives in the runtime folder; the sandbox is made before the worker, so it goes after.
  static const fuzz::sandbox_t runtime("kiosk_pipe_fuzz");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  fuzz::quiet_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_worker_t worker;
  fuzz::quiet_console().str({});
  input_t in{data, size};
  settle(worker);
  HANDLE client = INVALID_HANDLE_VALUE;
  for (int ops = 0; !in.empty() && ops < 64; ++ops) {
    if (client == INVALID_HANDLE_VALUE) client = open_client(worker);
    std::string message;
    switch (in.byte() % 4) {
      case 0: {  // any bytes, 0 to 2,000 of them (none: silence)
        const std::size_t length = (in.byte() | in.byte() << 8) % 2001;
        message = in.bytes(length);
        break;
      }
      case 1: {  // a known or unknown code with a text that may fill all 260 characters
        static const std::uint32_t codes[] = {kipc::code_load, kipc::code_ping, kipc::code_disconnect, 0x58585858};
        const std::uint32_t code = codes[in.byte() % 4];
        const kipc::vexa_kiosk_ipc_message_t m = kipc::make_message(code, in.bytes(in.byte() + in.byte()));
        message.assign(reinterpret_cast<const char*>(&m), sizeof m);
        break;
      }
      case 2:  // the client closes
        CloseHandle(client);
        client = INVALID_HANDLE_VALUE;
        worker.step();
        continue;
      case 3:  // silence
        break;
    }
    DWORD done = 0;
    if (!message.empty() && !WriteFile(client, message.data(), static_cast<DWORD>(message.size()), &done, nullptr)) {
      CloseHandle(client);  // dropped by the server meanwhile
      client = INVALID_HANDLE_VALUE;
    }
    worker.step();
    if (worker.state() == State_WaitingForClientToConnect) worker.step();  // accepted, then read
  }
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  worker.step();
  settle(worker);
  return 0;
}
