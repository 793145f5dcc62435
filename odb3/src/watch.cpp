#include "odb3/watch.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "odb3/class.h"
#include "odb3/log.h"
#include "odb3/member_mgr.h"

namespace odb3 {
namespace {

using body_t = watch_manager_body_t;

// How many changes ahead the dispatch asks for an instance's watch entry.
constexpr std::size_t prefetch_distance = 32;

const char* const prefix = "exception instance odb3::watch_manager_body_t::dispatch_updates";

// Runs one observer call; a failure is logged as one line and the dispatch goes on.
template <class F>
void guarded(const char* call, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log_line(std::string(prefix) + " calling observer->" + call + " - " + e.what());
  } catch (...) {
    log_line(std::string(prefix) + " calling observer->" + call + " - unknown");
  }
}

// The observers of an instance as they are when its delivery starts; most instances have one or
// two, which are copied without allocating.
class observers_copy_t {
public:
  explicit observers_copy_t(const body_t::observer_list_t& from) : size_(from.size()) {
    if (size_ == 0) return;
    instance_observer_t** to = inline_;
    if (size_ > inline_count) {
      heap_.resize(size_);
      to = heap_.data();
    }
    *to++ = from.front();
    if (const auto* more = from.more()) std::copy(more->begin(), more->end(), to);
  }
  instance_observer_t* const* begin() const { return size_ <= inline_count ? inline_ : heap_.data(); }
  instance_observer_t* const* end() const { return begin() + size_; }

private:
  static constexpr std::size_t inline_count = 4;
  std::size_t size_;
  instance_observer_t* inline_[inline_count];
  std::vector<instance_observer_t*> heap_;
};

}  // namespace

bool body_t::observer_list_t::contains(instance_observer_t* observer) const {
  return first_ == observer || (first_ && more_ && std::find(more_->begin(), more_->end(), observer) != more_->end());
}

bool body_t::observer_list_t::insert(instance_observer_t* observer) {
  if (contains(observer)) return false;
  if (!first_) {
    first_ = observer;
    return true;
  }
  if (!more_) more_ = std::make_unique<std::vector<instance_observer_t*>>();
  if (observer_order_t()(observer, first_)) std::swap(observer, first_);
  more_->insert(std::upper_bound(more_->begin(), more_->end(), observer, observer_order_t()), observer);
  return true;
}

bool body_t::observer_list_t::erase(instance_observer_t* observer) {
  if (!first_) return false;
  if (first_ != observer) {
    if (!more_) return false;
    const auto at = std::find(more_->begin(), more_->end(), observer);
    if (at == more_->end()) return false;
    more_->erase(at);
  } else if (more_ && !more_->empty()) {
    first_ = more_->front();
    more_->erase(more_->begin());
  } else {
    first_ = nullptr;
  }
  if (more_ && more_->empty()) more_.reset();
  return true;
}

const std::string* watch_manager_t::reported_name(const std::string& member) {
  return &*body->reported_names.insert(member).first;
}

std::uint16_t watch_manager_t::name_number(const std::string* name) {
  body_t& b = *body;
  std::uint16_t& number = b.name_numbers[name];
  if (number == body_t::delivered) {
    if (b.names.size() == body_t::wide) {
      b.name_numbers.erase(name);
      b.wide_names[b.changes.size()] = name;
      return body_t::wide;
    }
    number = static_cast<std::uint16_t>(b.names.size());
    b.names.push_back(name);
  }
  b.last_name = name;
  b.last_number = number;
  return number;
}

