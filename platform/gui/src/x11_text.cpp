// Typed text: an X input method composes what keys type (dead keys, compose sequences, an input
// method server the user runs) into UTF-8; without one, a key types what the keyboard map gives
// its symbol.
#include "x11_internal.h"

#include <X11/Xlib.h>
#include <X11/Xlocale.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>

namespace plat::x11 {

namespace {

bool utf8_codeset() {
  const char* set = nl_langinfo(CODESET);
  return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// Text that a key-down types: printable characters only. Control characters (Enter, Tab,
// Backspace, Escape, Delete, Ctrl with a letter) come from the key itself.
bool printable(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

// The input method is opened in the user's locale where that is UTF-8, else in C.UTF-8, and
// gives UTF-8 whatever it was opened in; the program's own locale is put back at once.
void presenter_t::open_input_method_locked() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current ? current : "C";
  if (!std::setlocale(LC_CTYPE, "") || !utf8_codeset()) std::setlocale(LC_CTYPE, "C.UTF-8");
  XIM im = nullptr;
  if (XSupportsLocale()) {
    // The user's choice ($XMODIFIERS), else Xlib's own compose tables.
    if (XSetLocaleModifiers("")) im = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (!im && XSetLocaleModifiers("@im=none")) im = XOpenIM(display_, nullptr, nullptr, nullptr);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  if (!im) return;
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) || !styles) {
    XCloseIM(im);
    return;
  }
  // Nothing drawn by the program: the input method shows what it composes itself, if at all.
  for (const XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
    for (unsigned short i = 0; i < styles->count_styles && !input_style_; ++i)
      if (styles->supported_styles[i] == wanted) input_style_ = wanted;
  }
  XFree(styles);
  if (!input_style_) {
    XCloseIM(im);
    return;
  }
  input_method_ = im;
}

void presenter_t::close_input_method_locked() {
  if (input_method_) XCloseIM(static_cast<XIM>(input_method_));
  input_method_ = nullptr;
}

bool presenter_t::input_method() const {
  std::lock_guard lk(mutex_);
  return input_method_ != nullptr;
}

void presenter_t::attach_input_context_locked(shown_t& shown) {
  if (!input_method_) return;
  XIC ic = XCreateIC(static_cast<XIM>(input_method_), XNInputStyle, input_style_, XNClientWindow, shown.window,
                     XNFocusWindow, shown.window, nullptr);
  if (!ic) return;
  shown.input_context = ic;
  long wanted = 0;
  if (!XGetICValues(ic, XNFilterEvents, &wanted, nullptr) && wanted) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, shown.window, &attributes);
    XSelectInput(display_, shown.window, attributes.your_event_mask | wanted);
  }
}

bool presenter_t::key_text_locked(shown_t* shown, void* key_event, std::string& text) {
  auto* key = static_cast<XKeyEvent*>(key_event);
  KeySym symbol = NoSymbol;
  if (shown && shown->input_context) {
    auto* ic = static_cast<XIC>(shown->input_context);
    char buffer[64];
    Status status = 0;
    int n = Xutf8LookupString(ic, key, buffer, sizeof buffer, &symbol, &status);
    if (status == XBufferOverflow) {
      std::string big(static_cast<std::size_t>(n), '\0');
      n = Xutf8LookupString(ic, key, big.data(), n, &symbol, &status);
      text = big.substr(0, static_cast<std::size_t>(std::max(0, n)));
    } else {
      text.assign(buffer, static_cast<std::size_t>(std::max(0, n)));
    }
    if (status != XLookupChars && status != XLookupBoth) text.clear();
  } else {
    XLookupString(key, nullptr, 0, &symbol, nullptr);
    text = keysym_text(symbol);
  }
  return printable(text);
}

}  // namespace plat::x11
