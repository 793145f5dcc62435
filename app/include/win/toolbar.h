// The tool bar: buttons from a button file, each a command of the command manager that runs a
// function reference, shows a standard tool-bar image, a bitmap file or an image-list image, and
// is enabled and checked at every idle moment by the command window that knows its id.
#pragma once

#include "cmd/item.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/window.h"

#include "gdi/image_list.h"

#include <cstdint>
#include <map>
#include <string>

namespace ox::lxml {
class element_t;
}

namespace win {

// A tool-bar button's command item: it keeps the state its command gives it.
class item_t : public cmd::item_t {
public:
  using cmd::item_t::item_t;
  void enable(bool enabled) override { enabled_ = enabled; }
  void check(bool checked) override { checked_ = checked; }
  bool is_checked() const override { return checked_; }
  bool is_enabled() const override { return enabled_; }

private:
  bool checked_ = false;
  bool enabled_ = false;
};

class toolbar_t : public window_t, public idle_action_t {
public:
  // config: the button file (a full path), loaded when the window is created.
  toolbar_t(const std::string& config, bool large_buttons, bool uses_image_list);

  const char* get_class_name() const override;
  void get_window_class(WNDCLASSEXA& wc) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_get_min_max_info(tagMINMAXINFO* info) override;
  LRESULT on_command(unsigned id_and_code, HWND control) override;
  LRESULT on_notify(int control_id, NMHDR* header) override;
  // Appends the buttons of a button file.
  void handle_string(const std::string& path) override;
  // Adds the image files (names in the image folders) to the normal, hot and disabled lists.
  virtual void set_image_lists(const std::string& normal, const std::string& hot, const std::string& disabled);

  void on_idle() override;

  HWND control() const { return control_.hwnd(); }
  const std::map<std::string, std::int32_t>& bitmap_indexes() const { return bitmap_indexes_; }

private:
  void add_button(ox::lxml::element_t& element);
  int image_index(const std::string& bitmap);

  std::map<std::string, std::int32_t> bitmap_indexes_;
  gdi::image_list_t normal_images_;
  gdi::image_list_t hot_images_;
  gdi::image_list_t disabled_images_;
  subclass_t control_;
  std::string config_;
  bool large_buttons_;
  bool uses_image_list_;
};

}  // namespace win
