/*
 * Checks that a last-error value set on one thread is not seen by another, and that closing a
 * handle twice fails the second time with ERROR_INVALID_HANDLE.
 */
#include "plat/win32.h"

#include <gtest/gtest.h>

#include <thread>

TEST(last_error, is_per_thread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(handle_table, close_twice_fails_with_invalid_handle) {
  HANDLE h = plat::handle_insert(std::make_shared<plat::kernel_object_t>());
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
