// What the clients of an X server say to it and what it hands them of the user's input, through
// the server's RECORD extension, each with the client it came from or went to: property changes
// (a window's title, its user time, the window manager's active window on the root), client
// messages sent to a window (a request of the window manager on the root), keyboard focus changes
// and windows unmapped (withdrawn), and key and button events as delivered to each client. A look
// (`until_now`) covers everything the server had done when it was asked, so a test can rule out a
// request by a state instead of by catching it.
#pragma once

#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct x11_recorded_t {
  enum class kind_t { property, message, input, focus, unmap };
  kind_t kind{};
  XID client = 0;          // the client's resource base: the one that asked, or was handed the event
  Window window = 0;       // the property's window; the event's; the focus's; the one unmapped
  Window target = 0;       // a client message's destination
  Atom atom = None;        // the property; a client message's type
  int type = 0;            // an input event's (KeyPress to ButtonRelease)
  unsigned detail = 0;     // an input event's key code or button
  bool synthetic = false;  // an input event another client sent
  std::uint32_t time = 0;  // an input event's server time; a focus change's (0: CurrentTime)
  std::vector<std::uint32_t> items;  // a 32-bit property's items, a client message's five
  std::string text;                  // an 8-bit property's bytes
};

class x11_record_t {
  // The core protocol as a client sends it and the server delivers it (X11/Xproto.h, whose
  // types clash with the layer's); a local client's, not swapped.
  static constexpr unsigned char unmap_window = 10, change_property = 18, send_event = 25,
                                 set_input_focus = 42;
  struct window_request_t {  // UnmapWindow's
    std::uint8_t request, pad;
    std::uint16_t length;
    std::uint32_t window;
  };
  static_assert(sizeof(window_request_t) == 8);
  struct set_input_focus_request_t {
    std::uint8_t request, revert_to;
    std::uint16_t length;
    std::uint32_t focus, time;
  };
  static_assert(sizeof(set_input_focus_request_t) == 12);
  struct change_property_request_t {
    std::uint8_t request, mode;
    std::uint16_t length;  // in 4-byte units; 0 for a big request
    std::uint32_t window, property, type;
    std::uint8_t format, pad[3];
    std::uint32_t units;
  };
  static_assert(sizeof(change_property_request_t) == 24);
  struct event_t {  // a key or button event, or a client message
    std::uint8_t type, detail;
    std::uint16_t sequence;
    std::uint32_t words[7];
  };
  static_assert(sizeof(event_t) == 32);
  struct send_event_request_t {
    std::uint8_t request, propagate;
    std::uint16_t length;
    std::uint32_t destination, mask;
    event_t event;
  };
  static_assert(sizeof(send_event_request_t) == 44);

