// The framework's two-pane splitter over the window toolkit's splitter control, remembering its
// divider and the visibility of its collapsible pane in the preference section named by its id.
#pragma once

#include "win/content.h"
#include "win/idle.h"
#include "win/subclass.h"

#include "lwin/splitter.h"

#include <cstdint>
#include <string>

namespace win {

class splitter_t : public subclass_t, public content_t, public idle_action_t {
public:
  // type: 0 left, 1 top, 2 right, 3 bottom (which pane keeps its size, and where).
  splitter_t(std::int32_t type, std::int32_t position, bool sizeable, bool collapsable, bool show_title,
             const std::string& id);

  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_destroy() override;
  void get_content_rect(RECT& rect) override;
  // Lets the control notice panes shown or hidden by others.
  void on_idle() override;

  HWND pane(int which) const;  // 1 or 2
  std::int32_t divider() const;
  void set_divider(std::int32_t position);
  bool is_collapsed() const;
  void toggle();

  const lwin::splitter::config_t& config() const { return config_; }
  const std::string& id() const { return id_; }

private:
  lwin::splitter::config_t config_;
  std::string id_;
};

}  // namespace win
