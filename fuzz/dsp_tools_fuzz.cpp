// The readers of the DSP tool-chain stand-in: the first byte picks the preprocessor with the
// assembler, the link-file reader, the architecture-file reader or the object reader with the
// linker. Every input is read or refused with dsp_tools::error_t; an assembled object reads back
// to the same text, and whatever reads links without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dsp_tools/architecture.h"
#include "dsp_tools/assembler.h"
#include "dsp_tools/diagnostic.h"
#include "dsp_tools/linker.h"
#include "dsp_tools/memory_cost.h"
#include "dsp_tools/preprocessor.h"
#include "dsp_tools/text.h"

namespace {

// An architecture that declares every segment of the objects one after the other in the external
// data region, so that their words get placed.
dsp_tools::architecture_t architecture_for(const std::vector<dsp_tools::object_t>& objects) {
  std::string text = ".system fuzz;\n.processor=ADSP21161;\n";
  std::uint64_t next = 0x280000;
  for (const auto& object : objects)
    for (const auto& s : object.segments) {
      if (text.find(" " + s.name + ";") != std::string::npos) continue;
      std::uint64_t words = s.words + 16;
      if (next + words > 0xA00000) break;
      text += ".segment /dm /ram /begin=" + dsp_tools::hex(next) + " /end=" + dsp_tools::hex(next + words - 1) +
              " /width=32 " + s.name + ";\n";
      next += words;
    }
  return dsp_tools::architecture_read(text + ".endsys;\n", "fuzz.ach");
}

void link_all(const std::vector<dsp_tools::object_t>& objects) {
  dsp_tools::link_input_t object_file, library;
  object_file.entry = {"fuzz.obj", 1};
  library.entry = {"fuzz.lib", 2};
  library.library = true;
  for (std::size_t k = 0; k < objects.size(); ++k) (k % 2 ? library : object_file).objects.push_back(objects[k]);
  (void)dsp_tools::link({object_file, library}, architecture_for(objects), "fuzz.ach", true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        const auto object = dsp_tools::assemble(dsp_tools::preprocess(text, "fuzz.asm"), "fuzz.is");
        const std::string written = dsp_tools::object_write(object);
        const auto back = dsp_tools::objects_read(written, "fuzz.obj");
        if (back.size() != 1 || dsp_tools::object_write(back[0]) != written) std::abort();
        (void)dsp_tools::memory_cost_write(object);
        link_all(back);
        break;
      }
      case 1:
        (void)dsp_tools::link_file_read(text, "fuzz.lnk");
        break;
      case 2:
        (void)dsp_tools::architecture_read(text, "fuzz.ach");
        break;
      case 3:
        link_all(dsp_tools::objects_read(text, "fuzz.obj"));
        break;
    }
  } catch (const dsp_tools::error_t&) {
  }
  return 0;
}
