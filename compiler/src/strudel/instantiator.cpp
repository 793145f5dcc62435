/*
 * Walks the structures of a scope, member by member and index by index, and calls a processor for
 * each instance. The stack of tiers holds the path from the outermost member to the current one
 * with its indices, and field lookups read that stack, so they answer for the instance being
 * processed. A member whose type is a known structure leads back into structure_instantiate() by
 * way of the processor, which thus controls the descent.
 */
#include "ox/strudel/instantiator.h"

#include <algorithm>

#include "ox/exception.h"
#include "ox/index_stack.h"

namespace ox::strudel {

namespace {

constexpr char iteration_letters[] = "ijklmnopqrstuvwxyz";
constexpr std::size_t letter_count = sizeof iteration_letters - 1;

}  // namespace

// Letters go to the indices of the tier at position first, then outward. With outer indices {2}
// and inner {0, 3}, position 1 gives i=0, j=3, k=2, while position 0 gives i=2.
void hierarchy_t::variables_of_iteration_set(std::size_t position) {
  std::size_t used = 0;
  for (std::size_t t = position + 1; t-- > 0;) {
    const auto& indices = tiers.at(t).indices;
    if (indices.size() > letter_count - used)
      throw ox::exception_t("hierarchy_t::variables_of_iteration_set() -- too many levels\n");
    for (std::int32_t index : indices) {
      // Handles are fetched once per letter and kept; as letters are used in order, the cache
      // grows by one at a time.
      if (used == letters_.size()) letters_.push_back(algebra_get().variable_handle(std::string(1, iteration_letters[used])));
      algebra_get().variable_set_int(letters_[used++], index);
    }
    if (used == letter_count) throw ox::exception_t("hierarchy_t::variables_of_iteration_set() -- too many levels\n");
  }
}

bool hierarchy_t::field_find(const std::string& name, field_t& out, std::size_t& position) {
  for (std::size_t t = tiers.size(); t-- > 0;) {
    // Set anew for each tier, since an expression found further out must see its own member's
    // index as i, not that of an inner member.
    variables_of_iteration_set(t);
    member_t& member = *tiers[t].member;
    // The member's own field hides one of the same name from its structure.
    if (member.fields.get(name, out, *this) || member.structure_fields.get(name, out, *this)) {
      position = t;
      return true;
    }
  }
  return false;
}

bool hierarchy_t::field_get(const std::string& name, field_t& out) {
  std::size_t position;
  return field_find(name, out, position);
}

bool hierarchy_t::bottom_field_get(const std::string& name, field_t& out) {
  if (tiers.empty()) return false;
  variables_of_iteration_set(tiers.size() - 1);
  member_t& member = *tiers.back().member;
  return member.fields.get(name, out, *this) || member.structure_fields.get(name, out, *this);
}

bool hierarchy_t::field_exists(const std::string& name) const {
  return std::any_of(tiers.begin(), tiers.end(), [&](const tier_t& tier) {
    return tier.member->fields.exists(name) || tier.member->structure_fields.exists(name);
  });
}

bool hierarchy_t::bottom_field_exists(const std::string& name) const {
  return !tiers.empty() && (tiers.back().member->fields.exists(name) || tiers.back().member->structure_fields.exists(name));
}

bool hierarchy_t::bottom_structure_field_exists(const std::string& name) const {
  return !tiers.empty() && tiers.back().member->structure_fields.exists(name);
}

void processor_t::structure_enter(instantiator_t& instantiator, structure_t& structure) {
  instantiator.structure_instantiate(*this, structure);
}

void processor_t::member_process(instantiator_t&, member_t&) {}

bool processor_t::member_accept(instantiator_t&, member_t&) { return true; }

void instantiator_t::structure_instantiate(processor_t& processor, structure_t& structure) {
  // Only structures now being walked are listed, so meeting one again would recurse without end.
  // Two sibling members may share a structure, as it is removed when its walk ends.
  if (std::find(walking_.begin(), walking_.end(), &structure) != walking_.end())
    throw ox::exception_t("instantiator_t::structure_instantiate() -- structure '" + structure.name +
                          "' contains itself");
  walking_.push_back(&structure);

  for (auto& owned : structure.members) {
    member_t& member = *owned;
    ox::index_stack_t stack;
    if (member.dimensioned()) {
      std::int64_t instances = 1;
      for (const auto& entry : member.dimensions.entries) {
        std::int32_t length;
        try {
          length = entry.value_get(algebra_get());
        } catch (const ox::exception_t& e) {
          throw ox::exception_t("dimensions of member '" + member.name + "' do not evaluate: " + e.what());
        }
        stack.push(length);
        // Zero and negative lengths count as 1 here. The cap, 4294967298, keeps the next product
        // with a 32-bit length within 64 bits.
        instances = std::min<std::int64_t>(instances * std::max(length, 1), INT64_MAX / INT32_MAX);
      }
      if (stack.done()) continue;
      if (instances > scope->instances_max)
        throw ox::exception_t("member '" + member.name + "' has " + std::to_string(instances) +
                              " instances, more than the " + std::to_string(scope->instances_max) + " allowed");
      // The processor is asked once per dimensioned member, with a tier that has no indices yet.
      tiers.push_back({&member, {}});
      bool accepted = processor.member_accept(*this, member);
      tiers.pop_back();
      if (!accepted) continue;
    }
    // Tested at the end, so that a member without dimensions, which pushed nothing on the stack,
    // is still processed.
    do {
      tiers.push_back({&member, member.dimensioned() ? stack.counts() : std::vector<std::int32_t>()});
      processor.member_process(*this, member);
      // A type name unknown to the scope marks a leaf: the member is processed but not descended
      // into.
      auto type = scope->types.find(member.type_name);
      if (type != scope->types.end()) processor.structure_enter(*this, *type->second);
      tiers.pop_back();
      stack.increment();
    } while (stack.running());
  }
  walking_.pop_back();
}

void instantiator_t::types_process(processor_t& processor) {
  for (auto& [name, structure] : scope->types) processor.structure_enter(*this, *structure);
}

}  // namespace ox::strudel
