// AVI clips come from outside (the program's clip folder): the reader must turn any bytes into a
// clip or a clean failure, and every frame of a clip it accepts must decode within its buffers.
#include "plat/avi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plat::avi::clip_t clip;
  std::string error;
  if (!plat::avi::read_clip(std::vector<std::uint8_t>(data, data + size), clip, error)) return 0;
  plat::avi::decoder_t decoder(clip);
  // Forward, then back to the start, as playing and seeking do.
  for (std::size_t i = 0; i < clip.frames.size(); ++i) decoder.frame(i);
  decoder.frame(0);
  return 0;
}
