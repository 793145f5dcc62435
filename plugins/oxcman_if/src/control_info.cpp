#include "oxcman/control_info.h"

#include "ox/exception.h"

#include <algorithm>
#include <cstring>

namespace oxcman {

using table_lock_t = ox::pproc::named_critical_section_t::lock_t;

std::string make_pruid(std::int32_t device_id, const std::string& ruid) {
  return "//devices/" + std::to_string(device_id) + "/controls/" + ruid;
}

void control_info_t::request_watch() {
  if (watch_state != 0) return;
  if (thread) thread->request_add(pruid);
  watch_state = 1;
}

void control_info_t::age_watch() {
  if (watch_state == 0) return;
  if (watch_state == 1) {
    watch_state = 2;
    return;
  }
  if (linked) return;
  if (++watch_state >= 7) {
    watch_state = 0;
    if (thread) thread->request_remove(pruid);
  }
}

bool control_info_t::note_paint() {
  if (watch_state == 0) {
    request_watch();
    return true;
  }
  if (watch_state == 1) return true;
  watch_state = 2;
  return false;
}

void control_info_t::note_fake_paint() {
  request_watch();
  if (watch_state != 1) watch_state = 2;
}

int add_spec(control_info_t& control, control_info_t* spec) {
  for (int i = 0; i < control_info_t::spec_slots; ++i) {
    if (control.specs[i] == spec) return i;
    if (!control.specs[i]) {
      control.specs[i] = spec;
      return i;
    }
  }
  throw ox::exception_t("spec info array overflow!");
}

ox::pproc::named_critical_section_t* control_lock_stripes() {
  static ox::pproc::named_critical_section_t stripes[control_lock_stripe_count];
  return stripes;
}

// Made with the library, before any thread can ask for one.
[[maybe_unused]] static ox::pproc::named_critical_section_t* const stripes_at_load = control_lock_stripes();

ox::pproc::named_critical_section_t& control_lock(const control_info_t& record) {
  return control_lock_stripes()[control_lock_stripe(record)];
}

void control_info_manager_t::reset(std::int32_t n) {
  table_lock_t lock(lock_);
  ++generation_;
  info_vector_.reset();
  buckets_.reset();
  capacity_ = bucket_count_ = used_ = cursor_ = 0;
  if (n < 0) n = 0;
  info_vector_ = std::make_unique<control_info_t[]>(std::size_t(n) + 1);
  capacity_ = n + 1;
  for (std::int32_t i = 0; i < capacity_; ++i) info_vector_[i].index = i;
  std::size_t buckets = 1;
  while (buckets < 2 * std::size_t(n) + 1) buckets *= 2;
  buckets_ = std::make_unique<control_info_t*[]>(buckets);  // null heads
  bucket_count_ = static_cast<std::int32_t>(buckets);
  used_ = 1;
}

namespace {

// Any hash serves that finds exact pruids. Pruids are long and share their start, so this one
// takes them eight bytes at a time: a byte-wise hash spent most of a lookup on them.
std::uint64_t pruid_hash(std::string_view pruid) {
  constexpr std::uint64_t k = 0xff51afd7ed558ccdull;
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ pruid.size();
  std::size_t i = 0;
  for (; i + 8 <= pruid.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, pruid.data() + i, 8);
    h = (h ^ word) * k;
    h ^= h >> 32;
  }
  std::uint64_t tail = 0;
  for (; i < pruid.size(); ++i) tail = tail << 8 | static_cast<unsigned char>(pruid[i]);
  h = (h ^ tail) * k;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

}  // namespace

std::size_t control_info_manager_t::bucket_of(std::string_view pruid) const {
  return pruid_hash(pruid) & (std::size_t(bucket_count_) - 1);
}

control_info_t* control_info_manager_t::create(const std::string& pruid) {
  table_lock_t lock(lock_);
  if (used_ >= capacity_) throw ox::exception_t("control_info_manager_t::create - info_vector too small");
  ++generation_;
  control_info_t* record = &info_vector_[used_++];
  record->pruid = pruid;
  control_info_t*& head = buckets_[bucket_of(pruid)];
  record->next = head;
  head = record;
  return record;
}

control_info_t* control_info_manager_t::lookup(const std::string& pruid) {
  table_lock_t lock(lock_);
  if (!buckets_ || bucket_count_ == 0) return nullptr;
  for (control_info_t* r = buckets_[bucket_of(pruid)]; r; r = r->next)
    if (r->pruid == pruid) return r;
  return nullptr;
}

void control_info_manager_t::lookup_all(std::span<const std::string_view> pruids, std::span<control_info_t*> out) {
  std::fill(out.begin(), out.end(), nullptr);
  table_lock_t lock(lock_);
  lookup_hashed(pruids, out, nullptr);
}

void control_info_manager_t::lookup_all(std::span<const std::string_view> pruids, std::span<control_info_t*> out,
                                        hints_t& hints) {
  std::fill(out.begin(), out.end(), nullptr);
  table_lock_t lock(lock_);
  if (hints.generation != generation_) {
    std::fill(hints.records.begin(), hints.records.end(), nullptr);
    hints.generation = generation_;
  }
  misses_.clear();
  // The hinted record, then its text, fetched a few positions ahead of the comparison, as the
  // hashed walk does: each is a miss of its own otherwise, one after the other. The record is
  // fetched for writing, from its head to the queue marks: the caller writes the received values
  // and a mark there next, in lines the GUI thread wrote last, which would otherwise come shared
  // and be fetched again to be written.
  constexpr std::size_t ahead = 8;
  const std::size_t n = pruids.size();
  for (std::size_t i = 0; i < n + 2 * ahead; ++i) {
    if (i < n) {
      if (const control_info_t* hint = hints.records[i]) {
        __builtin_prefetch(hint, 1);
        __builtin_prefetch(&hint->gui_mark, 1);
      }
    }
    if (i >= ahead && i - ahead < n) {
      if (const control_info_t* hint = hints.records[i - ahead]) __builtin_prefetch(hint->pruid.data());
    }
    if (i < 2 * ahead) continue;
    const std::size_t k = i - 2 * ahead;
    control_info_t* hint = hints.records[k];
    if (hint && hint->pruid == pruids[k]) out[k] = hint;
    else misses_.push_back(static_cast<std::uint32_t>(k));
  }
  if (!misses_.empty()) lookup_hashed(pruids, out, &misses_);
  std::copy(out.begin(), out.end(), hints.records.begin());
}

void control_info_manager_t::lookup_hashed(std::span<const std::string_view> pruids, std::span<control_info_t*> out,
                                           const std::vector<std::uint32_t>* which) {
  if (!buckets_ || bucket_count_ == 0) return;
  const std::size_t n = which ? which->size() : pruids.size();
  const auto at = [which](std::size_t i) { return which ? std::size_t((*which)[i]) : i; };
  std::vector<control_info_t**>& heads = heads_;
  heads.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    heads[i] = &buckets_[bucket_of(pruids[at(i)])];
    __builtin_prefetch(heads[i]);
  }
  // Three stages a few pruids apart: the chain's first record, then its text, then the walk.
  constexpr std::size_t ahead = 8;
  for (std::size_t i = 0; i < n + 2 * ahead; ++i) {
    if (i < n) {
      if (const control_info_t* head = *heads[i]) __builtin_prefetch(head);
    }
    if (i >= ahead && i - ahead < n) {
      if (const control_info_t* head = *heads[i - ahead]) __builtin_prefetch(head->pruid.data());
    }
    if (i >= 2 * ahead) {
      const std::size_t k = i - 2 * ahead;
      for (control_info_t* r = *heads[k]; r; r = r->next)
        if (r->pruid == pruids[at(k)]) {
          out[at(k)] = r;
          break;
        }
    }
  }
}

control_info_t* control_info_manager_t::get(std::int32_t index) {
  table_lock_t lock(lock_);
  return info_vector_ && index > 0 && index < used_ ? &info_vector_[index] : nullptr;
}

control_info_t* control_info_manager_t::next() {
  table_lock_t lock(lock_);
  if (!info_vector_ || used_ <= 1) return nullptr;
  if (++cursor_ >= used_ || cursor_ < 1) cursor_ = 1;
  return &info_vector_[cursor_];
}

void control_info_manager_t::clear() {
  table_lock_t lock(lock_);
  ++generation_;
  info_vector_.reset();
  buckets_.reset();
  heads_ = {};
  misses_ = {};
  capacity_ = bucket_count_ = used_ = 0;
}

control_info_manager_t& control_info_manager() {
  static control_info_manager_t manager;
  return manager;
}

}  // namespace oxcman
