/*
 * Loads the XML templates for the code wrapped around process invocations and run lists, and
 * charges their cost in words and cycles. process_templates_load fills the set held by the
 * implementation object, and the allocation and overhead functions then read lengths and cycles
 * from it, so loading must come first. Cycle counting templates are charged only when
 * instrumentation is on, in words and cycles alike. The last two functions find the device that
 * stands for a whole doppelganger group, first in the design and then as its compile object.
 */
#include "ox/pte/process_template.h"

#include <charconv>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/path_join.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/search_paths.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

namespace {

// Accepts surrounding blanks but nothing else beside the number: " 12 " gives 12, while "12a",
// "1.5", an empty text and a number too large for 32 bits all fail.
bool whole_number(const std::string& text, std::int32_t& out) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  std::size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // from_chars does not take a leading plus sign, so it is stepped over here.
  if (*begin == '+') ++begin;
  auto [position, error] = std::from_chars(begin, end, out);
  return error == std::errc() && position == end;
}

// A number the compiler uses: whole, 0 or more.
std::int32_t count_read(IXMLDOMElement* element, const char* attribute, const std::string& file) {
  const std::string text = ox::msxml::attribute_text(element, attribute);
  std::int32_t value = 0;
  if (!whole_number(text, value) || value < 0)
    throw ox::exception_t(file + ": template has a bad " + attribute + " '" + text + "'");
  return value;
}

// A number that is read and not used: 1 when it is none.
std::int32_t lenient_read(IXMLDOMElement* element, const char* attribute) {
  std::int32_t value = 1;
  return whole_number(ox::msxml::attribute_text(element, attribute), value) ? value : 1;
}

}  // namespace

// Appends to items, so it expects a fresh object. Only length and cycles are strict, because the
// costs are built from them; a bad word_size, address or block falls back to 1.
void process_template_t::xml_read(IXMLDOMElement* element, const std::string& file) {
  MSXML2::IXMLDOMNodeListPtr nodes = element->selectNodes("item");
  for (long i = 0; i < nodes->Getlength(); ++i) items.push_back(static_cast<std::string>(nodes->Getitem(i)->Gettext()));
  MSXML2::IXMLDOMElementPtr segment = ox::msxml::select_child_element(element, "segments/segment");
  segment_name = ox::msxml::attribute_text(segment, "name");
  word_size = lenient_read(segment, "word_size");
  length = count_read(segment, "length", file);
  address = lenient_read(segment, "address");
  block = lenient_read(segment, "block");
  cycles = count_read(ox::msxml::select_child_element(element, "cycles"), "count", file);
}

// Each item is an expression, evaluated with the caller's algebra and written as one indented
// line, in file order.
void process_template_t::write(std::ostream& out, ox::alg::algebra_t& algebra) const {
  for (const std::string& item : items) out << "  " << algebra.evaluate(item).string_get(false, 6) << "\n";
}

void process_templates_load(pte_imp_t& imp) {
  const std::string folder = ox::path_join(imp.environment_get("path_base"), "devices");
  const ox::search_paths_t directories(folder);
  const std::pair<process_template_t*, const char*> files[] = {
      {&imp.templates.invocation_header, "process_invocation_header.xml"},
      {&imp.templates.invocation_footer, "process_invocation_footer.xml"},
      {&imp.templates.cycle_count_start, "process_cycle_count_start.xml"},
      {&imp.templates.cycle_count_finish, "process_cycle_count_finish.xml"},
      {&imp.templates.run_list_header, "process_run_list_header.xml"},
      {&imp.templates.run_list_footer, "process_run_list_footer.xml"},
  };
  for (const auto& [loaded, file] : files) {
    // A template that already has items is kept, so a repeated call reads only those that are
    // still empty.
    if (!loaded->items.empty()) continue;
    std::string path = file;
    // The search replaces the bare file name in path with the place where the file was found,
    // which is what gets loaded and named in errors.
    if (!directories.file_find(path))
      throw ox::exception_t(std::string("template '") + file + "' not found in " + folder);
    MSXML2::IXMLDOMDocument2Ptr document;
    ox::msxml::create_dom_document(document);
    if (!document->load(_variant_t(path))) {
      const std::string reason = static_cast<std::string>(document->GetparseError()->Getreason());
      throw ox::exception_t("Failure loading " + path + ": " + reason);
    }
    // Read into a temporary and moved over at the end, so a file that fails halfway leaves no
    // partly filled template that the items check above would take for loaded.
    process_template_t read;
    read.xml_read(document->GetdocumentElement(), path);
    *loaded = std::move(read);
  }
}