 public:
  explicit x11_record_t(const std::string& display)
      : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str())) {
    int major = 0, minor = 0;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor)) return;
    base_mask_ = XRecordIdBaseMask(control_);  // the bits of an id that name its client
    XRecordRange* ranges[] = {XRecordAllocRange(), XRecordAllocRange(), XRecordAllocRange(),
                              XRecordAllocRange()};
    if (std::all_of(std::begin(ranges), std::end(ranges), [](XRecordRange* r) { return r != nullptr; })) {
      ranges[0]->core_requests.first = change_property;
      ranges[0]->core_requests.last = send_event;
      ranges[1]->core_requests.first = ranges[1]->core_requests.last = unmap_window;
      ranges[2]->core_requests.first = ranges[2]->core_requests.last = set_input_focus;
      ranges[3]->delivered_events.first = KeyPress;
      ranges[3]->delivered_events.last = ButtonRelease;
      XRecordClientSpec clients = XRecordAllClients;
      context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, 4);
    }
    for (XRecordRange* r : ranges)
      if (r) XFree(r);
    marker_ = XCreateSimpleWindow(control_, DefaultRootWindow(control_), 0, 0, 1, 1, 0, 0, 0);
    XSync(control_, False);
    if (!context_ || !XRecordEnableContextAsync(data_, context_, &x11_record_t::intercept,
                                                reinterpret_cast<XPointer>(this)))
      return;
    recording_ = true;
    reader_ = std::thread([this] { read(); });
  }
  ~x11_record_t() {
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
  x11_record_t(const x11_record_t&) = delete;
  x11_record_t& operator=(const x11_record_t&) = delete;

  bool recording() const { return recording_; }

  // Everything recorded before this call, in the server's order: a mark set through the server
  // now comes back after everything the server did before. Nothing when the mark did not come
  // back within the time.
  std::optional<std::vector<x11_recorded_t>> until_now(int seconds = 60) {
    if (!recording_) return std::nullopt;
    const std::string mark = mark_text + std::to_string(++marks_);
    XChangeProperty(control_, marker_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(mark.data()), static_cast<int>(mark.size()));
    XSync(control_, False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (marked_.size() >= static_cast<std::size_t>(marks_))
          return std::vector<x11_recorded_t>(records_.begin(),
                                             records_.begin() + static_cast<std::ptrdiff_t>(marked_.back()));
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Waits until the client of the window took everything the server gave it before now: it is
  // pinged as a window manager pings (_NET_WM_PING), which a program answers from the thread that
  // takes its input, in turn after the input read before. False when no answer came in the time.
  bool answered_ping(Window w, int seconds = 60) {
    if (!recording_) return false;
    const Atom protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
    const std::uint32_t token = 0x7F000000u + static_cast<std::uint32_t>(++pings_);
    plat::testkit::x_protocol_message(control_, w, "_NET_WM_PING", {static_cast<long>(token), static_cast<long>(w)});
    XSync(control_, False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      const auto all = until_now(seconds);
      if (all && std::any_of(all->begin(), all->end(), [&](const x11_recorded_t& r) {
            return r.kind == x11_recorded_t::kind_t::message && r.client == client_of(w) && r.atom == protocols &&
                   r.items.size() >= 2 && r.items[0] == ping && r.items[1] == token;
          }))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // The client that made the window, as `client` names it.
  XID client_of(Window w) const { return w & base_mask_; }
  Atom atom(const char* name) { return XInternAtom(control_, name, False); }

 private:
  static constexpr const char* mark_text = "x11_record_t mark ";

  void read() {
    while (!stop_) {
      XRecordProcessReplies(data_);
      pollfd p{ConnectionNumber(data_), POLLIN, 0};
      ::poll(&p, 1, 50);
    }
    XRecordProcessReplies(data_);
  }

  static void intercept(XPointer self, XRecordInterceptData* d) {
    auto* record = reinterpret_cast<x11_record_t*>(self);
    const std::size_t bytes = static_cast<std::size_t>(d->data_len) * 4;
    if (d->category == XRecordFromClient)
      record->note_request(d->id_base, d->data, bytes);
    else if (d->category == XRecordFromServer)
      record->note_events(d->id_base, d->data, bytes);
    XRecordFreeData(d);
  }

  void note_request(XID client, const unsigned char* data, std::size_t bytes) {
    x11_recorded_t r;
    r.client = client;
    if (bytes >= sizeof(change_property_request_t) && data[0] == change_property) {
      change_property_request_t request;
      std::memcpy(&request, data, sizeof request);
      const std::size_t length = static_cast<std::size_t>(request.units) * (request.format / 8);
      if (request.length == 0 || length > bytes - sizeof request) return;
      r.kind = x11_recorded_t::kind_t::property;
      r.window = request.window;
      r.atom = request.property;
      const unsigned char* values = data + sizeof request;
      if (request.format == 8) r.text.assign(reinterpret_cast<const char*>(values), length);
      if (request.format == 32) {
        r.items.resize(request.units);
        if (length) std::memcpy(r.items.data(), values, length);
      }
      std::lock_guard lock(mutex_);
      if (r.window == marker_ && r.text.rfind(mark_text, 0) == 0)
        marked_.push_back(records_.size());
      else
        records_.push_back(std::move(r));
    } else if (bytes >= sizeof(set_input_focus_request_t) && data[0] == set_input_focus) {
      set_input_focus_request_t request;
      std::memcpy(&request, data, sizeof request);
      r.kind = x11_recorded_t::kind_t::focus;
      r.window = request.focus;
      r.time = request.time;
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(r));
    } else if (bytes >= sizeof(window_request_t) && data[0] == unmap_window) {
      window_request_t request;
      std::memcpy(&request, data, sizeof request);
      r.kind = x11_recorded_t::kind_t::unmap;
      r.window = request.window;
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(r));
    } else if (bytes >= sizeof(send_event_request_t) && data[0] == send_event) {
      send_event_request_t request;
      std::memcpy(&request, data, sizeof request);
      if ((request.event.type & 0x7F) != ClientMessage) return;
      r.kind = x11_recorded_t::kind_t::message;
      r.target = request.destination;
      r.window = request.event.words[0];
      r.atom = request.event.words[1];
      r.items.assign(request.event.words + 2, request.event.words + 7);
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(r));
    }
  }

  void note_events(XID client, const unsigned char* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (std::size_t at = 0; at + sizeof(event_t) <= bytes; at += sizeof(event_t)) {
      event_t e;
      std::memcpy(&e, data + at, sizeof e);
      const int type = e.type & 0x7F;
      if (type < KeyPress || type > ButtonRelease) continue;
      x11_recorded_t r;
      r.kind = x11_recorded_t::kind_t::input;
      r.client = client;
      r.type = type;
      r.detail = e.detail;
      r.synthetic = (e.type & 0x80) != 0;
      r.time = e.words[0];
      r.window = e.words[2];
      records_.push_back(std::move(r));
    }
  }

  Display* control_;
  Display* data_;  // read by the reader thread alone
  XRecordContext context_ = 0;
  XID base_mask_ = 0;
  Window marker_ = 0;
  bool recording_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::vector<x11_recorded_t> records_;
  std::vector<std::size_t> marked_;  // where each mark came back among the records
  int marks_ = 0;
  int pings_ = 0;
};

}  // namespace e2e
