// Preset commands: save the current settings of every target as the default, load the default,
// or compare with it. Each thread runs the server's asynchronous operation; a small modal window
// counts the targets still busy, finished or failed until none is busy or the user cancels.
#pragma once

#include "kiv/kiv.h"
#include "lwin/window.h"

#include <functional>
#include <string>

namespace oxcman {

inline constexpr const char* preset_window_class = "ox::preset_window_win";

struct preset_texts_t {
  const char* caption;
  const char* in_progress;
  const char* no_progress;
  const char* success;
  const char* failure;
};
inline constexpr preset_texts_t save_texts{"Saving Settings", "saving settings", "not responding",
                                           "saved successfully", "failed to save"};
inline constexpr preset_texts_t load_texts{"Loading Settings", "loading settings", "not responding",
                                           "loaded successfully", "failed to load"};
inline constexpr preset_texts_t compare_texts{"Examining Settings", "comparing settings", "not responding",
                                              "settings match default", "settings are different than default"};

// Fills text with one line per non-empty group; true while some target has no result yet.
using progress_function_t = std::function<bool(std::string& text)>;
bool preset_progress(std::string& text, const preset_texts_t& texts);

// Runs a preset_window_t modally over "main_frame" until it closes.
void run_preset_window(kiv::event_if* event, const std::string& caption, progress_function_t progress);

// Operation 1 load, 2 save, 3 compare: the whole command; the outcome goes to the event's result.
void run_preset_command(kiv::event_if* event, int operation, const preset_texts_t& texts);

class preset_window_t : public lwin::window_t {
public:
  static constexpr UINT_PTR timer_id = 1;
  static constexpr UINT timer_ms = 250;

  explicit preset_window_t(HWND hwnd);
  ~preset_window_t() override;

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_create(CREATESTRUCTA* create) override;
  LRESULT on_command(UINT code, UINT id, HWND control) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  HWND cancel_button() const { return cancel_; }
  HWND text_window() const { return text_; }

private:
  HWND cancel_ = nullptr;
  HWND text_ = nullptr;
  progress_function_t* progress_ = nullptr;
};

class preset_window_creator_t : public lwin::creator_t<preset_window_t> {
public:
  preset_window_creator_t() : lwin::creator_t<preset_window_t>(preset_window_class) {}
};

}  // namespace oxcman
