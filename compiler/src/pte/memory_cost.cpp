// The memory a device needs: its instance data (the data members of its structure "data", or of
// "algo_info" for a doppelganger) and its object code (the memory-cost files of its object files
// and of the objects they reference). Both are cached per type and key properties.
#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pdd/path_join.h"
#include "ox/pte/context_str.h"
#include "ox/pte/costing.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_imp.h"
#include "ox/pte/segs_file.h"

namespace ox::pte {

// Alignment is charged as extra words: count() adds the returned number to the allocation. "none"
// costs nothing and "mult_6" costs 6; other text throws, so a new alignment needs a case here.
std::int32_t alignment_parse(const std::string& text) {
  if (text == "none") return 0;
  if (text == "mult_6") return 6;
  throw ox::exception_t("unknown alignment specified : '" + text + "'");
}

// try_emplace leaves an existing record untouched, so members that resolve to the same name keep
// adding to one total.
mem_allocation_t& memory_processor_t::allocation_get(const std::string& name) {
  return allocations.try_emplace(name, name).first->second;
}

mem_segment_desc_t memory_processor_t::segment_desc_get(const std::string& name) {
  const auto& table = descriptor_registry().segment_descriptors;
  auto found = table.find(name);
  if (found == table.end()) throw ox::exception_t("Unknown segment '" + name + "' referenced");
  return found->second;
}

// A member whose type the scope knows is a structure: it is accepted uncounted, since its cost
// lies in its own members. Other members are counted here in one go, with the element count worked
// out by the instantiator's algebra, and answered with false.
bool memory_processor_t::member_accept(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (instantiator.scope->type_exists(member.type_name)) return true;
  count(instantiator, member, member.element_count(instantiator.algebra_get()));
  return false;
}

void memory_processor_t::member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (instantiator.scope->type_exists(member.type_name)) return;
  count(instantiator, member, 1);
}

// Adds one member's words to the allocation it belongs to. With a single "segment" field the
// allocation is named after that segment, so such members share one total per segment. With a
// "segment2" as well, the name comes from the context where that field is found, which keeps
// movable data apart from fixed data. A member with no segment throws.
void memory_processor_t::count(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t&,
                               std::int32_t instances) {
  ox::strudel::field_t segment;
  if (!instantiator.field_get("segment", segment))
    throw ox::exception_t(context_str_get(instantiator, device_name) + " not in any segment");
  std::string name = segment.text;
  if (instantiator.field_exists("segment2")) {
    ox::strudel::field_t ignored;
    name = context_str_get_at_field_find(instantiator, "segment2", ignored, device_name);
  }
  mem_allocation_t& allocation = allocation_get(name);
  // Candidates are listed by the first member to reach the allocation; later ones only add words.
  // "segment" goes in first, and mem_segment_t::allocation_add takes the word size from that front
  // entry.
  if (allocation.candidates.empty()) {
    allocation.candidates.push_back(segment_desc_get(segment.text));
    // Alternatives must be numbered without gaps, as the first missing number ends the list.
    // "segment" and "segment2" to "segment7" give at most seven candidates; finding "segment8"
    // throws.
    for (int n = 2; n <= 8; ++n) {
      ox::strudel::field_t alternative;
      if (!instantiator.field_get("segment" + std::to_string(n), alternative)) break;
      if (n == 8)
        throw ox::exception_t("Too many possible segments listed for member " +
                              context_str_get(instantiator, device_name));
      allocation.candidates.push_back(segment_desc_get(alternative.text));
    }
  }
  allocation.words += instances;
  ox::strudel::field_t alignment;
  // The alignment is added once per call, not once per element: 10 elements with "mult_6" come to
  // 16 words.
  if (instantiator.bottom_field_get("alignment", alignment)) allocation.words += alignment_parse(alignment.text);
}

