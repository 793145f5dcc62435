// Selection, stacking order and zoom commands of the page viewer: "select_all" and "select_clear",
// "z_order_front" and "z_order_back" (the movable selected items of the page go above or below all
// others, keeping their spacing), "zoom_relative", "zoom_absolute" and "zoom_all".
#pragma once

#include <cstdint>

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

class command_select_all_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_select_clear_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

class command_z_order_t : public command_t {
public:
  // Items placed directly on the page whose "flags" hold "move" (locked items read "m_ove").
  class filter_t : public graphic_filter_abc {
  public:
    explicit filter_t(odb3::instance_t* page) : page_(page) {}
    bool accept(graphic_t* graphic) override;

  private:
    odb3::instance_t* page_;
  };

  enum direction_t : std::int32_t { front = 0, back = 1 };
  explicit command_z_order_t(std::int32_t direction) : direction(direction) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  std::int32_t direction;
};

class command_zoom_t : public command_t {
public:
  enum mode_t : std::int32_t { relative = 0, absolute = 1, fit_all = 2 };
  explicit command_zoom_t(std::int32_t mode) : mode(mode) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  // The argument "zoom": 1.0 unless it is a finite number above 0.
  static double zoom_argument(const cmd::item_t& item);

  std::int32_t mode;
};

}  // namespace doc
