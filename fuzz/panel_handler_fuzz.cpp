// The touch-panel and mobile-display handlers against a hostile server: the input is a program of
// records written into both rings, bytes written anywhere in the rings and image buffers, idle
// passes, repaint requests, time passing and viewers closed and opened again, on headless viewers
// of one touch-panel page and one mobile-display page. Nothing may crash, and an idle pass must
// come back. Every input starts with the rings and images laid out afresh; the viewers, their
// handlers and the virtual clock go on from the input before.
#include "panels/device_handlers.h"
#include "panels/mobile_display_handler.h"
#include "panels/shared_memory_region.h"
#include "panels/tessin_handler.h"

#include "app/settings.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "plat/testkit.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"
#include "win/window.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Reading past the end gives zeros instead of failing, so an operation whose operands are cut off
// still runs to its end with zero for the missing bytes.
struct program_t {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  // Takes four bytes, lowest first: 01 02 00 00 gives 513, FF FF FF FF gives -1. The sum is built
  // unsigned so that shifting the top byte by 24 cannot overflow a signed type.
  std::int32_t word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(next()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
};

// A ring as the server writes it.
struct ring_t {
  // Room for 21 records of e bytes, then 20 bytes of control fields: 272 bytes for e = 12, 356 for
  // e = 16. The region is declared before e, so its size must come from the parameter, as it does
  // here.
  ring_t(const std::string& base, int e) : region(base + "_sharedRegion", 21 * e + 20), e(e) {
    at = static_cast<unsigned char*>(region.at(0, 21 * e + 20));
  }
  std::int32_t get(int offset) const {
    std::int32_t v;
    std::memcpy(&v, at + offset, 4);
    return v;
  }
  void put(int offset, std::int32_t v) { std::memcpy(at + offset, &v, 4); }
  // The write index sits in the second control field, and any input may have overwritten it. A
  // value outside 0 to 20 drops the record, since the copy would otherwise land outside the 21
  // slots. After slot 20 the index becomes (20 + 1) % 21 = 0; the reader's position is not
  // consulted.
  void write(const void* record) {
    const std::int32_t w = get(21 * e + 4);
    if (w < 0 || w > 20) return;
    std::memcpy(at + w * e, record, static_cast<std::size_t>(e));
    put(21 * e + 4, (w + 1) % 21);
  }
  // Everything is zeroed, both indexes included, and only the first control field is set, to the
  // slot count.
  void lay_out() {
    std::memset(at, 0, static_cast<std::size_t>(21 * e + 20));
    put(21 * e, 21);
  }
  NewOrExistingSharedMemoryRegion_t region;
  int e;
  unsigned char* at;
};

struct world_t {
  world_t() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    // This text comes back as "fuzz" in the four region names below, next to the device ids 7 and
    // 5 given to add_device. Change one and the others must follow.
    app::environment.items().set("shared_memory_uid", "fuzz");
    panels::install_device_handlers();
    doc::create_document_classes(&db);
    odb3::class_t* device = db.create_subclass_by_name("device", doc::object_base::class_name);
    device->add_member_string("dtid", "", 0);
    device->add_member_int("device_id", 0, 0);
    db.create_subclass_by_name("device_contents", doc::page_base::class_name);
    db.create_subclass_by_name("station", doc::object_base::class_name);
    odb3::class_t* control = db.create_subclass_by_name("ctl_oxcman_control", doc::object_base::class_name);
    control->add_member_string("station", "", 0);
    control->add_member_string("ruid", "", 0);
    control->add_member_bool("ctl_pos_next", false, 0);
    control->add_member_double("ctl_pos", 0, 0);
    control->add_member_string("ctl_str", "", 0);
    control->add_monitor(db.create_table("ctl_oxcman_control"));
    odb3::class_t* argument = db.create_class("device_argument");
    argument->add_member_reference("parent", nullptr, 0);
    argument->add_member_string("ruid", "", 0);
    argument->add_member_string("value", "", 0);
    argument->add_monitor(db.create_table("device_argument"));
    // Both devices are created within one operation, committed before the viewers open on their
    // pages.
    db.begin_operation("set up");
    tessin_page = add_device("oxcman tessin", 7, "");
    mobile_page = add_device("oxcman mobile_display", 5, "iPhone - Portrait");
    db.commit_operation();
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                           nullptr, nullptr);
    open(0);
    open(1);
    // The record sizes must match the arrays the fuzz loop passes to write, which copies that many
    // bytes: three 32-bit words for touches, four for messages.
    touches = std::make_unique<ring_t>("TSN_Touch_7_fuzz", 12);
    messages = std::make_unique<ring_t>("MobileDisplay_Touch_5_fuzz", 16);
    // Three slots of pixels plus 24 bytes each, then 8 bytes for the two indexes that reset
    // writes: 3 * 153624 + 8 = 460880 bytes.
    tessin_image = std::make_unique<NewOrExistingSharedMemoryRegion_t>("TSN_Image_7_fuzz_shared_region", 3 * (153600 + 24) + 8);
    mobile_image = std::make_unique<NewOrExistingSharedMemoryRegion_t>("MobileDisplay_Image_5_fuzz_shared_region",
                                                                       3 * (460800 + 24) + 8);
  }

  odb3::instance_t* make(const std::string& cls, odb3::instance_t* parent) {
    odb3::instance_t* i = db.create_instance(cls);
    i->set("parent", odb3::value_t(parent));
    i->insert();
    return i;
  }
  // Builds a device under the root with a page and a station beside each other, and returns the
  // page, because that is what a viewer opens on. An empty type leaves the device without its
  // device_type argument.
  odb3::instance_t* add_device(const std::string& dtid, std::int32_t id, const std::string& type) {
    odb3::instance_t* d = make("device", db.root);
    d->set("dtid", odb3::value_t(dtid));
    d->set("device_id", odb3::value_t(id));
    if (!type.empty()) {
      odb3::instance_t* a = make("device_argument", d);
      a->set("ruid", odb3::value_t("device_type"));
      a->set("value", odb3::value_t(type));
    }
    odb3::instance_t* page = make("device_contents", d);
    odb3::instance_t* station = make("station", d);
    for (const char* ruid : {"page_indicator_0", "link"}) {
      odb3::instance_t* c = make("ctl_oxcman_control", station);
      c->set("station", odb3::value_t("led"));
      c->set("ruid", odb3::value_t(ruid));
    }
    odb3::instance_t* b = make("object_base", page);
    b->set(doc::object_base::rc_add_right, odb3::value_t(40));
    b->set(doc::object_base::rc_add_bottom, odb3::value_t(30));
    return page;
  }
  // Overwrites the slot without releasing what it held, so an earlier viewer must be destroyed
  // first, as reopen does.
  void open(int k) {
    viewers[k] = new doc::viewer_t(&db, k == 0 ? tessin_page : mobile_page);
    viewers[k]->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 400, 300, nullptr);
    SetFocus(viewers[k]->hwnd());
  }
  // The old window has to go while viewers[k] still points at its viewer; open replaces that
  // pointer last.
  void reopen(int k) {
    DestroyWindow(viewers[k]->hwnd());
    win::delete_condemned();
    open(k);
  }
  // The rings and images as the server lays them out: an earlier input's bytes in an image, its
  // frame headers among them, must not reach the next one.
  void reset() {
    touches->lay_out();
    messages->lay_out();
    for (auto* region : {tessin_image.get(), mobile_image.get()}) {
      auto* bytes = static_cast<unsigned char*>(region->base());
      std::memset(bytes, 0, static_cast<std::size_t>(region->size()));
      // The image's last 8 bytes are its write and read index, which start at 1 and 0, not both at
      // zero.
      const std::int32_t w = 1, r = 0;
      std::memcpy(bytes + region->size() - 8, &w, 4);
      std::memcpy(bytes + region->size() - 4, &r, 4);
    }
  }

  // Declared first so that the session exists before the database and everything else the
  // constructor makes.
  plat::testkit::session_t kit;
  odb3::context_t db;
  odb3::instance_t* tessin_page = nullptr;
  odb3::instance_t* mobile_page = nullptr;
  HWND host = nullptr;
  doc::viewer_t* viewers[2] = {nullptr, nullptr};
  std::unique_ptr<ring_t> touches, messages;
  std::unique_ptr<NewOrExistingSharedMemoryRegion_t> tessin_image, mobile_image;
};

