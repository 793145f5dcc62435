/*
 * Builds underscore-separated names from the tiers of a hierarchy and reads iteration indices back
 * out of it. The name functions differ only in the range of tiers they pass to context_str_make,
 * and the index functions search from the innermost tier outwards.
 */
#include "ox/pte/context_str.h"

#include "ox/exception.h"

namespace ox::pte {

// Prefix "p" with tiers a, indices 1 and 2, and b, without indices, gives "p_a_1_2_b". An empty
// range gives "p_".
std::string context_str_make(tier_iterator_t first, tier_iterator_t end, const std::string& prefix) {
  std::string text = prefix + "_";
  for (auto tier = first; tier != end; ++tier) {
    if (tier != first) text += '_';
    text += tier->member->name;
    for (std::int32_t index : tier->indices) text += '_' + std::to_string(index);
  }
  return text;
}

std::string context_str_get(const ox::strudel::hierarchy_t& hierarchy, const std::string& prefix) {
  return context_str_make(hierarchy.tiers.begin(), hierarchy.tiers.end(), prefix);
}

std::string bottom_context_str_get(const ox::strudel::hierarchy_t& hierarchy, const std::string& prefix) {
  if (hierarchy.tiers.empty()) throw ox::exception_t("bottom_context_str_get() -- hierarchy is empty\n");
  return context_str_make(hierarchy.tiers.end() - 1, hierarchy.tiers.end(), prefix);
}

std::string context_str_get_at_field_find(ox::strudel::hierarchy_t& hierarchy, const std::string& name,
                                          ox::strudel::field_t& out, const std::string& prefix) {
  std::size_t position;
  if (!hierarchy.field_find(name, out, position))
    throw ox::exception_t("context_str_get_at_field_find() -- no field, '" + name + "'");
  // The + 1 keeps the tier that holds the field in the name, since the end of the range is
  // exclusive.
  return context_str_make(hierarchy.tiers.begin(), hierarchy.tiers.begin() + position + 1, prefix);
}

// Order 0 is the last index of the innermost tier that has one. With outer indices 4, 5 and inner
// index 7, order 1 skips the single inner index, leaves 0 steps and returns 5; order 3 throws.
std::int32_t index_get(const ox::strudel::hierarchy_t& hierarchy, std::int32_t order) {
  std::int32_t steps = order;
  if (steps >= 0) {
    for (auto tier = hierarchy.tiers.rbegin(); tier != hierarchy.tiers.rend(); ++tier) {
      const auto& indices = tier->indices;
      if (static_cast<std::size_t>(steps) < indices.size()) return indices[indices.size() - 1 - steps];
      steps -= static_cast<std::int32_t>(indices.size());
    }
  }
  throw ox::exception_t("index_get() -- no variable of iteration of order '%d'", order);
}

// Here order counts from the front of the tier's indices. Only the innermost tier of that type is
// considered: if it has too few indices, the call throws and looks no further out.
std::int32_t msv_index_get_after_type(const ox::strudel::hierarchy_t& hierarchy, std::int32_t order,
                                      const std::string& type_name) {
  for (auto tier = hierarchy.tiers.rbegin(); tier != hierarchy.tiers.rend(); ++tier) {
    if (tier->member->type_name != type_name) continue;
    if (order < 0 || static_cast<std::size_t>(order) >= tier->indices.size())
      throw ox::exception_t("msv_index_get_after_type() -- no index of order " + std::to_string(order) +
                            " following tier '" + type_name + "'\n");
    return tier->indices[order];
  }
  throw ox::exception_t("msv_index_get_after_type() -- no tier, '" + type_name + "'");
}

}  // namespace ox::pte
