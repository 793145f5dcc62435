// Events, mutexes and semaphores, unnamed in this process's memory or named in shared memory.
#include "kernel_named.h"

#include "plat/base.h"
#include "plat/kernel.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

namespace plat {

namespace {

using clock_type = std::chrono::steady_clock;

std::uint32_t* futex_word(std::atomic<std::uint32_t>& a) { return reinterpret_cast<std::uint32_t*>(&a); }

// A blocking wait on one shared word for named objects: sleeps on the word's futex until a
// holder in any process changes it, then tries again.
template <class Try>
DWORD wait_on_word(std::atomic<std::uint32_t>& word, DWORD milliseconds, Try try_acquire) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
  for (;;) {
    const std::uint32_t seen = word.load();
    if (try_acquire()) return WAIT_OBJECT_0;
    std::int64_t slice = 3600LL * 1000000000LL;
    if (milliseconds != INFINITE) {
      const auto now = clock_type::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      slice = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
    }
    named::wait_while(futex_word(word), seen, slice);
  }
}

HANDLE publish(std::shared_ptr<kernel_object_t> object, bool existed) {
  HANDLE h = handle_insert(std::move(object));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

bool unnamed(LPCSTR name) { return !name || !*name; }

// ---- events ----

struct event_state_t {
  std::atomic<std::uint32_t> signalled;
  std::uint32_t manual;
};

class event_object_t : public waitable_t {
public:
  explicit event_object_t(std::shared_ptr<named::region_t> region)
      : region_(std::move(region)), state_(static_cast<event_state_t*>(region_->state())) {}
  event_object_t(bool manual, bool initial) : state_(&own_) {
    own_.signalled = initial ? 1 : 0;
    own_.manual = manual ? 1 : 0;
  }

  acquire_t try_acquire() override { return take() ? acquire_t::yes : acquire_t::no; }
  bool polled() const override { return region_ != nullptr; }
  bool wait_alone(DWORD milliseconds, DWORD& result) override {
    if (!region_) return false;
    result = wait_on_word(state_->signalled, milliseconds, [this] { return take(); });
    return true;
  }

  void set() {
    state_->signalled.store(1);
    kernel_signal();
    if (region_) named::wake_all(futex_word(state_->signalled));
  }
  void reset() { state_->signalled.store(0); }

private:
  bool take() {
    if (state_->manual) return state_->signalled.load() != 0;
    std::uint32_t expected = 1;
    return state_->signalled.compare_exchange_strong(expected, 0);
  }

  std::shared_ptr<named::region_t> region_;
  event_state_t own_{};
  event_state_t* state_;
};

// ---- semaphores ----

struct semaphore_state_t {
  std::atomic<std::uint32_t> count;
  std::uint32_t maximum;
};

class semaphore_object_t : public waitable_t {
public:
  explicit semaphore_object_t(std::shared_ptr<named::region_t> region)
      : region_(std::move(region)), state_(static_cast<semaphore_state_t*>(region_->state())) {}
  semaphore_object_t(std::uint32_t initial, std::uint32_t maximum) : state_(&own_) {
    own_.count = initial;
    own_.maximum = maximum;
  }

  acquire_t try_acquire() override { return take() ? acquire_t::yes : acquire_t::no; }
  bool polled() const override { return region_ != nullptr; }
  bool wait_alone(DWORD milliseconds, DWORD& result) override {
    if (!region_) return false;
    result = wait_on_word(state_->count, milliseconds, [this] { return take(); });
    return true;
  }

  bool release(std::uint32_t n, std::uint32_t& previous) {
    std::uint32_t c = state_->count.load();
    do {
      if (n > state_->maximum - c) return false;
    } while (!state_->count.compare_exchange_weak(c, c + n));
    previous = c;
    kernel_signal();
    if (region_) named::wake_all(futex_word(state_->count));
    return true;
  }

private:
  bool take() {
    std::uint32_t c = state_->count.load();
    while (c > 0)
      if (state_->count.compare_exchange_weak(c, c - 1)) return true;
    return false;
  }

  std::shared_ptr<named::region_t> region_;
  semaphore_state_t own_{};
  semaphore_state_t* state_;
};

// ---- mutexes ----

// A robust recursive pthread mutex: the kernel marks it when its owner thread ends, which is
// Win32's abandoned mutex, whether the owner was in this process or another one.
void init_mutex(pthread_mutex_t* m, bool shared) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

class mutex_object_t : public waitable_t {
public:
  explicit mutex_object_t(std::shared_ptr<named::region_t> region)
      : region_(std::move(region)), mutex_(static_cast<pthread_mutex_t*>(region_->state())) {}
  mutex_object_t() : own_(new pthread_mutex_t), mutex_(own_.get()) { init_mutex(mutex_, false); }
  ~mutex_object_t() override {
    // The kernel writes into a mutex when its owner thread ends; memory that an owner may still
    // reach is never given back.
    if (owned()) {
      if (region_) region_->keep_forever();
      (void)own_.release();
    } else if (own_) {
      pthread_mutex_destroy(mutex_);
    }
  }

  acquire_t try_acquire() override { return settle(pthread_mutex_trylock(mutex_)); }
  bool polled() const override { return true; }  // a release elsewhere does not signal this process
  bool wait_alone(DWORD milliseconds, DWORD& result) override {
    int rc;
    if (milliseconds == INFINITE) {
      rc = pthread_mutex_lock(mutex_);
    } else {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      ts.tv_sec += static_cast<time_t>(milliseconds / 1000);
      ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
      if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
      }
      rc = pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &ts);
    }
    switch (settle(rc)) {
      case acquire_t::yes: result = WAIT_OBJECT_0; break;
      case acquire_t::abandoned: result = WAIT_ABANDONED_0; break;
      case acquire_t::no:
        if (rc == ETIMEDOUT) {
          result = WAIT_TIMEOUT;
        } else {
          SetLastError(ERROR_INVALID_HANDLE);
          result = WAIT_FAILED;
        }
        break;
    }
    return true;
  }

