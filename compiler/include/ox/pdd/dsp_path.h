// Paths of placed objects start with their DSP's path: "<unit path>/chips/<letter>".
#pragma once

#include <string>

namespace ox::pdd {

class dsp_t;

// A chip that belongs to no unit throws ox::exception_t.
std::string dsp_path_get(const dsp_t& dsp);

}  // namespace ox::pdd
