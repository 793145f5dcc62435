// The application's main frame: the top-level window of the layout ("app::frame_t"), target of
// every application command, keeper of its placement in the preferences, and the window whose
// end ends the message loop.
#pragma once

#include "win/command_window.h"
#include "win/frame.h"

#include <string>

namespace app {

class app_frame_t : public win::command_window_t<win::frame_t> {
public:
  static constexpr UINT repaint_message = WM_USER + 1;       // 1025
  static constexpr UINT command_line_message = WM_USER + 2;  // 1026

  app_frame_t(const std::string& title, const std::string& placement_section);

  const char* get_class_name() const override;
  LRESULT dispatch(win::message_t& message) override;
  LRESULT on_activate_app(bool active, unsigned long thread_id) override;
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_destroy() override;
  LRESULT on_execute(wmr::execute_spec_t* request) override;
  LRESULT on_prefs_changed() override;
  // Given the focus itself, as on activation, the frame hands it on to its active viewer (the one
  // that had it last): the page the user was in takes the keys and page commands again.
  LRESULT on_set_focus() override;

  virtual LRESULT repaint_all();           // 1025: UpdateWindow on the frame and every descendant
  virtual LRESULT process_command_line();  // 1026: opens the "/open" document (once per run)
  // WM_CLOSE: destroys the window when every "can_close_functions" reference agrees.
  virtual LRESULT close_request();

  // win::command_handler_t: ids whose item names an application command.
  bool has_command(int id) override;
  void update_command(int id, HMENU menu, int position) override;
  void execute_command(int id) override;

  const std::string& title() const { return title_; }
  const std::string& placement_section() const { return placement_section_; }

private:
  std::string title_;
  std::string placement_section_;
};

// Registers the factory class "app::frame_t"; later calls do nothing.
void register_app_frame();

}  // namespace app
