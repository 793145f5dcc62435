// Named host events, reached by "@EVT:<name>" references: a process-wide registry filled by static
// registrations. Built in: "file_open_page" and "file_save_page".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fun {
class event_t;
}

namespace event_ns {

class item_abc {
public:
  virtual ~item_abc() = default;
  // True on success.
  virtual bool execute(fun::event_t& event) = 0;
};

class registry_t {
public:
  // Enters the item under the name; the registry owns it. An item entered before under the name
  // is deleted.
  void insert(const std::string& name, item_abc* item);
  // Runs the named item; an unknown name writes "event function <name> not found" and gives false.
  bool execute(const std::string& name, fun::event_t& event);
  item_abc* find(const std::string& name) const;
  // The registered names, in name order.
  std::vector<std::string> names() const;

private:
  std::map<std::string, std::unique_ptr<item_abc>> items_;
};

// The one registry, made on first use (static registrations) and destroyed at exit.
registry_t& get_registry();

// Registration at static initialisation.
class registrar_t {
public:
  registrar_t(const std::string& name, item_abc* item) { get_registry().insert(name, item); }
};

}  // namespace event_ns
