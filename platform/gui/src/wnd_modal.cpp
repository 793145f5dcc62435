// Nested modal loops and the seam through which the test kit answers modal UI.
#include "wnd_internal.h"

namespace plat::wnd {

namespace {

answer_provider_t& provider() {
  static answer_provider_t p;
  return p;
}

}  // namespace

void set_answer_provider(answer_provider_t p) {
  std::lock_guard lk(state().mutex);
  provider() = std::move(p);
}

bool answers_scripted() {
  std::lock_guard lk(state().mutex);
  return static_cast<bool>(provider());
}

std::optional<modal_answer_t> scripted_answer(const modal_request_t& request) {
  answer_provider_t p;
  {
    std::lock_guard lk(state().mutex);
    p = provider();
  }
  if (!p) return std::nullopt;
  return p(request);
}

// The owner is a top-level window: a child given as one stands for its top-level window, which
// is the one disabled, as its dialogs are owned by it.
modal_loop_t::modal_loop_t(HWND window, HWND owner)
    : window_(window), owner_(owner ? GetAncestor(owner, GA_ROOT) : nullptr), thread_(current_tid()) {
  if (window_) {
    std::lock_guard lk(state().mutex);
    state().modal.push_back(window_);
  }
  if (owner_ && IsWindow(owner_)) {
    owner_was_enabled_ = IsWindowEnabled(owner_) != FALSE;
    EnableWindow(owner_, FALSE);
    if (auto* presenter = current_presenter(); presenter && window_) presenter->window_modal(window_, true);
  }
}

modal_loop_t::~modal_loop_t() {
  if (owner_ && IsWindow(owner_)) {
    if (auto* presenter = current_presenter(); presenter && window_ && IsWindow(window_))
      presenter->window_modal(window_, false);
    if (owner_was_enabled_) EnableWindow(owner_, TRUE);
  }
  if (window_) {
    std::lock_guard lk(state().mutex);
    auto& modal = state().modal;
    if (auto it = std::find(modal.rbegin(), modal.rend(), window_); it != modal.rend()) modal.erase(std::next(it).base());
  }
}

void modal_loop_t::end(INT_PTR code) {
  code_ = code;
  ended_ = true;
  PostThreadMessageA(thread_, WM_NULL, 0, 0);  // wakes the loop, from any thread
}

INT_PTR modal_loop_t::run(const std::optional<modal_request_t>& request, const hooks_t& hooks) {
  bool answered = !request.has_value();
  auto finished = [&] { return ended_ || (window_ && !IsWindow(window_)) || (hooks.done && hooks.done()); };
  while (!finished()) {
    MSG m;
    if (!answered && !PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      answered = true;
      if (auto a = scripted_answer(*request)) {
        if (hooks.answer) hooks.answer(*a);
        else if (a->action) a->action(window_);
        else end(a->code);
        continue;
      }
    }
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      quit_ = true;
      PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop must see it too
      code_ = 0;
      break;
    }
    if (m.hwnd == nullptr && m.message == WM_NULL) continue;
    if (hooks.navigate && hooks.navigate(m)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return code_;
}

}  // namespace plat::wnd