body_t::change_t* body_t::change_log_t::room(std::size_t count) {
  if (capacity_ - size_ < count) {
    const std::size_t capacity = std::max({std::size_t{64}, 2 * capacity_, size_ + count});
    auto data = std::make_unique_for_overwrite<change_t[]>(capacity);
    std::copy(data_.get(), data_.get() + size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void watch_manager_t::grow_log() { body->changes.room(1); }

watch_manager_t::run_log_t::run_log_t(watch_manager_t* watch, const std::string* name) : watch_(watch), name_(name) {
  if (!watch_) return;
  body_t& b = *watch_->body;
  if (!b.changes.empty()) low_ = high_ = b.changes.back().serial;
  number_ = name == b.last_name ? b.last_number : watch_->name_number(name);
}

// The changes written so far join the log, with what they tell of its order.
void watch_manager_t::run_log_t::close() {
  if (!watch_ || at_ == start_) return;
  body_t& b = *watch_->body;
  b.changes.added(static_cast<std::size_t>(at_ - start_));
  b.rising = b.rising && rising_;
  b.falling = b.falling && falling_;
  start_ = at_;
}

void watch_manager_t::run_log_t::more() {
  close();
  constexpr std::size_t chunk = 4096;
  start_ = at_ = watch_->body->changes.room(chunk);
  end_ = start_ + chunk;
}

// The numbers of names ran out: this change's name is kept by its place.
void watch_manager_t::run_log_t::note_wide() {
  body_t& b = *watch_->body;
  b.wide_names[b.changes.size() + static_cast<std::size_t>(at_ - 1 - start_)] = name_;
}

void watch_manager_t::instance_inserted(instance_t* instance) {
  body->inserted.insert(instance);
  body->removed.erase(instance);
}

void watch_manager_t::instance_removed(instance_t* instance) {
  body->removed.insert(instance);
  body->inserted.erase(instance);
}

void watch_manager_t::instance_changed(instance_t* instance, const std::string& member, const value_t&,
                                       const value_t&, std::uint32_t flags) {
  if (!(flags & flag_no_watch)) log_change(instance, member, false);
}

void watch_manager_t::instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                                              const value_t&, const value_t&, std::uint32_t flags) {
  // The manager's own name outlives the dispatch; any other is kept by the body.
  if (!(flags & flag_no_watch)) log_change(instance, member, manager && &member == &manager->name);
}

bool watch_manager_t::ignores_changes_of(const member_mgr_abc* manager) const {
  return never_acts_on(manager) || body->watched == 0;
}

bool watch_manager_t::never_acts_on(const member_mgr_abc* manager) const { return manager->flags & flag_no_watch; }

void watch_manager_t::dump(text_lines_t& lines) { lines.push_back("watch_manager_t"); }

void watch_manager_t::begin_watch(instance_t* instance, instance_observer_t* observer, bool also_observer) {
  body->destroyed.erase(observer);  // a new observer may live where a destroyed one did
  body_t::observer_list_t& observers = body->watchers[instance];
  const bool first = observers.empty();
  if (!observers.insert(observer)) return;
  watches_edited();
  set_sole_observer(instance, observers);
  if (first) {
    ++body->watched;
    instance->watched = true;
  }
  if (also_observer) observer->watched.insert(instance);
}

void watch_manager_t::end_watch(instance_t* instance, instance_observer_t* observer, bool also_observer) {
  body_t::observer_list_t* observers = body->watchers.find(instance);
  if (!observers) return;
  const bool was_there = observers->erase(observer);
  if (was_there) watches_edited();
  set_sole_observer(instance, *observers);
  if (observers->empty()) unwatched(instance);
  if (was_there && also_observer) observer->watched.erase(instance);
}

std::uint16_t watch_manager_t::number_of(instance_observer_t* observer) {
  if (observer->watch_number) return observer->watch_number;
  body_t& b = *body;
  if (!b.free_numbers.empty()) {
    observer->watch_number = b.free_numbers.back();
    b.free_numbers.pop_back();
  } else if (b.numbered.size() <= 0xFFFF) {
    observer->watch_number = static_cast<std::uint16_t>(b.numbered.size());
    b.numbered.push_back(nullptr);
  } else {
    return 0;
  }
  b.numbered[observer->watch_number] = observer;
  return observer->watch_number;
}

void watch_manager_t::set_sole_observer(instance_t* instance, const body_t::observer_list_t& observers) {
  instance->sole_observer = observers.size() == 1 ? number_of(observers.front()) : 0;
}

void watch_manager_t::unwatched(instance_t* instance) {
  if (!body->watchers.erase(instance)) return;
  watches_edited();
  --body->watched;
  instance->watched = false;
  instance->sole_observer = 0;
}

void watch_manager_t::watch_inserts(instance_observer_t* observer, bool on) {
  if (on) {
    body->destroyed.erase(observer);
    body->insert_watchers.insert(observer);
  } else {
    body->insert_watchers.erase(observer);
  }
}

void watch_manager_t::drop_changes(instance_t* instance) {
  if (!body->changes.empty()) body->dropped[instance] = body->changes.size();
}

void watch_manager_t::clear_updates() {
  body_t& b = *body;
  b.changes.clear();
  b.rising = b.falling = true;
  b.fresh_from = 0;
  b.dropped.clear();
  b.names.resize(1);
  b.name_numbers.clear();
  b.last_name = nullptr;
  b.last_number = body_t::delivered;
  b.wide_names.clear();
  b.reported_names.clear();
}

void watch_manager_t::observer_destroyed(instance_observer_t* observer) {
  watches_edited();
  // Its watches have ended: no instance names its number any more.
  if (const std::uint16_t n = observer->watch_number) {
    body->numbered[n] = nullptr;
    body->free_numbers.push_back(n);
    observer->watch_number = 0;
  }
  if (body->dispatching) body->destroyed.insert(observer);
}

void watch_manager_t::forget_instance(instance_t* instance) {
  body->inserted.erase(instance);
  body->removed.erase(instance);
  drop_changes(instance);
  const body_t::observer_list_t* observers = body->watchers.find(instance);
  if (!observers) return;
  for (instance_observer_t* o : observers_copy_t(*observers))
    if (alive(o)) o->watched.erase(instance);
  unwatched(instance);
}

std::size_t watch_manager_t::observer_count(instance_t* instance) const {
  const body_t::observer_list_t* observers = body->watchers.find(instance);
  return observers ? observers->size() : 0;
}

bool watch_manager_t::watching(instance_t* instance, instance_observer_t* observer) const {
  const body_t::observer_list_t* observers = body->watchers.find(instance);
  return alive(observer) && observers && observers->contains(observer);
}

void watch_manager_t::dispatch_updates() {
  if (body->dispatching) {
    log_line("odb3::watch_manager_body_t::dispatch_updates - blocking reentrancy");
    return;
  }
  body->dispatching = true;
  try {
    deliver();
  } catch (const std::exception& e) {
    log_line(std::string(prefix) + " - " + e.what());
  } catch (...) {
    log_line(std::string(prefix) + " - unknown");
  }
  body->dispatching = false;
  body->destroyed.clear();
}

// Observers are called from copies of their lists; before each call the observer is checked
// against the live state, so one destroyed or unsubscribed meanwhile is not called.
void watch_manager_t::deliver() {
  body_t& b = *body;

  while (!b.removed.empty()) {
    instance_t* instance = *b.removed.begin();
    b.removed.erase(b.removed.begin());
    drop_changes(instance);
    body_t::observer_list_t* entry = b.watchers.find(instance);
    if (!entry) continue;
    const observers_copy_t observers(*entry);
    unwatched(instance);
    for (instance_observer_t* o : observers) {
      if (!alive(o)) continue;
      guarded("end_watch", [&] { o->watched.erase(instance); });
      if (!alive(o)) continue;
      guarded("instance_removed", [&] { o->instance_removed(instance); });
    }
  }

  while (!b.inserted.empty()) {
    instance_set_t batch;
    batch.swap(b.inserted);
    for (instance_t* instance : batch) {
      if (const body_t::observer_list_t* entry = b.watchers.find(instance)) {
        const observers_copy_t observers(*entry);
        for (instance_observer_t* o : observers) {
          if (!watching(instance, o)) continue;
          guarded("instance_inserted", [&] { o->instance_inserted(instance); });
        }
      }
      const watch_manager_body_t::observer_set_t subscribers = b.insert_watchers;
      for (instance_observer_t* o : subscribers) {
        if (!alive(o) || !b.insert_watchers.count(o)) continue;
        guarded("instance_inserted", [&] { o->instance_inserted(instance); });
      }
    }
  }

  deliver_updates();
}

// One update per instance, instances in creation order, with every member changed since the last
// dispatch. A change that an observer makes meanwhile joins its instance's update when that is
// still to come, or makes a new one, which takes its place in that order among those to come.
void watch_manager_t::deliver_updates() {
  body_t& b = *body;
  body_t::change_log_t& log = b.changes;
  using key_t = std::pair<std::uint32_t, std::uint32_t>;  // serial, index into the log
  const std::size_t known = log.size();
  // The log is usually in creation order, or in reverse for an undo; any other order is sorted.
  const bool forward = b.rising, backward = !forward && b.falling;
  std::vector<key_t> order;
  if (!forward && !backward) {
    order.reserve(known);
    for (std::size_t k = 0; k < known; ++k) order.emplace_back(log[k].serial, static_cast<std::uint32_t>(k));
    std::sort(order.begin(), order.end());
  }
  auto known_at = [&](std::size_t n) {
    return forward ? n : backward ? known - 1 - n : std::size_t(order[n].second);
  };
  std::size_t next = 0;        // into the known part, in order
  std::size_t seen = known;    // the log's entries from here on are in `later`
  std::vector<key_t> later;    // a heap, least serial on top
  std::set<std::string> members;
  const std::string* members_of = nullptr;  // the one name `members` holds, if so

  // While observers change nothing and nothing was dropped, each instance's changes lie together
  // in the log and the one observer of most instances is called straight away: the one logged
  // with the change while that is still its observer, else the one its watch entry names.
  // An observer mostly reads the instance it is told of and its members: those of the changes
  // a little ahead are asked for early, the instance first, its member data once it is there.
  auto quick = [&](auto at_of) {
    auto ask = [&](std::size_t n, bool data) {
      if (n >= known) return;
      const instance_t* i = log[at_of(n)].instance;
      if (data)
        __builtin_prefetch(i->storage);
      else
        __builtin_prefetch(i);
    };
    for (std::size_t n = next; n < next + prefetch_distance; ++n) ask(n, n < next + prefetch_distance / 2);
    while (next < known && log.size() == known && b.dropped.empty()) {
      ask(next + prefetch_distance, false);
      ask(next + prefetch_distance / 2, true);
      const std::size_t at = at_of(next);
      body_t::change_t& change = log[at];
      if (change.name == body_t::delivered || (next + 1 < known && log[at_of(next + 1)].serial == change.serial))
        return;
      instance_t* instance = change.instance;
      instance_observer_t* o;
      if (change.observer && at >= b.fresh_from) {
        o = b.numbered[change.observer];
      } else {
        if (next + prefetch_distance < known) b.watchers.prefetch(log[at_of(next + prefetch_distance)].instance);
        const body_t::observer_list_t* entry = b.watchers.find(instance);
        if (entry && entry->size() > 1) return;
        o = entry ? entry->front() : nullptr;
      }
      ++next;
      const std::string* member = &b.name_of(at);
      change.name = body_t::delivered;
      if (!o) continue;
      if (member != members_of) {
        members.clear();
        members.insert(*member);
        members_of = member;
      }
      if (alive(o)) guarded("update", [&] { o->update(instance, members); });
    }
  };
  if (forward)
    quick([](std::size_t n) { return n; });
  else if (backward)
    quick([known](std::size_t n) { return known - 1 - n; });

  for (;;) {
    for (; seen < log.size(); ++seen) {
      later.emplace_back(log[seen].serial, static_cast<std::uint32_t>(seen));
      std::push_heap(later.begin(), later.end(), std::greater<key_t>());
    }
    // The least serial to come, and every logged change of that instance.
    std::uint32_t serial;
    if (next < known && (later.empty() || log[known_at(next)].serial <= later.front().first))
      serial = log[known_at(next)].serial;
    else if (!later.empty())
      serial = later.front().first;
    else
      break;
    instance_t* instance = nullptr;
    const std::string* single = nullptr;
    bool several = false;
    auto take = [&](std::size_t at) {
      body_t::change_t& change = log[at];
      if (change.name == body_t::delivered) return;  // by a dispatch that failed later
      if (!b.dropped.empty()) {
        const std::size_t* dropped = b.dropped.find(change.instance);
        if (dropped && at < *dropped) return;
      }
      instance = change.instance;
      const std::string* member = &b.name_of(at);
      if (!single) {
        single = member;
      } else if (member != single && *member != *single) {
        if (!several) {
          members.clear();
          members.insert(*single);
          several = true;
        }
        members.insert(*member);
      }
      change.name = body_t::delivered;
    };
    for (; next < known && log[known_at(next)].serial == serial; ++next) take(known_at(next));
    for (; !later.empty() && later.front().first == serial; later.pop_back()) {
      take(later.front().second);
      std::pop_heap(later.begin(), later.end(), std::greater<key_t>());
    }
    if (!instance) continue;
    const body_t::observer_list_t* entry = b.watchers.find(instance);
    if (!entry || entry->empty()) continue;
    if (several) {
      members_of = nullptr;
    } else if (single != members_of) {
      members.clear();
      members.insert(*single);
      members_of = single;
    }
    const observers_copy_t observers(*entry);
    bool called = false;  // until one is called, the copy is what the entry holds
    for (instance_observer_t* o : observers) {
      if (called ? !watching(instance, o) : !alive(o)) continue;
      called = true;
      guarded("update", [&] { o->update(instance, members); });
    }
  }
  clear_updates();
}

}  // namespace odb3
