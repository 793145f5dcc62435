// Waits over the process's kernel objects. Every local state change bumps one generation word and
// wakes its futex, so a waiter that read the word before looking at its objects cannot miss a
// change made after it looked. Objects changed from outside the process are polled with a
// growing interval.
#include "plat/kernel.h"
#include "plat/time.h"
#include "plat/base.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

namespace plat {

namespace {

std::atomic<std::uint32_t> generation{0};

void futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected, std::chrono::nanoseconds slice) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(slice.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(slice.count() % 1000000000);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, &ts, nullptr, 0);
}

constexpr auto first_poll = std::chrono::microseconds(500);
constexpr auto longest_poll = std::chrono::milliseconds(10);

}  // namespace

void kernel_signal() {
  generation.fetch_add(1, std::memory_order_seq_cst);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&generation), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

DWORD wait_any(const std::shared_ptr<waitable_t>* objects, DWORD count, DWORD milliseconds) {
  using clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  bool any_polled = false;
  for (DWORD i = 0; i < count; ++i) any_polled = any_polled || objects[i]->polled();
  std::chrono::nanoseconds poll = first_poll;
  for (;;) {
    const std::uint32_t seen = generation.load(std::memory_order_seq_cst);
    for (DWORD i = 0; i < count; ++i) {
      switch (objects[i]->try_acquire()) {
        case acquire_t::yes: return WAIT_OBJECT_0 + i;
        case acquire_t::abandoned: return WAIT_ABANDONED_0 + i;
        case acquire_t::no: break;
      }
    }
    std::chrono::nanoseconds slice = std::chrono::hours(1);
    if (!forever) {
      const auto now = clock::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      slice = deadline - now;
    }
    if (any_polled) {
      slice = std::min(slice, poll);
      poll = std::min<std::chrono::nanoseconds>(poll * 2, longest_poll);
    }
    futex_wait(&generation, seen, slice);
  }
}

bool waitable_t::wait_alone(DWORD, DWORD&) { return false; }

}  // namespace plat

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  // All-of waits are not used by the system; refusing them is better than a wrong answer.
  if (wait_all || count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(wait_all ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<plat::waitable_t>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = plat::handle_get<plat::waitable_t>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  if (count == 1) {
    DWORD result = WAIT_FAILED;
    if (objects[0]->wait_alone(milliseconds, result)) return result;
  }
  return plat::wait_any(objects.data(), count, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  if (plat::sleep_by_hook(milliseconds)) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(milliseconds / 1000);
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}
