// Shared mappings of files that another process can truncate. An access past the end of such a
// file raises SIGBUS; for a guarded mapping the fault handler replaces the whole mapping with
// private zero pages instead, so the access completes and reads zeros, and the mapping counts as
// tripped. The registry is a fixed table of atomics that the handler reads without locks.
#pragma once

#include <signal.h>

#include <cstddef>

namespace plat::mapping_guard {

// Guards [base, base + length); false when the table is full (the mapping is then unguarded).
bool add(void* base, std::size_t length);
// Before the mapping goes: forgets it, waiting for a handler that is replacing it.
void remove(void* base);
// Whether the mapping at base was replaced after its file shrank.
bool tripped(const void* base);
// For fault handlers: true when the fault lay in a guarded mapping, which is now replaced.
bool recover(const siginfo_t* info);

}  // namespace plat::mapping_guard
