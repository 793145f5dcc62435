// The panel transfer's readers of shared memory against a hostile peer: the input is a program of
// operations on a touch ring (12-byte records), a message ring (16-byte records) and an image
// buffer, interleaved with writes of any bytes anywhere in their regions, as the other process may
// make them at any moment. The shared bytes sit in heap blocks of exactly the regions' sizes, so
// the sanitizer sees every access outside them. Loops are bounded by the ring, and the only
// exceptions are the rings' own.
#include "panels/image_transfer_buffer.h"
#include "panels/ring_buffer.h"

#include "ox/exception.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct program_t {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::int32_t word() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(next()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
};

void require(bool condition) {
  if (!condition) std::abort();
}

// Only the texts the rings define may come out.
template <class F>
void expect_ring_errors(F&& step) {
  try {
    step();
  } catch (const ox::exception_t& e) {
    const std::string what = e.what();
    require(what == "No item available" || what == "Not enough items available");
  }
}

struct ring_case_t {
  explicit ring_case_t(std::int32_t record_size)
      : e(record_size), bytes(static_cast<std::size_t>(21 * e + 20)), core(bytes.data(), e, 21, "fuzz") {
    core.lay_out();
  }
  void step(program_t& p) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(25 * e));
    switch (p.next() % 6) {
      case 0: {
        const int n = core.count();
        require(n >= 0 && n <= 20);
        break;
      }
      case 1: expect_ring_errors([&] { core.pop(out.data()); }); break;
      case 2: expect_ring_errors([&] { core.peek(out.data(), p.next() % 25); }); break;
      case 3: (void)core.try_peek(out.data()); break;
      case 4: core.discard_all(); break;
      case 5: {  // a field of the ring's tail, with any value
        const std::size_t field = static_cast<std::size_t>(21 * e + 4 * (p.next() % 5));
        const std::int32_t v = p.word();
        std::memcpy(bytes.data() + field, &v, 4);
        break;
      }
    }
  }
  std::int32_t e;
  std::vector<std::uint8_t> bytes;
  panels::ring_reader_core_t core;
};

constexpr std::int32_t image_n = 64;

struct image_case_t {
  image_case_t() : bytes(3 * (image_n + 24) + 8), core(bytes.data(), image_n) {}
  void step(program_t& p) {
    switch (p.next() % 3) {
      case 0: {  // acquire, render, stamp
        unsigned char* address = nullptr;
        slot = core.acquire(address);
        require(slot >= 1 && slot <= 3 && address == core.slot_address(slot));
        std::memset(address + 12, p.next(), image_n);
        address[12 + image_n + 8] = 0;
        break;
      }
      case 1:
        if (slot) core.publish(slot, nullptr);
        slot = 0;
        break;
      case 2: {  // W, R or a slot header, with any value
        static const std::size_t fields[] = {3 * (image_n + 24), 3 * (image_n + 24) + 4, 0, 4, 8,
                                             image_n + 24, 2 * (image_n + 24) + 8};
        const std::int32_t v = p.word();
        std::memcpy(bytes.data() + fields[p.next() % 7], &v, 4);
        break;
      }
    }
  }
  std::vector<std::uint8_t> bytes;
  panels::image_buffer_core_t core;
  int slot = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The rings report damage on the console (standard output); keep the fuzzer's output readable.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  program_t p{data, size};
  ring_case_t touch(12), messages(16);
  image_case_t image;
  while (p.more()) {
    const std::uint8_t target = p.next();
    if (target % 4 == 3) {  // any bytes anywhere in one region
      auto& bytes = target & 4 ? touch.bytes : target & 8 ? messages.bytes : image.bytes;
      const std::size_t at = (p.next() | p.next() << 8) % bytes.size();
      bytes[at] = p.next();
    } else if (target % 4 == 0) {
      touch.step(p);
    } else if (target % 4 == 1) {
      messages.step(p);
    } else {
      image.step(p);
    }
  }
  return 0;
}
