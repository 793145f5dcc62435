// Fuzzes the readers of the code generator's data files. The first byte picks the reader:
//   even: a memory-cost file, loaded with or without segment definition (bit 1) and with or
//         without a shared-allocations map (bit 2); its references name files that do not exist;
//   odd:  an invocation template, read and then written with an empty evaluator.
// Either reader takes the file or fails with ox::exception_t. The descriptor tables start afresh
// for every input, so definitions do not pile up.
#include <cstdint>
#include <sstream>
#include <string>

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/msxml.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/process_template.h"
#include "ox/pte/segs_file.h"
#include "plat/com.h"

namespace {

void cost_file(const std::string& text, bool define, bool with_shared) {
  ox::lxml::document_t document;
  try {
    if (!document.load_text(text)) return;
  } catch (const ox::exception_t&) {
    return;
  }
  ox::pte::allocation_map_t allocations;
  ox::pte::shared_allocation_map_t shared;
  try {
    ox::pte::segs_document_load(allocations, with_shared ? &shared : nullptr, "/nonexistent-segs-fuzz", document,
                                "fuzz.segs.xml", define);
  } catch (const ox::exception_t&) {
  }
}

void template_file(const std::string& text) {
  MSXML2::IXMLDOMDocument2Ptr document;
  ox::msxml::create_dom_document(document);
  if (document->loadXML(_bstr_t(text.c_str())) != VARIANT_TRUE) return;
  ox::pte::process_template_t read;
  try {
    read.xml_read(document->GetdocumentElement(), "fuzz.xml");
    std::ostringstream out;
    ox::alg::algebra_t algebra;
    read.write(out, algebra);
  } catch (const ox::exception_t&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static com_scope_t com;
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ox::pte::descriptor_registry().reset();
  ox::pte::descriptors_register();
  if (data[0] & 1)
    template_file(text);
  else
    cost_file(text, (data[0] & 2) != 0, (data[0] & 4) != 0);
  return 0;
}
