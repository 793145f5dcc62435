// Backing stores on the X server. Where the server shares this machine's memory, a top-level
// window's store lies in a System V shared-memory segment of its own that the server attaches
// (MIT-SHM): drawn in place, and put on the screen from there, area by area, without a byte of
// it on the connection or a second copy on either side. Elsewhere (a server on another machine,
// one without the extension, one that cannot reach the segment) the areas go as image requests.
#include "plat/x11_presenter.h"

#include "x11_internal.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::x11 {

// Segments of stores gone, for the server to let go.
struct retired_segments_t {
  std::mutex mutex;
  std::vector<unsigned long> segments;  // ShmSeg ids the server still holds
};

namespace {

// A store's segment: attached here at once, by the server when the store is first put.
struct store_segment_t {
  XShmSegmentInfo info{};
  bool attached = false;  // by the server (under the presenter's lock)
  std::shared_ptr<retired_segments_t> retired;
};

const cairo_user_data_key_t store_segment_key{};

// A private segment of `size` bytes, zeroed, attached here and marked for removal at once: it goes
// when the last of this process and the server lets go, even if this process ends first.
bool map_store_segment(XShmSegmentInfo& info, std::size_t size) {
  const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = ::shmat(id, nullptr, 0);
  ::shmctl(id, IPC_RMID, nullptr);  // Linux lets the server attach it still
  if (address == reinterpret_cast<void*>(-1)) return false;
  // A store is drawn all over at once (its window's frame and background): its pages are made
  // in one call rather than one fault at a time (kernels before 5.14 refuse, and fault them).
  ::madvise(address, size, MADV_POPULATE_WRITE);
  info.shmid = id;
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = True;  // the server only reads the stores
  return true;
}

void release_store_segment(void* data) {
  auto* segment = static_cast<store_segment_t*>(data);
  if (segment->attached) {
    std::lock_guard lk(segment->retired->mutex);
    segment->retired->segments.push_back(segment->info.shmseg);
  }
  ::shmdt(segment->info.shmaddr);
  delete segment;
}

// A connection over a Unix socket reaches a server on this machine.
bool local_server(Display* display) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  return ::getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
         address.ss_family == AF_UNIX;
}

// An image over `data` laid out as the store's rows, in this host's byte order.
XImage* image_over_rows(Display* display, char* data, int width, int height, int stride) {
  XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0, data, width,
                               height, 32, stride);
  if (!image) return nullptr;
  const std::uint32_t probe = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
  return image;
}

void destroy_image_over_rows(XImage* image) {
  image->data = nullptr;    // the store's
  image->obdata = nullptr;  // the segment's
  XDestroyImage(image);
}

}  // namespace

// Whether the server puts what this process writes into a segment: one pixel through a segment
// onto a pixmap, read back. A server elsewhere, without the extension, in another IPC namespace
// or refusing the segment shows something else there (its errors are ignored).
bool presenter_t::probe_shared_memory() {
  retired_ = std::make_shared<retired_segments_t>();
  if (!local_server(display_) || !XShmQueryExtension(display_)) return false;
  XShmSegmentInfo info{};
  if (!map_store_segment(info, sizeof(std::uint32_t))) return false;
  constexpr std::uint32_t mark = 0x5A3C96;
  std::memcpy(info.shmaddr, &mark, sizeof mark);
  bool shared = false;
  const Window root = DefaultRootWindow(display_);
  const Pixmap pixmap = XCreatePixmap(display_, root, 1, 1, 24);
  auto* gc = static_cast<GC>(copy_gc_);  // its foreground is 0
  XFillRectangle(display_, pixmap, gc, 0, 0, 1, 1);
  if (XShmAttach(display_, &info)) {
    if (XImage* image = image_over_rows(display_, info.shmaddr, 1, 1, 4)) {
      image->obdata = reinterpret_cast<char*>(&info);
      XShmPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, 1, 1, False);
      destroy_image_over_rows(image);
    }
    if (XImage* back = XGetImage(display_, pixmap, 0, 0, 1, 1, AllPlanes, ZPixmap)) {
      shared = (XGetPixel(back, 0, 0) & 0xFFFFFF) == mark;
      XDestroyImage(back);
    }
    XShmDetach(display_, &info);
  }
  XFreePixmap(display_, pixmap);
  XSync(display_, False);
  ::shmdt(info.shmaddr);
  return shared;
}

cairo_surface_t* presenter_t::make_store(int width, int height) {
  if (!shared_memory_) return nullptr;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  auto segment = std::make_unique<store_segment_t>();
  segment->retired = retired_;
  if (stride <= 0 || !map_store_segment(segment->info, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)))
    return nullptr;
  cairo_surface_t* store = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(segment->info.shmaddr),
                                                              CAIRO_FORMAT_RGB24, width, height, stride);
  if (cairo_surface_status(store) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(store, &store_segment_key, segment.get(), release_store_segment) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(store);
    ::shmdt(segment->info.shmaddr);
    return nullptr;
  }
  segment.release();  // the store's now
  return store;
}

// The store's rows as they are, without a copy of the window kept on either side: from its
// segment where it has one, else in the request.
void presenter_t::put_store_locked(unsigned long drawable, cairo_surface_t* store, int x, int y, int width,
                                   int height) {
  const int store_width = cairo_image_surface_get_width(store), store_height = cairo_image_surface_get_height(store);
  const int right = std::min(x + width, store_width), bottom = std::min(y + height, store_height);
  x = std::max(0, x);
  y = std::max(0, y);
  if (right <= x || bottom <= y) return;
  XImage* image = image_over_rows(display_, reinterpret_cast<char*>(cairo_image_surface_get_data(store)), store_width,
                             store_height, cairo_image_surface_get_stride(store));
  if (!image) return;
  auto* segment = static_cast<store_segment_t*>(cairo_surface_get_user_data(store, &store_segment_key));
  if (segment && shared_memory_ && segment->retired == retired_) {
    if (!segment->attached) segment->attached = XShmAttach(display_, &segment->info) != 0;
    image->obdata = reinterpret_cast<char*>(&segment->info);
  }
  const auto w = static_cast<unsigned>(right - x), h = static_cast<unsigned>(bottom - y);
  if (image->obdata) XShmPutImage(display_, drawable, static_cast<GC>(copy_gc_), image, x, y, x, y, w, h, False);
  else XPutImage(display_, drawable, static_cast<GC>(copy_gc_), image, x, y, x, y, w, h);
  destroy_image_over_rows(image);
}

void presenter_t::detach_retired_locked() {
  if (!retired_) return;
  std::vector<unsigned long> gone;
  {
    std::lock_guard lk(retired_->mutex);
    gone.swap(retired_->segments);
  }
  for (unsigned long id : gone) {
    XShmSegmentInfo info{};
    info.shmseg = id;
    XShmDetach(display_, &info);
  }
}

}  // namespace plat::x11
