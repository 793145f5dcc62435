// Counts the blocks allocated through the global operator new that are not yet deleted, so a test
// can check that an owner frees everything it allocated.
#pragma once

namespace odb3_test {

long live_allocations();

}  // namespace odb3_test
