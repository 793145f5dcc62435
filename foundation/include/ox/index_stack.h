// An odometer over a list of limits: the first pushed index turns fastest and carries into the
// next one; the stack is done once the last index wraps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ox {

class index_t {
public:
  index_t(std::int32_t limit, index_t* carry) : limit(limit), carry(carry) {}

  // Counts up; true while the count stays below the limit. Otherwise the count returns to 0 and
  // the carry target counts instead (false when there is none).
  bool increment();

  std::int32_t limit;
  std::int32_t count = 0;
  index_t* carry;
};

class index_stack_t {
public:
  // Empty and done.
  index_stack_t() = default;
  index_stack_t(const index_stack_t&) = delete;
  index_stack_t& operator=(const index_stack_t&) = delete;

  // Adds an index at count 0 that the previous one carries into. A limit other than 0 makes the
  // stack run; a limit of 0 leaves it as it was.
  void push(std::int32_t limit);
  // Counts the first pushed index up; done once the carry leaves the last one.
  void increment();

  bool running() const { return !done_; }
  bool done() const { return done_; }
  std::size_t size() const { return indices_.size(); }
  // The counts from the last pushed index to the first.
  std::vector<std::int32_t> counts() const;

private:
  std::vector<std::unique_ptr<index_t>> indices_;
  bool done_ = true;
};

}  // namespace ox
