// The descriptor owner. Whether a descriptor was closed is read from the other end of a pipe
// (hang-up once the write end is closed), never from its number, which another thread may have
// been given again meanwhile.
#include "plat/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

namespace {

// A pipe whose write end the test hands to owners; the read end tells whether it was closed.
class watched_pipe_t {
public:
  watched_pipe_t() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~watched_pipe_t() {
    if (read_ >= 0) ::close(read_);
  }
  int write_end() const { return write_; }
  bool write_end_closed() const {
    pollfd p{read_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  }

private:
  int read_ = -1, write_ = -1;
};

static_assert(!std::is_copy_constructible_v<plat::unique_fd_t> && !std::is_copy_assignable_v<plat::unique_fd_t>);
static_assert(std::is_nothrow_move_constructible_v<plat::unique_fd_t> &&
              std::is_nothrow_move_assignable_v<plat::unique_fd_t>);

TEST(unique_fd, closes_what_it_holds_when_it_goes_and_only_that) {
  watched_pipe_t kept, moved, assigned_over;
  {
    plat::unique_fd_t owner(kept.write_end());
    ASSERT_TRUE(owner) << "no pipe";
    plat::unique_fd_t second(std::move(owner));
    EXPECT_EQ(owner.get(), -1);
    EXPECT_EQ(second.get(), kept.write_end());

    plat::unique_fd_t third(assigned_over.write_end());
    third = std::move(second);  // drops what it held
    EXPECT_TRUE(assigned_over.write_end_closed());
    third = std::move(third);  // a move onto itself keeps the descriptor
    EXPECT_FALSE(kept.write_end_closed());

    plat::unique_fd_t gone(moved.write_end());
    EXPECT_FALSE(moved.write_end_closed());
  }
  EXPECT_TRUE(kept.write_end_closed());
  EXPECT_TRUE(moved.write_end_closed());
}

TEST(unique_fd, release_and_reset) {
  watched_pipe_t released, replaced, taken;
  {
    plat::unique_fd_t owner(released.write_end());
    EXPECT_EQ(owner.release(), released.write_end());
    EXPECT_FALSE(owner);
  }
  EXPECT_FALSE(released.write_end_closed()) << "a released descriptor is the caller's";
  ::close(released.write_end());

  plat::unique_fd_t owner(replaced.write_end());
  owner.reset(replaced.write_end());  // the same descriptor again: still held, not closed
  EXPECT_FALSE(replaced.write_end_closed());
  owner.reset(taken.write_end());
  EXPECT_TRUE(replaced.write_end_closed());
  EXPECT_EQ(owner.get(), taken.write_end());
  owner.reset();
  EXPECT_TRUE(taken.write_end_closed());
  EXPECT_EQ(owner.get(), -1);
}

// A failed open's -1 (or any negative value) holds nothing; closing nothing succeeds.
TEST(unique_fd, a_negative_descriptor_is_none) {
  for (int none : {-1, -9}) {
    plat::unique_fd_t owner(none);
    EXPECT_FALSE(owner) << none;
    EXPECT_EQ(owner.get(), -1) << none;
    EXPECT_EQ(owner.close(), 0) << none;
    owner.reset(none);
    EXPECT_EQ(owner.get(), -1) << none;
  }
}

// close reports the error once and leaves nothing held; errno is the caller's before and after,
// also when the owner goes.
TEST(unique_fd, close_reports_its_error_once_and_keeps_errno) {
  watched_pipe_t ends;
  plat::unique_fd_t owner(ends.write_end());
  errno = EDOM;
  EXPECT_EQ(owner.close(), 0);
  EXPECT_TRUE(ends.write_end_closed());
  EXPECT_EQ(owner.get(), -1);
  EXPECT_EQ(owner.close(), 0);

  // A number above the descriptor limit is open in no process: its close fails.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int never_open = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 30));
  plat::unique_fd_t stranger(never_open);
  EXPECT_EQ(stranger.close(), EBADF);
  EXPECT_EQ(stranger.get(), -1);
  EXPECT_EQ(errno, EDOM);
  {
    plat::unique_fd_t going(never_open);
  }
  EXPECT_EQ(errno, EDOM);
}

}  // namespace
