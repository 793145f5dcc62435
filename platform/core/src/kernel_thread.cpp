// Threads as waitable kernel objects: the handle is signalled when the thread's function returns.
#include "plat/base.h"
#include "plat/kernel.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace plat {

namespace {

// Shared between the running thread, through start_t, and the handle table, so the exit code can
// still be read by handle after the thread has ended.
class thread_object_t : public waitable_t {
public:
  // Reading done does not reset it, so each waiter succeeds once the thread has ended, however
  // many there are.
  acquire_t try_acquire() override { return done.load() ? acquire_t::yes : acquire_t::no; }

  std::atomic<bool> done{false};
  std::atomic<DWORD> exit_code{STILL_ACTIVE};
  std::atomic<DWORD> id{0};
};

struct start_t {
  std::shared_ptr<thread_object_t> self;  // keeps the object while the thread runs
  DWORD (*routine)(void*);
  void* argument;
};

void* thread_main(void* p) {
  std::unique_ptr<start_t> start(static_cast<start_t*>(p));
  start->self->id = static_cast<DWORD>(syscall(SYS_gettid));
  start->self->id.notify_all();
  // The exit code is stored before done, so whoever sees the thread as ended reads its final code.
  // kernel_signal comes last because a woken waiter calls try_acquire again and must find done
  // already set.
  start->self->exit_code = start->routine(start->argument);
  start->self->done = true;
  kernel_signal();
  return nullptr;
}

HANDLE start_thread(DWORD (*routine)(void*), void* argument, DWORD* thread_id) {
  auto object = std::make_shared<thread_object_t>();
  auto* start = new start_t{object, routine, argument};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Once this succeeds, thread_main owns start and may already have freed it. Only after a failure
  // is it still ours to delete.
  const int rc = pthread_create(&thread, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The id is the one GetCurrentThreadId gives inside the thread, so it is known only once the
  // thread runs.
  object->id.wait(0);
  if (thread_id) *thread_id = object->id.load();
  return handle_insert(std::move(object));
}

}  // namespace

}  // namespace plat

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    DWORD* thread_id) {
  // Nonzero flags decide the error code even when start is null as well.
  if (!start || flags != 0) {  // suspended starts are not used
    SetLastError(flags ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return plat::start_thread(start, parameter, thread_id);
}

namespace {
struct crt_start_t {
  unsigned (*routine)(void*);
  void* argument;
};
DWORD crt_trampoline(void* p) {
  // Copied out and freed first, so the heap block is not held for as long as the routine runs.
  crt_start_t s = *static_cast<crt_start_t*>(p);
  delete static_cast<crt_start_t*>(p);
  return s.routine(s.argument);
}
}  // namespace

UINT_PTR _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* argument, unsigned flags, unsigned* thread_id) {
  if (!start || flags != 0) return 0;
  auto* s = new crt_start_t{start, argument};
  DWORD id = 0;
  HANDLE h = plat::start_thread(crt_trampoline, s, &id);
  if (!h) {
    // No thread was made, so the trampoline will not run to free this.
    delete s;
    return 0;
  }
  if (thread_id) *thread_id = id;
  return reinterpret_cast<UINT_PTR>(h);
}

// Gives STILL_ACTIVE, the field's initial value, until the thread's routine has returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
  auto t = plat::handle_get<plat::thread_object_t>(thread);
  if (!t || !exit_code) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = t->exit_code.load();
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
