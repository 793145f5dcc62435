// Fuzzes the structure language: the input is a type-definition document, loaded into a scope
// (the first byte picks the code generator's element path or the top element), then every
// structure is walked with the base processor's descent while every instance's fields, items and
// context text are read. A document either loads and walks or fails with ox::exception_t. The
// template expansion, the instances of a member and the processor calls are bounded low so that
// every input ends quickly.
#include <cstdint>
#include <string>

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/pte/context_str.h"
#include "ox/strudel/instantiator.h"

namespace {

class reader_t : public ox::strudel::processor_t {
public:
  void member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override {
    if (++calls > 5000) throw ox::exception_t("enough");
    ox::strudel::field_t out;
    for (const auto& [name, field] : member.fields.fields) instantiator.field_get(name, out);
    for (const auto& [name, field] : member.structure_fields.fields) instantiator.bottom_field_get(name, out);
    for (auto it = member.items.begin(instantiator); it != member.items.end(instantiator); ++it) (void)(*it).text;
    (void)ox::pte::context_str_get(instantiator, "_fuzz");
    (void)member.element_count(instantiator.algebra_get());
  }

  int calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ox::lxml::document_t document;
  try {
    if (!document.load_text(text)) return 0;
  } catch (const ox::exception_t&) {
    return 0;
  }
  ox::strudel::scope_t scope;
  scope.loop_limit = 2000;
  scope.expansion_limit = 20000;
  scope.instances_max = 1000;
  try {
    scope.load_xml(document, (data[0] & 1) ? "device_type_implementation/structures" : "");
    scope.algebra.variable_set_int("channels", 2);
    reader_t reader;
    ox::strudel::instantiator_t instantiator(scope);
    instantiator.types_process(reader);
  } catch (const ox::exception_t&) {
  }
  return 0;
}
