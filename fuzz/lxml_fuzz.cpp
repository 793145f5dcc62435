// Fuzzes the XML reader and the path-query parser. The first byte picks the target:
//   even: the rest is an XML text; a document that loads must write, and what it writes must
//         load again with as many elements;
//   odd:  the rest is a path, parsed and evaluated against a small fixed document.
#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::size_t count_elements(const ox::lxml::element_t* e) {
  std::size_t n = 1;
  for (const ox::lxml::node_t* child : e->children())
    n += count_elements(static_cast<const ox::lxml::element_t*>(child));
  return n;
}

void touch_attributes(ox::lxml::element_t* e) {
  for (const ox::lxml::attribute_t* a : e->attributes())
    if (!a->namespace_id() && e->attribute_get(a->name()) != a->value()) std::abort();
  for (ox::lxml::node_t* child : e->children()) touch_attributes(&child->as_element());
}

void fuzz_document(const std::string& text) {
  ox::lxml::document_t doc;
  try {
    if (!doc.load_text(text)) return;
  } catch (const ox::exception_t&) {
    return;
  }
  const std::string written = doc.write_text(false, false);
  // Attribute objects made from what the reader stored hold the same values and write the same text.
  touch_attributes(doc.root());
  if (doc.write_text(false, false) != written) std::abort();
  ox::lxml::document_t again;
  ox::lxml::element_t* root = again.load_text(written);  // must not throw
  if (!root || count_elements(root) != count_elements(doc.root())) std::abort();
  (void)doc.write_text(true, true);
  ox::lxml::document_t copy(doc);
}

void fuzz_path(const std::string& path) {
  static ox::lxml::document_t* doc = [] {
    auto* d = new ox::lxml::document_t;
    d->load_text(
        "<r xmlns:p='urn:p'><item name='x'/><item name='a b'><sub v='1'/></item><p:item/>"
        "<section name='s'><item name='y' value='z'/></section></r>");
    return d;
  }();
  try {
    ox::lxml::node_list_t found;
    ox::lxml::select_nodes(doc->root(), path, found);
    ox::lxml::find_element(doc->root(), path, false);
  } catch (const ox::exception_t&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    fuzz_document(rest);
  else
    fuzz_path(rest);
  return 0;
}