namespace {

const char* const run_lists[] = {"seg_run_list_0_0", "seg_run_list_0_1", "seg_run_list_1_0", "seg_run_list_1_1"};

// The coefficient bank comes first: banks 1 and 0 give "seg_run_list_1_0". The results must match
// the names in run_lists, so that a chip's and its devices' allocations have the same names.
std::string run_list_name(std::int32_t coefficient_bank, std::int32_t audio_bank) {
  return "seg_run_list_" + std::to_string(coefficient_bank) + "_" + std::to_string(audio_bank);
}

}  // namespace

// Charges the chip itself for the run list header and footer in each of the four run list
// segments. A header of 8 words and a footer of 4 add 12 words to each; the devices' invocations
// are charged separately.
void run_list_allocations_add(pte_imp_t& imp, dsp_ti_t& dsp) {
  for (const char* name : run_lists) {
    mem_allocation_t& allocation = dsp.allocations.try_emplace(name, name).first->second;
    allocation.candidates.push_back(segment_desc_get(name));
    allocation.words += imp.templates.run_list_header.length;
    allocation.candidates.push_back(segment_desc_get(name));
    allocation.words += imp.templates.run_list_footer.length;
  }
}

// Charges the device for its process invocation in all four run lists, one for each pairing of
// audio and coefficient bank. A type without a "process_invocation" structure, or with a length of
// 0, is charged nothing, not even the header and footer.
void invocation_allocations_add(pte_imp_t& imp, device_ti_t& device) {
  // The result is dropped; the call is here because it throws when a doppelganger's group on the
  // chip has no instance '1'. It needs only the design, so that device's compile object need not
  // exist yet.
  doppelganger_data_device_find(device);
  const process_templates_t& t = imp.templates;
  std::int32_t base = t.invocation_header.length + t.invocation_footer.length;
  if (imp.dsp_instrument_get()) base += t.cycle_count_start.length + t.cycle_count_finish.length;
  ox::strudel::scope_t& scope = imp.scope_get(device.type_name());
  if (!scope.type_exists("process_invocation")) return;
  const ox::strudel::field_t& length = scope.type_get("process_invocation").member_get().fields.get_raw("length");
  const auto words = static_cast<std::int32_t>(ox::from_string_unsigned(length.text));
  if (words == 0) return;
  for (std::int32_t audio = 0; audio < 2; ++audio)
    for (std::int32_t coefficients = 0; coefficients < 2; ++coefficients) {
      const std::string name = run_list_name(coefficients, audio);
      mem_allocation_t& allocation = device.allocations.try_emplace(name, name).first->second;
      // With a header of 6 words, a footer of 4 and an invocation of 10, each list grows by 20
      // words; cycle count templates of 3 words each make it 26.
      allocation.words += words + base;
      allocation.candidates.push_back(segment_desc_get(name));
    }
}

// Must add up the same templates as invocation_allocations_add, or the cycle and memory costs
// would describe different code. The cast to unsigned relies on count_read refusing negative
// counts.
std::uint32_t invocation_overhead_cycles_get(pte_imp_t& imp) {
  const process_templates_t& t = imp.templates;
  std::int32_t cycles = t.invocation_header.cycles + t.invocation_footer.cycles;
  if (imp.dsp_instrument_get()) cycles += t.cycle_count_start.cycles + t.cycle_count_finish.cycles;
  return static_cast<std::uint32_t>(cycles);
}

// A device that is no doppelganger stands for itself. Otherwise the match is the device on the
// same chip with the same type and "doppelgang" value whose "instance" is "1", which may be the
// device passed in. With no chip the answer is null; with a chip but no match it throws.
const ox::pdd::device_t* doppelganger_data_device_find(const device_ti_t& device) {
  if (!device.doppelganger_is()) return &device.device;
  const std::string& group = device.device.value_get("doppelgang");
  if (!device.device.dsp) return nullptr;
  for (const ox::pdd::device_t* other : device.device.dsp->devices)
    if (other->type == device.type_name() && other->value_get("doppelgang") == group &&
        other->value_get("instance") == "1")
      return other;
  throw ox::exception_t("Doppelganger found but not instance '1' device");
}

// Unlike the search above, this needs the instance '1' device to have its compile object already,
// so that device must be created first. A null from the search is passed on.
device_ti_t* doppelganger_data_device_get(device_ti_t& device) {
  if (!device.doppelganger_is()) return &device;
  const ox::pdd::device_t* found = doppelganger_data_device_find(device);
  if (found && !found->device_ti)
    throw ox::exception_t("doppelganger " + device.instance_name() + ": its instance '1' device " + found->name +
                          " has no device_ti_t object");
  return found ? found->device_ti.get() : nullptr;
}

}  // namespace ox::pte
