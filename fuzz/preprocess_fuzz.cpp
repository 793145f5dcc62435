// Fuzzes the two template preprocessors. The first byte picks the build and the mode: bit 0
// selects the DOM build, bits 1-2 are the mode word. The rest is the template text. A template
// either expands or fails with ox::exception_t (or, in the DOM build, _com_error); the result, if
// any, must serialise. Loops and expansion are bounded low so that every input ends quickly.
#include <cstdint>
#include <string>

#include "ox/exception.h"
#include "ox/lxml/preprocessor.h"
#include "ox/msxml.h"
#include "ox/msxml/preprocessor.h"

namespace {

constexpr long loop_limit = 2000;
constexpr long expansion_limit = 20000;

void fuzz_lxml(const std::string& text, std::int32_t mode) {
  ox::lxml::document_t input;
  try {
    if (!input.load_text(text)) return;
  } catch (const ox::exception_t&) {
    return;
  }
  ox::lxml::preprocessor_t preprocessor(&input);
  preprocessor.set_loop_limit(loop_limit);
  preprocessor.set_expansion_limit(expansion_limit);
  preprocessor.define("name", "value");
  try {
    ox::lxml::element_t* result = preprocessor.process(input.root(), mode);
    if (result) {
      ox::lxml::document_t output;
      output.set_root(result->clone(&output, true));
      (void)output.write_text(false, true);
    }
  } catch (const ox::exception_t&) {
  }
}

void fuzz_dom(const std::string& text, std::int32_t mode) {
  static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)com;
  try {
    MSXML2::IXMLDOMDocument2Ptr doc;
    ox::msxml::create_dom_document(doc);
    if (!doc->loadXML(text.c_str())) return;
    ox::msxml::preprocessor_t preprocessor(doc);
    preprocessor.set_loop_limit(loop_limit);
    preprocessor.set_expansion_limit(expansion_limit);
    preprocessor.define("name", "value");
    if (MSXML2::IXMLDOMElementPtr result = preprocessor.process(doc->GetdocumentElement(), mode)) (void)result->Getxml();
  } catch (const ox::exception_t&) {
  } catch (const _com_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::int32_t mode = (data[0] >> 1) & 3;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) fuzz_dom(text, mode);
  else fuzz_lxml(text, mode);
  return 0;
}
