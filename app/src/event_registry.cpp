// The registry of named host events.
#include "event_ns/registry.h"

#include "ox/console.h"

namespace event_ns {

// Maps event names to the objects that carry them out, owns those objects and runs one by name.
// Entering another object under a taken name frees the earlier one.
void registry_t::insert(const std::string& name, item_abc* item) {
  std::unique_ptr<item_abc>& entry = items_[name];
  if (entry.get() != item) entry.reset(item);  // the same item entered again stays alive
}

bool registry_t::execute(const std::string& name, fun::event_t& event) {
  item_abc* item = find(name);
  if (!item) {
    ox::console << "event function " << name << " not found" << std::endl;
    return false;
  }
  return item->execute(event);
}

item_abc* registry_t::find(const std::string& name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second.get();
}

std::vector<std::string> registry_t::names() const {
  std::vector<std::string> out;
  for (const auto& [name, item] : items_) out.push_back(name);
  return out;
}

registry_t& get_registry() {
  // Made on the first call, so it is ready for static objects that use it before main, whatever
  // order their files are initialised in.
  static registry_t registry;
  return registry;
}

}  // namespace event_ns
