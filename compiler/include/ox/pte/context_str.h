// Texts and indices that name where a walk stands, for labels and segment-group names.
//
// The context text of tiers with prefix P is P, "_", then per tier its member's name followed by
// "_" and each index when it has indices, tiers joined by "_": P_a_2_0_b for a tier a with the
// indices 2 and 0 inside which a tier b without indices lies; no tiers give "P_".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ox/strudel/instantiator.h"

namespace ox::pte {

using tier_iterator_t = std::vector<ox::strudel::tier_t>::const_iterator;

std::string context_str_make(tier_iterator_t first, tier_iterator_t end, const std::string& prefix);
std::string context_str_get(const ox::strudel::hierarchy_t& hierarchy, const std::string& prefix);
// Throws "bottom_context_str_get() -- hierarchy is empty\n".
std::string bottom_context_str_get(const ox::strudel::hierarchy_t& hierarchy, const std::string& prefix);
// Looks the field up (hierarchy_t::field_find) and gives the context text from the outermost
// tier through the tier holding it. Throws "context_str_get_at_field_find() -- no field, '<name>'".
std::string context_str_get_at_field_find(ox::strudel::hierarchy_t& hierarchy, const std::string& name,
                                          ox::strudel::field_t& out, const std::string& prefix);

// The index of the given order counted from the innermost: order 0 is the innermost tier's last
// index, each further order one index outward, tiers without indices passed over. Throws
// "index_get() -- no variable of iteration of order '<n>'".
std::int32_t index_get(const ox::strudel::hierarchy_t& hierarchy, std::int32_t order);
// Index number `order` (0 = first) of the innermost tier whose member has the type. Throws
// "msv_index_get_after_type() -- no tier, '<type>'" and "msv_index_get_after_type() -- no index of
// order <n> following tier '<type>'\n".
std::int32_t msv_index_get_after_type(const ox::strudel::hierarchy_t& hierarchy, std::int32_t order,
                                      const std::string& type_name);

}  // namespace ox::pte
