/*
 * Steps a set of counters like an odometer, where the first one pushed turns fastest and each wrap
 * to 0 advances the one pushed after it.
 */
#include "ox/index_stack.h"

namespace ox {

bool index_t::increment() {
  // Wider arithmetic: a limit of INT32_MAX must wrap, not overflow.
  if (static_cast<std::int64_t>(count) + 1 < limit) {
    ++count;
    return true;
  }
  count = 0;
  return carry ? carry->increment() : false;
}

void index_stack_t::push(std::int32_t limit) {
  if (limit != 0) done_ = false;
  auto index = std::make_unique<index_t>(limit, nullptr);
  // The raw pointer stays valid as the vector grows, since each index_t has its own heap
  // allocation.
  if (!indices_.empty()) indices_.back()->carry = index.get();
  indices_.push_back(std::move(index));
}

void index_stack_t::increment() {
  if (indices_.empty()) {
    done_ = true;
    return;
  }
  if (!indices_.front()->increment()) done_ = true;
}

std::vector<std::int32_t> index_stack_t::counts() const {
  std::vector<std::int32_t> out;
  out.reserve(indices_.size());
  // Reversed so the slowest counter comes first: limits 2 then 3 run 0,0 then 0,1 then 1,0.
  for (auto it = indices_.rbegin(); it != indices_.rend(); ++it) out.push_back((*it)->count);
  return out;
}

}  // namespace ox
