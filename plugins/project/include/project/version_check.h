// The project version check: "check_version" compares the document's stamp with the
// application's version and shows the "Project Out of Date" window; "update_version" stamps it.
#pragma once

#include "kiv/kiv.h"
#include "lwin/window.h"

#include <string>

namespace project {

// Alive on the stack of "check_version" while the window runs.
struct version_check_record_t {
  kiv::event_if* event = nullptr;
  std::string project_version;
  std::string app_version;
};

// The text shown: the file with "%%PROJECT_VERSION%%" and "%%APP_VERSION%%" replaced (each line
// ended with a line feed), or, when the file cannot be read, a plain message naming both.
std::string version_mismatch_text(const std::string& file, const std::string& project_version,
                                  const std::string& app_version);

class version_check_win_t : public lwin::window_t {
public:
  explicit version_check_win_t(HWND hwnd) : lwin::window_t(hwnd, true) {}

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_create(CREATESTRUCTA* create) override;
  LRESULT on_command(UINT code, UINT id, HWND control) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool can_close() override { return true; }

  HWND text_box() const { return text_; }

private:
  version_check_record_t* record_ = nullptr;
  HWND text_ = nullptr, update_ = nullptr, close_ = nullptr;
};

class version_check_creator_t : public lwin::creator_t<version_check_win_t> {
public:
  version_check_creator_t() : lwin::creator_t<version_check_win_t>("ox::version_check_win") {}
  void fill_class(WNDCLASSA& wc) override;
};

}  // namespace project
