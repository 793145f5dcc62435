#include "panels/ring_buffer.h"

#include "ox/console.h"
#include "ox/exception.h"

#include <atomic>
#include <cstring>

namespace panels {

namespace {

enum field_t { capacity_field, write_field, read_field, items_written_field, items_read_field };

std::int32_t load(std::int32_t* p, std::memory_order order) { return std::atomic_ref<std::int32_t>(*p).load(order); }
void store(std::int32_t* p, std::int32_t v, std::memory_order order) { std::atomic_ref<std::int32_t>(*p).store(v, order); }

}  // namespace

ring_reader_core_t::ring_reader_core_t(void* ring, std::int32_t record_size, std::int32_t capacity, std::string region_name)
    : ring_(static_cast<unsigned char*>(ring)), record_size_(record_size), capacity_(capacity),
      region_name_(std::move(region_name)) {}

std::int32_t* ring_reader_core_t::field(int k) const {
  return reinterpret_cast<std::int32_t*>(ring_ + capacity_ * record_size_ + 4 * k);
}

void ring_reader_core_t::lay_out() {
  std::memset(ring_, 0, static_cast<std::size_t>(capacity_ * record_size_));
  for (int k : {write_field, read_field, items_written_field, items_read_field}) store(field(k), 0, std::memory_order_relaxed);
  store(field(capacity_field), capacity_, std::memory_order_release);
}

ring_reader_core_t::state_t ring_reader_core_t::load() {
  const std::int32_t write = panels::load(field(write_field), std::memory_order_acquire);
  std::int32_t read = panels::load(field(read_field), std::memory_order_relaxed);
  if (read == capacity_) read = 0;  // a reader stopped between its two stores
  // An empty ring gives the same answers whatever its capacity says; its capacity is looked at
  // once there is something to take, which keeps a reader that polls off the line the writer
  // fills the last entries in.
  const std::int32_t capacity =
      write == read ? capacity_ : panels::load(field(capacity_field), std::memory_order_relaxed);
  const bool capacity_ok = capacity == capacity_;
  const bool write_ok = write >= 0 && write < capacity_;
  const bool read_ok = read >= 0 && read < capacity_;
  if (capacity_ok && write_ok && read_ok) {
    reported_ = false;
    return known({true, write, read});
  }
  const bool repair = capacity_ok && write_ok;  // only our own index is bad: start again from the writer's
  if (!reported_) {
    ox::console << "Ring region " << region_name_ << " is corrupt: capacity " << capacity << ", write index " << write
                << ", read index " << read << (repair ? ", read index put back to the write index" : "") << std::endl;
    reported_ = true;
  }
  if (!repair) return known({false, 0, 0});
  store(field(read_field), write, std::memory_order_release);
  return known({true, write, write});
}

ring_reader_core_t::state_t ring_reader_core_t::known(const state_t& s) {
  known_ = s;
  return s;
}

std::int32_t ring_reader_core_t::waiting(const state_t& s) const {
  return s.write >= s.read ? s.write - s.read : s.write + capacity_ - s.read;
}

void ring_reader_core_t::advance_read(std::int32_t read, std::int32_t n) {
  // The records are copied out before the index that hands their entries back is stored.
  known_.read = (read + n) % capacity_;
  store(field(read_field), known_.read, std::memory_order_release);
  auto* items_read = field(items_read_field);
  const auto before = static_cast<std::uint32_t>(panels::load(items_read, std::memory_order_relaxed));
  store(items_read, static_cast<std::int32_t>(before + static_cast<std::uint32_t>(n)), std::memory_order_relaxed);
}

int ring_reader_core_t::count() {
  const state_t s = load();
  return s.sane ? waiting(s) : 0;
}

void ring_reader_core_t::pop(void* record) {
  // Records an earlier look found complete stay so until taken: the writer never advances onto
  // the read index. Only when those are used up are the shared indices read again.
  if (!known_.sane || known_.write == known_.read) {
    const state_t s = load();
    if (!s.sane || s.write == s.read) throw ox::exception_t(std::string("No item available"));
  }
  std::memcpy(record, ring_ + known_.read * record_size_, static_cast<std::size_t>(record_size_));
  advance_read(known_.read, 1);
}

void ring_reader_core_t::discard_all() {
  const state_t s = load();
  if (s.sane) advance_read(s.read, waiting(s));
}

void ring_reader_core_t::peek(void* destination, int n) {
  if (n <= 0) return;
  const state_t s = load();
  if (!s.sane || waiting(s) < n) throw ox::exception_t(std::string("Not enough items available"));
  auto* out = static_cast<unsigned char*>(destination);
  for (int i = 0; i < n; ++i)
    std::memcpy(out + i * record_size_, ring_ + ((s.read + i) % capacity_) * record_size_,
                static_cast<std::size_t>(record_size_));
}

bool ring_reader_core_t::try_peek(void* record) {
  const state_t s = load();
  if (!s.sane || s.write == s.read) return false;
  std::memcpy(record, ring_ + s.read * record_size_, static_cast<std::size_t>(record_size_));
  return true;
}

void announce_ring(bool created, ring_reader_core_t& core) {
  if (created) {
    ox::console << "Ring region " << core.region_name() << " did not exist, has been created" << std::endl;
    core.lay_out();
  } else {
    ox::console << "Ring region " << core.region_name() << " already exists" << std::endl;
  }
}

}  // namespace panels

template class InterProcessLockFreeRingBuffer_T<TessinTouchEventInfo_t>;
template class InterProcessLockFreeRingBuffer_T<MobileDisplayMessageInfo_t>;
