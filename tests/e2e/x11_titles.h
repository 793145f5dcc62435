// Every window title that any client of an X server sets while the recorder lives, through the
// server's RECORD extension: a window shown for a moment and gone before anyone could look at it
// still told the server its title. A look (`seen`) covers everything the server had done when it
// was asked, so a test can rule out a window by a state instead of by catching it on the screen.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace e2e {

class x11_titles_t {
  // The core protocol's ChangeProperty request as a client sends it (X11/Xproto.h, whose types
  // clash with the layer's), its data following.
  static constexpr unsigned char change_property = 18;
  struct change_property_request_t {
    std::uint8_t request, mode;
    std::uint16_t length;  // in 4-byte units; 0 for a big request
    std::uint32_t window, property, type;
    std::uint8_t format, pad[3];
    std::uint32_t units;
  };
  static_assert(sizeof(change_property_request_t) == 24);

public:
  explicit x11_titles_t(const std::string& display)
      : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str())) {
    int major = 0, minor = 0;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor)) return;
    XRecordRange* range = XRecordAllocRange();
    if (!range) return;
    range->core_requests.first = change_property;
    range->core_requests.last = change_property;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    marker_ = XCreateSimpleWindow(control_, DefaultRootWindow(control_), 0, 0, 1, 1, 0, 0, 0);
    XSync(control_, False);
    if (!context_ || !XRecordEnableContextAsync(data_, context_, &x11_titles_t::intercept, reinterpret_cast<XPointer>(this)))
      return;
    recording_ = true;
    reader_ = std::thread([this] { read(); });
  }
  ~x11_titles_t() {
    if (recording_) {
      XRecordDisableContext(control_, context_);
      XSync(control_, False);
      stop_ = true;
      reader_.join();
    }
    if (context_) XRecordFreeContext(control_, context_);
    if (marker_) XDestroyWindow(control_, marker_);
    if (data_) XCloseDisplay(data_);
    if (control_) XCloseDisplay(control_);
  }
  x11_titles_t(const x11_titles_t&) = delete;
  x11_titles_t& operator=(const x11_titles_t&) = delete;

  bool recording() const { return recording_; }

  // Whether some client set a title (any property) holding the text before this call: a mark set
  // through the server after it comes back in the record after everything the server did before.
  // False too when the mark did not come back within the time.
  bool seen(const std::string& text, int seconds = 60) {
    if (!recording_) return false;
    const std::string mark = "x11_titles_t mark " + std::to_string(++marks_);
    XChangeProperty(control_, marker_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(mark.data()), static_cast<int>(mark.size()));
    XSync(control_, False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (texts_.find(mark) != std::string::npos) return texts_.find(text) != std::string::npos;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

private:
  void read() {
    while (!stop_) {
      XRecordProcessReplies(data_);
      pollfd p{ConnectionNumber(data_), POLLIN, 0};
      ::poll(&p, 1, 50);
    }
    XRecordProcessReplies(data_);
  }

  // Each ChangeProperty request's data, as the client sent it (a local client: not swapped).
  static void intercept(XPointer self, XRecordInterceptData* d) {
    auto* titles = reinterpret_cast<x11_titles_t*>(self);
    const std::size_t bytes = static_cast<std::size_t>(d->data_len) * 4;
    constexpr std::size_t header = sizeof(change_property_request_t);
    if (d->category == XRecordFromClient && bytes >= header) {
      change_property_request_t request;
      std::memcpy(&request, d->data, header);
      const std::size_t length = static_cast<std::size_t>(request.units) * (request.format / 8);
      if (request.request == change_property && request.length != 0 && length <= bytes - header) {
        std::lock_guard lock(titles->mutex_);
        titles->texts_.append(reinterpret_cast<const char*>(d->data) + header, length);
        titles->texts_ += '\n';
      }
    }
    XRecordFreeData(d);
  }

  Display* control_;
  Display* data_;  // read by the reader thread alone
  XRecordContext context_ = 0;
  Window marker_ = 0;
  bool recording_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string texts_;
  int marks_ = 0;
};

}  // namespace e2e
