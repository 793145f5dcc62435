/*
 * Lets accesses to a registered mapping carry on after SIGBUS by putting anonymous memory in its
 * place. add installs the handler on its first call and publishes a slot; the handler calls
 * recover, which searches the slots, and passes faults it cannot place to the previous action.
 * Writers of the table hold table_lock, while the handler relies on atomics alone. tripped must be
 * asked before remove, which forgets the base.
 */
#include "mapping_guard.h"

#include "signal_chain.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat::mapping_guard {

namespace {

struct slot_t {
  std::atomic<std::uintptr_t> base{0};
  std::atomic<std::size_t> length{0};
  std::atomic<int> users{0};  // handlers looking at the slot
  std::atomic<bool> tripped{false};
};

constexpr std::size_t slot_count = 4096;
slot_t slots[slot_count];
std::mutex table_lock;
struct sigaction previous_action;
std::once_flag handler_installed;

void bus_handler(int signal, siginfo_t* info, void* context) {
  if (recover(info)) return;
  pass_signal_on(previous_action, signal, info, context);
}

}  // namespace

bool add(void* base, std::size_t length) {
  std::call_once(handler_installed, [] {
    struct sigaction action {};
    action.sa_sigaction = bus_handler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
  });
  std::lock_guard<std::mutex> guard(table_lock);
  for (slot_t& slot : slots) {
    if (slot.base.load() != 0) continue;
    slot.tripped = false;
    slot.length = length;
    // Stored last: a nonzero base is what makes the slot visible to recover, which then needs the
    // right length.
    slot.base = reinterpret_cast<std::uintptr_t>(base);
    return true;
  }
  return false;
}

void remove(void* base) {
  std::lock_guard<std::mutex> guard(table_lock);
  for (slot_t& slot : slots) {
    if (slot.base.load() != reinterpret_cast<std::uintptr_t>(base)) continue;
    slot.base = 0;
    // recover raises users before it reads base, so it either sees zero or is waited for here.
    // Otherwise its mmap could land on an address range already given to something else.
    while (slot.users.load() != 0) {
    }
    slot.length = 0;
    return;
  }
}

bool tripped(const void* base) {
  for (const slot_t& slot : slots)
    if (slot.base.load() == reinterpret_cast<std::uintptr_t>(base)) return slot.tripped.load();
  return false;
}

bool recover(const siginfo_t* info) {
  if (!info || info->si_code != BUS_ADRERR) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (slot_t& slot : slots) {
    ++slot.users;
    const std::uintptr_t base = slot.base.load();
    const std::size_t length = slot.length.load();
    bool recovered = false;
    // Subtracting avoids overflow in base + length. With base 0x10000 and length 0x2000, address
    // 0x11FFF gives 0x1FFF and matches; 0x12000 gives 0x2000 and does not.
    if (base != 0 && address >= base && address - base < length) {
      void* fresh = mmap(reinterpret_cast<void*>(base), length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      recovered = fresh == reinterpret_cast<void*>(base);
      if (recovered) slot.tripped = true;
    }
    --slot.users;
    if (recovered) return true;
  }
  return false;
}

}  // namespace plat::mapping_guard
