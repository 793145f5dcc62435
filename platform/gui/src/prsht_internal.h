// Shared by the property sheet's parts.
#pragma once

#include "plat/prsht.h"

#include <vector>

namespace plat::prsht {

// A page's template made fit to live inside the sheet: a copy of the caller's template whose
// header says child control at (0, 0), hidden, without caption or frame. Throws ox::exception_t
// when the template is malformed or larger than `bound` bytes.
std::vector<BYTE> page_template(const DLGTEMPLATE* source, std::size_t bound);

}  // namespace plat::prsht
