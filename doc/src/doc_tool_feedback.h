// XOR drag feedback on a viewer's page drawing context, and the member tests the tools share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "doc/geometry.h"

namespace odb3 {
class instance_t;
}

namespace doc {

class viewer_t;

// Each rectangle outlined with the white pen and hollow brush in R2_XORPEN (drawing twice
// erases); nothing without a window.
void xor_rectangles(viewer_t* viewer, const std::vector<rectd_t>& rects);
void xor_lines(viewer_t* viewer, const std::vector<std::pair<pointd_t, pointd_t>>& lines);

// The instance's "flags" text contains the word (plain substring); false without the member.
bool flags_contain(const odb3::instance_t* instance, const char* word);
// The instance's member as text, or empty without it.
std::string member_text(const odb3::instance_t* instance, const std::string& member);
bool shift_down();
bool ctrl_down();
bool space_down();

}  // namespace doc
