// Stand-ins for the drawing side of the window/drawing seam, so that the window system links and
// runs on its own. The drawing library's strong definitions replace them.
#include "plat/gdi_target.h"

namespace plat::gdi {

namespace {
int g_fake_dcs = 0;
}

__attribute__((weak)) HDC create_target_dc(const target_t&) {
  return reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x7000 + 16 * (++g_fake_dcs % 4096)));
}

__attribute__((weak)) void release_target_dc(HDC) {}

}  // namespace plat::gdi

__attribute__((weak)) int FillRect(HDC, const RECT*, HBRUSH) { return 1; }
