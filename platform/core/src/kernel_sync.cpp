// Events, mutexes and semaphores, unnamed in this process's memory or named in shared memory.
#include "kernel_named.h"

#include "plat/base.h"
#include "plat/kernel.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::int64_t first_poll_ns = 1000000;
constexpr std::int64_t longest_poll_ns = 50000000;

std::uint32_t* futex_word(std::atomic<std::uint32_t>& a) { return reinterpret_cast<std::uint32_t*>(&a); }

// A blocking wait on one shared word for named objects: sleeps on the word's futex until a
// holder in any process changes it, then tries again. A polled wait also looks again at a short,
// growing interval, for changes that nobody announces on the word.
template <class Try>
DWORD wait_on_word(std::atomic<std::uint32_t>& word, DWORD milliseconds, bool polled, Try try_acquire) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
  std::int64_t poll = first_poll_ns;
  for (;;) {
    const std::uint32_t seen = word.load();
    switch (try_acquire()) {
      case acquire_t::yes: return WAIT_OBJECT_0;
      case acquire_t::abandoned: return WAIT_ABANDONED_0;
      case acquire_t::no: break;
    }
    std::int64_t slice = 3600LL * 1000000000LL;
    if (milliseconds != INFINITE) {
      const auto now = clock_type::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      slice = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
    }
    if (polled) {
      slice = std::min(slice, poll);
      poll = std::min(poll * 2, longest_poll_ns);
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
    result = wait_on_word(state_->signalled, milliseconds, false,
                          [this] { return take() ? acquire_t::yes : acquire_t::no; });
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
    result = wait_on_word(state_->count, milliseconds, false,
                          [this] { return take() ? acquire_t::yes : acquire_t::no; });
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

// A mutex is owned by a thread, counted per thread, and abandoned when its owner thread ends
// holding it. Within a process a core per mutex keeps the owner; every handle to the mutex in the
// process shares it.
//
// Between processes (named mutexes) nothing that names a thread or a process by its number decides
// who holds it: in a pid namespace of its own every sandboxed program is pid 2, and so are the
// threads that take the mutex. The process that holds it holds instead a lock on the object's
// file, tied to its own open file description, which the kernel drops however the process ends;
// and the holder sets a mark in the shared state, cleared at release. A taker that gets the lock
// and finds the mark set knows that the holder ended without letting go: the mutex is abandoned.

struct mutex_shared_t {
  std::atomic<std::uint32_t> held;      // set while held; left set by a holder that ended
  std::atomic<std::uint32_t> released;  // bumped at each release: the word waiters sleep on
};

class mutex_core_t;

// The mutexes a thread holds. Its destructor runs as the thread ends (the main thread's at exit),
// and abandons those it still holds.
class thread_holds_t {
public:
  thread_holds_t() = default;
  thread_holds_t(const thread_holds_t&) = delete;
  thread_holds_t& operator=(const thread_holds_t&) = delete;
  ~thread_holds_t();
  void add(std::shared_ptr<mutex_core_t> core) { held_.push_back(std::move(core)); }
  void remove(const mutex_core_t* core) {
    auto it = std::find_if(held_.begin(), held_.end(), [core](const auto& c) { return c.get() == core; });
    if (it != held_.end()) held_.erase(it);
  }

private:
  std::vector<std::shared_ptr<mutex_core_t>> held_;
};

thread_holds_t& this_thread() {
  thread_local thread_holds_t holds;
  return holds;
}

// The byte of a named mutex's file that its holder process locks.
bool file_lock(int fd, short type) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

class mutex_core_t : public std::enable_shared_from_this<mutex_core_t> {
public:
  mutex_core_t() = default;
  explicit mutex_core_t(std::shared_ptr<named::region_t> region)
      : region_(std::move(region)), shared_(static_cast<mutex_shared_t*>(region_->state())) {}

  bool named() const { return region_ != nullptr; }
  std::atomic<std::uint32_t>& released_word() { return shared_->released; }

  acquire_t try_acquire() {
    thread_holds_t& me = this_thread();
    std::lock_guard<std::mutex> guard(lock_);
    if (owner_ == &me) {
      ++depth_;
      return acquire_t::yes;
    }
    if (owner_) return acquire_t::no;
    bool abandoned = false;
    if (shared_) {
      if (!file_lock(region_->fd(), F_WRLCK)) return acquire_t::no;  // held in another process
      abandoned = shared_->held.exchange(1) != 0;
    } else {
      abandoned = std::exchange(abandoned_, false);
    }
    own(me);
    return abandoned ? acquire_t::abandoned : acquire_t::yes;
  }

  // The creator's initial ownership: the file lock and the mark were taken as the object was made.
  void adopt() {
    std::lock_guard<std::mutex> guard(lock_);
    own(this_thread());
  }

  bool release() {
    thread_holds_t& me = this_thread();
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (owner_ != &me) return false;
      if (--depth_ > 0) return true;
      owner_ = nullptr;
      if (shared_) shared_->held.store(0);
      let_go();
    }
    me.remove(this);
    return true;
  }

  // The owner thread ends holding it: abandoned, for this process and the others.
  void owner_ended(const thread_holds_t* holds) {
    std::lock_guard<std::mutex> guard(lock_);
    if (owner_ != holds) return;
    owner_ = nullptr;
    depth_ = 0;
    if (!shared_) abandoned_ = true;  // a named one keeps its mark set for the next taker
    let_go();
  }

private:
  void own(thread_holds_t& me) {
    owner_ = &me;
    depth_ = 1;
    me.add(shared_from_this());
  }
  // Called with the lock held, once the owner is gone.
  void let_go() {
    if (shared_) {
      file_lock(region_->fd(), F_UNLCK);
      shared_->released.fetch_add(1);
      named::wake_all(futex_word(shared_->released));
    }
    kernel_signal();
  }

  std::shared_ptr<named::region_t> region_;  // null for an unnamed mutex
  mutex_shared_t* shared_ = nullptr;
  std::mutex lock_;
  const thread_holds_t* owner_ = nullptr;
  std::uint32_t depth_ = 0;
  bool abandoned_ = false;  // an unnamed mutex's owner ended holding it
};

thread_holds_t::~thread_holds_t() {
  while (!held_.empty()) {
    std::shared_ptr<mutex_core_t> core = std::move(held_.back());
    held_.pop_back();
    core->owner_ended(this);
  }
}

class mutex_object_t : public waitable_t {
public:
  explicit mutex_object_t(std::shared_ptr<mutex_core_t> core) : core_(std::move(core)) {}

  acquire_t try_acquire() override { return core_->try_acquire(); }
  // A release or a holder's end in another process signals nothing here.
  bool polled() const override { return core_->named(); }
  bool wait_alone(DWORD milliseconds, DWORD& result) override {
    if (!core_->named()) return false;
    // Releases wake the waiters through the shared word; a holder process that ends wakes nobody,
    // and the kernel has no timed wait for the file lock that would tell it, so the wait also
    // looks again at a short, growing interval.
    result = wait_on_word(core_->released_word(), milliseconds, true, [this] { return core_->try_acquire(); });
    return true;
  }

  bool release() { return core_->release(); }

private:
  std::shared_ptr<mutex_core_t> core_;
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
  auto r = named::create(name, named::kind_t::event, 0, [](named::region_t& region, void* context) {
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
    auto core = std::make_shared<mutex_core_t>();
    if (initial_owner) core->adopt();
    return publish(std::make_shared<mutex_object_t>(std::move(core)), false);
  }
  // The creator takes its initial ownership as the object is made, before any other process can
  // open it.
  struct wanted_t {
    bool owner;
    bool taken;
  } wanted{initial_owner != 0, false};
  auto r = named::create(name, named::kind_t::mutex, 0, [](named::region_t& region, void* context) {
    auto* w = static_cast<wanted_t*>(context);
    auto* shared = new (region.state()) mutex_shared_t{};
    if (w->owner && file_lock(region.fd(), F_WRLCK)) {
      shared->held.store(1);
      w->taken = true;
    }
  }, &wanted);
  if (!r.region) return nullptr;
  auto core = r.region->local<mutex_core_t>([&] { return std::make_shared<mutex_core_t>(r.region); });
  if (wanted.taken) core->adopt();
  return publish(std::make_shared<mutex_object_t>(std::move(core)), r.existed);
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
  auto r = named::create(name, named::kind_t::semaphore, 0, [](named::region_t& region, void* context) {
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