namespace {

// Names computed for one device in the form the cache keeps for every device of the type:
// "<instance>_<rest>" becomes "<type>_#_<rest>", which importing turns into the importing
// device's "<instance>_<rest>".
allocation_map_t generic_names(const allocation_map_t& computed, const device_ti_t& device) {
  allocation_map_t out;
  const std::string prefix = device.instance_name() + "_";
  for (const auto& [name, allocation] : computed) {
    std::string generic = name;
    // For instance "gain1" of type "gain", "gain1_state" becomes "gain_#_state": the substr keeps
    // the underscore after the instance name. Names without the prefix, such as plain segment
    // names, stay as they are.
    if (name.compare(0, prefix.size(), prefix) == 0)
      generic = device.type_name() + "_#" + name.substr(device.instance_name().size());
    mem_allocation_t copy = allocation;
    copy.name = generic;
    out.insert_or_assign(generic, std::move(copy));
  }
  return out;
}

// The text before the first ".", a plain file name.
std::string base_name(const std::string& object, const char* kind) {
  // The first dot counts, so "mix.v2.doj" gives "mix". A name with no dot throws, and so does one
  // with a slash, a backslash or "..", because the result becomes part of a path.
  const std::size_t dot = object.find('.');
  if (dot == std::string::npos) throw ox::exception_t(std::string("Bad ") + kind + " file name, '" + object + "'");
  if (object.find_first_of("/\\") != std::string::npos || object.find("..") != std::string::npos)
    throw ox::exception_t(std::string(kind) + " file name '" + object + "' is not a plain file name");
  return object.substr(0, dot);
}

}  // namespace

// On a cache hit the stored generic names are imported and nothing is walked. On a miss the
// structure is walked with the device's own algebra. The device's property_names must be set
// beforehand, as the cache entry is stored with them.
void pte_imp_t::instance_memory_compute(device_ti_t& device) {
  const auto& properties = device.device.range_get();
  if (const allocation_map_t* cached = instance_costs.find(cost_type_get(device), properties)) {
    device.allocations_import(*cached);
    return;
  }
  ox::strudel::scope_t& scope = scope_get(device.type_name());
  ox::alg::algebra_t algebra = device_algebra_make(device);
  allocation_map_t computed;
  memory_processor_t processor(computed, device.instance_name());
  ox::strudel::instantiator_t instantiator(scope, algebra);
  instantiator.process(processor, scope.type_get(device.doppelganger_is() ? "algo_info" : "data"));
  // The device gets the names as computed, while the cache gets the generic form, so that another
  // device of the type can import it under its own instance name.
  device.allocations_import(computed, nullptr, device.instance_name());
  instance_costs.insert(cost_type_get(device), properties, generic_names(computed, device), device.property_names);
}

// Follows the same pattern as instance_memory_compute, but keeps one table per object file, since
// referenced objects can be shared between devices.
void pte_imp_t::object_memory_compute(device_ti_t& device) {
  const auto& properties = device.device.range_get();
  if (const shared_allocation_map_t* cached = object_costs.find(cost_type_get(device), properties)) {
    device.shared_allocations_import(*cached);
    return;
  }
  const auxilliary_algo_info_t& info = auxilliary_info_get(device.type_name());
  ox::alg::algebra_t algebra = device_algebra_make(device);
  // The object names are evaluated with the device's algebra, so properties can select a different
  // object. "mix.doj" leads to "mix.segs.xml" under the type's "imp/cost_mem" folder.
  const std::string crunch = base_name(info.crunch_object_get(algebra), "crunch") + ".segs.xml";
  const std::string process = base_name(info.process_object_get(algebra), "process") + ".segs.xml";
  const std::string references = ox::path_join(environment_get("path_base"), "dsp");
  const std::string& folder = implementation_directory_get(device.type_name());

  shared_allocation_map_t computed;
  for (const std::string& file : {crunch, process})
    segs_file_load(computed[file], &computed, references, ox::path_join({folder, "imp", "cost_mem", file}), false);
  device.shared_allocations_import(computed, device.instance_name());
  shared_allocation_map_t generic;
  // The file names that key the tables stay unchanged; only the allocation names inside them are
  // made generic.
  for (const auto& [reference, table] : computed) generic[reference] = generic_names(table, device);
  object_costs.insert(cost_type_get(device), properties, generic, device.property_names);
}

}  // namespace ox::pte
