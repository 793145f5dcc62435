// A triple buffer between one writing and one reading thread, without a lock: the writer never
// writes into the slot the reader holds nor into the newest complete slot, so a read always copies
// a complete slot, the newest written before it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quorin {

template <class T>
class lock_free_shared_buffer_T {
public:
  lock_free_shared_buffer_T() = default;
  virtual ~lock_free_shared_buffer_T() = default;
  lock_free_shared_buffer_T(const lock_free_shared_buffer_T&) = delete;
  lock_free_shared_buffer_T& operator=(const lock_free_shared_buffer_T&) = delete;

  // Writer thread.
  void write(const T& value) {
    const std::uint32_t n = next_slot(reader_.load(), latest_.load());
    slots_[n - 1] = value;
    latest_.store(n);
    std::uint32_t none = 0;
    reader_.compare_exchange_strong(none, n);
  }

  // Reader thread.
  T read() {
    reader_.store(0);
    std::uint32_t none = 0;
    reader_.compare_exchange_strong(none, latest_.load());
    return slots_[reader_.load() - 1];
  }

  // The slot the writer fills next: neither the reader's nor the latest (rows: reader slot 0 to
  // 3, columns: latest slot 1 to 3).
  static std::uint32_t next_slot(std::uint32_t reader, std::uint32_t latest) {
    static constexpr std::uint32_t table[4][3] = {{2, 3, 1}, {2, 3, 2}, {3, 3, 1}, {2, 1, 1}};
    return table[reader & 3][(latest - 1) % 3];
  }

  std::uint32_t reader_slot() const { return reader_.load(); }
  std::uint32_t latest_slot() const { return latest_.load(); }

private:
  std::atomic<std::uint32_t> reader_{0};
  std::atomic<std::uint32_t> latest_{1};
  std::array<T, 3> slots_{};
};

}  // namespace quorin
