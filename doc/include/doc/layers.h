// Layers: the named sets an object joins through its "layers" text, each viewer's visibility of
// them, and the layer editor tool window that shows the layers of the viewer last focused.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win/subclass.h"
#include "win/window.h"

namespace doc {

class layer_manager_t;

// An observer of layer managers. Watchers register themselves while they live and are told in the
// order in which they were made.
class layer_watcher_t {
public:
  layer_watcher_t();
  layer_watcher_t(const layer_watcher_t&) = delete;
  layer_watcher_t& operator=(const layer_watcher_t&) = delete;

  // Slots in this order, the destructor last.
  virtual void on_layers_changed(layer_manager_t* manager) = 0;
  virtual void on_manager_destroyed(layer_manager_t* manager) = 0;
  virtual ~layer_watcher_t();

  // Each live watcher once; a watcher may come or go meanwhile.
  template <class F>
  static void for_each(F&& tell);

private:
  static std::vector<std::pair<std::uint64_t, layer_watcher_t*>> snapshot();
  static bool alive(std::uint64_t sequence);

  std::uint64_t sequence_;
};

// One entry of a layer list: name and visibility.
using layer_entry_t = std::pair<std::string, bool>;
using layer_list_t = std::vector<layer_entry_t>;

// A viewer's known layers, by name in byte order, each with its visibility. A layer is known once
// it is named and is never forgotten.
class layer_manager_t {
public:
  enum mode_t : int { query = 0, show = 1, hide = 2, toggle = 3 };

  layer_manager_t() = default;
  layer_manager_t(const layer_manager_t&) = delete;
  layer_manager_t& operator=(const layer_manager_t&) = delete;

  // A visibility changed: the viewer rebuilds its graphics. Slot 0, the destructor slot 1.
  virtual void layers_changed() = 0;
  virtual ~layer_manager_t();  // tells every watcher

  // The n-th layer by name; empty past the end.
  std::string get_layer_name(int n) const;
  // Modes other than 1 to 3 only ask. A new name becomes a visible layer. Returns the visibility
  // afterwards; calls layers_changed when it changed, and tells the watchers when it changed or
  // the layer is new.
  bool set_layer_visibility(const std::string& name, int mode);
  // Whether an object with this "layers" text is shown: an empty text always, else when any of its
  // white-space separated names is visible (white space alone: never).
  bool is_any_layer_visible(const std::string& layers);
  void get_layer_names(layer_list_t& list) const;
  void notify_watchers();

private:
  std::map<std::string, bool> layers_;
};

// The layer editor: up to 16 check boxes, one per layer of the manager last shown, in name order.
class layer_editor_t : public win::window_t, public layer_watcher_t {
public:
  static constexpr int button_count = 16;

  layer_editor_t();
  ~layer_editor_t() override;

  const char* get_class_name() const override { return "doc::layer_editor_t"; }
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_command(unsigned id_and_code, HWND control) override;
  LRESULT on_paint() override;

  void on_layers_changed(layer_manager_t* manager) override;
  void on_manager_destroyed(layer_manager_t* manager) override;

  const std::vector<win::subclass_t*>& buttons() const { return buttons_; }
  layer_manager_t* manager() const { return manager_; }
  bool dirty() const { return dirty_; }

private:
  void refill();
  void lay_out();
  void make_dirty();

  std::vector<win::subclass_t*> buttons_;  // owned by their windows
  layer_manager_t* manager_ = nullptr;
  bool dirty_ = true;
};

template <class F>
void layer_watcher_t::for_each(F&& tell) {
  for (const auto& [sequence, watcher] : snapshot())
    if (alive(sequence)) tell(watcher);
}

}  // namespace doc
