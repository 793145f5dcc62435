// panel_peer: a stand-in for a touch-panel or mobile-display server (see README.md).
//
//   panel_peer <tessin | mobile_large | mobile_small> <device id> <uid>
//
// Serves one panel's image buffer (reads what is published) and ring (writes the records that
// standard input asks for); see README.md for the commands and the lines it prints.
#include "peer_image.h"
#include "peer_ring.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace peer {

// Called from both the command thread and the polling thread; the lock keeps their lines whole and
// apart. The flush matters when stdout is a pipe, where a line would otherwise sit in the buffer
// while its reader waits.
void say(const std::string& line) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

namespace {

// The id and uid are joined to form the shared names: tessin with 7 and 3 gives TSN_Image_7_3. An
// unknown kind returns false and leaves panel untouched.
bool panel_of(const std::string& kind, const std::string& id, const std::string& uid, panel_t& panel) {
  const std::string suffix = id + "_" + uid;
  if (kind == "tessin") panel = {"TSN_Image_" + suffix, "TSN_Touch_" + suffix, 153600, 12};
  else if (kind == "mobile_large") panel = {"MobileDisplay_Image_" + suffix, "MobileDisplay_Touch_" + suffix, 2359296, 16};
  else if (kind == "mobile_small") panel = {"MobileDisplay_Image_" + suffix, "MobileDisplay_Touch_" + suffix, 460800, 16};
  else return false;
  return true;
}

// Reads up to the end or the first word that is not a number, so "1 2 x 3" gives 1 and 2. Reading
// as long long lets a field be written unsigned: 4294967295 becomes -1.
std::vector<std::int32_t> numbers(std::istringstream& in) {
  std::vector<std::int32_t> v;
  for (long long n; in >> n;) v.push_back(static_cast<std::int32_t>(n));
  return v;
}

// One command line; false at "quit".
bool run(const std::string& line, ring_writer_t& ring, image_reader_t& image) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "record") {
    if (!ring.write(numbers(in))) say("full");
  } else if (command == "random") {
    long long n = 0, seed = 0;
    in >> n >> seed;
    // The standard fixes this generator's sequence, so a test can work out the same records from
    // the seed.
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    for (long long i = 0; i < n; ++i) {
      std::vector<std::int32_t> fields(4);
      for (auto& f : fields) f = static_cast<std::int32_t>(random());
      if (!ring.write(fields)) {
        say("full");
        break;
      }
    }
  } else if (command == "flood") {
    long long n = 0;
    in >> n;
    // Unlike record and random, this reports no "full" and does not stop early; the counter in the
    // last two fields tells the records apart.
    for (long long i = 0; i < n; ++i) ring.overrun({3, static_cast<std::int32_t>(i), static_cast<std::int32_t>(i)});
  } else if (command == "set") {
    std::string field;
    long long value = 0;
    in >> field >> value;
    // The ring is asked first, and the image only if the ring does not know the name.
    if (!ring.set(field, static_cast<std::int32_t>(value)) && !image.set(field, static_cast<std::int32_t>(value)))
      say("unknown field " + field);
  } else if (command == "hold") {
    image.hold(true);
  } else if (command == "release") {
    image.hold(false);
  } else if (command == "die") {
    ring.die_mid_write(numbers(in));
  } else if (command == "dump") {
    std::string path;
    in >> path;
    // Without a path this passes an empty string, which turns dumping off.
    image.dump_to(path);
  } else if (command == "sync") {
    // Commands run one after another, so "ok" means that those sent before it have been carried
    // out.
    say("ok");
  } else if (command == "quit") {
    return false;
  } else if (!command.empty()) {
    say("unknown command " + command);
  }
  return true;
}

}  // namespace

}  // namespace peer

int main(int argc, char** argv) {
  peer::panel_t panel;
  if (argc != 4 || !peer::panel_of(argv[1], argv[2], argv[3], panel)) {
    std::fprintf(stderr, "usage: panel_peer <tessin|mobile_large|mobile_small> <device id> <uid>\n");
    return 64;
  }
  try {
    peer::ring_writer_t ring(panel);
    peer::image_reader_t image(panel);
    // Said only once the ring and image objects exist, so whoever waits for this line can rely on
    // them.
    peer::say("ready");
    std::atomic<bool> done{false};
    std::thread commands([&] {
      for (std::string line; !done && std::getline(std::cin, line);)
        if (!peer::run(line, ring, image)) break;
      // Reached at "quit" and at the end of input alike. The main thread sees it after its current
      // poll, which waits about 20 ms at most for the event.
      done = true;
    });
    while (!done) image.poll(20);
    // The thread uses ring and image by reference, so it must end before they go out of scope.
    commands.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel_peer: %s\n", e.what());
    return 1;
  }
  return 0;
}