  bool release() {
    if (pthread_mutex_unlock(mutex_) != 0) return false;
    kernel_signal();
    return true;
  }

  bool lock_now() { return settle(pthread_mutex_lock(mutex_)) != acquire_t::no; }

private:
  acquire_t settle(int rc) {
    if (rc == 0) return acquire_t::yes;
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(mutex_);
      return acquire_t::abandoned;
    }
    return acquire_t::no;
  }
  bool owned() const { return (mutex_->__data.__lock & 0x3fffffff) != 0; }  // owner's thread id

  std::shared_ptr<named::region_t> region_;
  std::unique_ptr<pthread_mutex_t> own_;
  pthread_mutex_t* mutex_;
};

template <class T>
std::shared_ptr<T> get(HANDLE h) {
  auto object = handle_get<T>(h);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

}  // namespace plat

using namespace plat;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  if (unnamed(name)) return publish(std::make_shared<event_object_t>(manual_reset != 0, initial_state != 0), false);
  event_state_t wanted{};
  wanted.signalled = initial_state ? 1 : 0;
  wanted.manual = manual_reset ? 1 : 0;
  auto r = named::create(name, named::kind_t::event, 0, [](named::region_t& region, const void* context) {
    auto* from = static_cast<const event_state_t*>(context);
    auto* to = new (region.state()) event_state_t{};
    to->signalled = from->signalled.load();
    to->manual = from->manual;
  }, &wanted);
  if (!r.region) return nullptr;
  return publish(std::make_shared<event_object_t>(std::move(r.region)), r.existed);
}

BOOL SetEvent(HANDLE event) {
  auto e = get<event_object_t>(event);
  if (!e) return FALSE;
  e->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = get<event_object_t>(event);
  if (!e) return FALSE;
  e->reset();
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  if (unnamed(name)) {
    auto m = std::make_shared<mutex_object_t>();
    if (initial_owner) m->lock_now();
    return publish(std::move(m), false);
  }
  auto r = named::create(name, named::kind_t::mutex, 0, [](named::region_t& region, const void* context) {
    auto* m = static_cast<pthread_mutex_t*>(region.state());
    init_mutex(m, true);
    if (*static_cast<const BOOL*>(context)) pthread_mutex_lock(m);
  }, &initial_owner);
  if (!r.region) return nullptr;
  return publish(std::make_shared<mutex_object_t>(std::move(r.region)), r.existed);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto m = get<mutex_object_t>(mutex);
  if (!m) return FALSE;
  if (!m->release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto initial = static_cast<std::uint32_t>(initial_count);
  const auto maximum = static_cast<std::uint32_t>(maximum_count);
  if (unnamed(name)) return publish(std::make_shared<semaphore_object_t>(initial, maximum), false);
  semaphore_state_t wanted{};
  wanted.count = initial;
  wanted.maximum = maximum;
  auto r = named::create(name, named::kind_t::semaphore, 0, [](named::region_t& region, const void* context) {
    auto* from = static_cast<const semaphore_state_t*>(context);
    auto* to = new (region.state()) semaphore_state_t{};
    to->count = from->count.load();
    to->maximum = from->maximum;
  }, &wanted);
  if (!r.region) return nullptr;
  return publish(std::make_shared<semaphore_object_t>(std::move(r.region)), r.existed);
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) {
  if (unnamed(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto r = named::open(name, named::kind_t::semaphore);
  if (!r.region) return nullptr;
  return publish(std::make_shared<semaphore_object_t>(std::move(r.region)), false);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LONG* previous_count) {
  auto s = get<semaphore_object_t>(semaphore);
  if (!s) return FALSE;
  std::uint32_t previous = 0;
  if (release_count <= 0 || !s->release(static_cast<std::uint32_t>(release_count), previous)) {
    SetLastError(release_count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previous_count) *previous_count = static_cast<LONG>(previous);
  return TRUE;
}
