// Preloaded into the shipped program by the scenarios that judge it by what its boxes say: each
// message box's title and text are added to the file OX_BOX_LOG names, as "<title>\x1f<text>\x1e",
// before the box shows, so that a test that finds the box by its title reads its words there. The
// boxes are the program's own: nothing else is changed of what the call does.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

struct HWND__;

namespace {

using message_box_t = int (*)(HWND__*, const char*, const char*, unsigned);

void note(const char* text, const char* caption) {
  const char* log = getenv("OX_BOX_LOG");
  if (!log || !*log) return;
  const std::string entry = std::string(caption ? caption : "") + '\x1f' + (text ? text : "") + '\x1e';
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (std::size_t done = 0; done < entry.size();) {
    const ssize_t n = write(fd, entry.data() + done, entry.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

// The platform layer's MessageBoxA, as its plug-ins and program call it.
int MessageBoxA(HWND__* owner, const char* text, const char* caption, unsigned type) {
  static const auto real = reinterpret_cast<message_box_t>(dlsym(RTLD_NEXT, "_Z11MessageBoxAP6HWND__PKcS2_j"));
  note(text, caption);
  return real ? real(owner, text, caption, type) : 0;
}