// Built on the first input and never destroyed, so no window or database teardown runs at exit.
world_t& world() {
  static world_t* w = new world_t;
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  world_t& w = world();
  w.reset();
  program_t p{data, size};
  // At most 64 operations per input, which bounds the time a long one can take.
  for (int steps = 0; p.more() && steps < 64; ++steps) {
    switch (p.next() % 8) {
    case 0: {
      // Braced initialisers are evaluated left to right, so the bytes are used in a fixed order
      // and an input replays identically.
      const std::int32_t record[3] = {p.next() % 8, p.word(), p.word()};
      w.touches->write(record);
      break;
    }
    case 1: {
      const std::int32_t record[4] = {p.next() % 9, p.word(), p.word(), p.word()};
      w.messages->write(record);
      break;
    }
    case 2: {
      // Any bytes anywhere in one of the four regions.
      const int which = p.next() % 4;
      unsigned char* base = which == 0 ? w.touches->at : which == 1 ? w.messages->at
                          : static_cast<unsigned char*>((which == 2 ? w.tessin_image : w.mobile_image)->base());
      const std::size_t length = which == 0 ? 21 * 12 + 20 : which == 1 ? 21 * 16 + 20
                               : static_cast<std::size_t>((which == 2 ? w.tessin_image : w.mobile_image)->size());
      // Mostly the control fields at the end, sometimes anywhere.
      const std::size_t at = (p.next() & 1) ? length - 1 - (static_cast<std::uint32_t>(p.word()) % 40)
                                            : static_cast<std::uint32_t>(p.word()) % length;
      // Writes 0 to 7 bytes from the highest address down. A run that would cross the end is
      // skipped whole, not shortened: in the 272-byte ring, offset 270 with n = 3 writes nothing,
      // while n = 2 fills 271 and then 270.
      for (int n = p.next() % 8; n > 0 && at + static_cast<std::size_t>(n) <= length; --n) base[at + static_cast<std::size_t>(n) - 1] = p.next();
      break;
    }
    case 3:
    case 4:
      win::run_idle_actions();
      break;
    case 5: {
      doc::viewer_t* v = w.viewers[p.next() % 2];
      if (p.next() & 1) {
        v->invalidate_all();
      } else {
        // The remainder keeps its sign, so corners range from -1999 to 1999 and may lie off the
        // page; sides are 0 to 255, so empty rectangles occur too.
        const double l = p.word() % 2000, t = p.word() % 2000;
        v->invalidate_rect({l, t, l + p.next(), t + p.next()});
      }
      break;
    }
    case 6:
      w.kit.advance_clock(p.next());
      break;
    case 7:
      w.reopen(p.next() % 2);
      break;
    }
  }
  // A last pass, so that what the final operations wrote is met before the next input's reset
  // wipes it.
  win::run_idle_actions();
  return 0;
}
