// Paths of placed objects start with their DSP's path ("<unit path>/chips/<letter>"). The DSP
// records live with the placement, which installs the resolver that gives those paths.
#pragma once

#include <functional>
#include <string>

namespace ox::pdd {

class dsp_t;

using dsp_path_resolver_t = std::function<std::string(const dsp_t&)>;

// Replaces the resolver; an empty one removes it.
void dsp_path_resolver_set(dsp_path_resolver_t resolver);
// Throws ox::exception_t when no resolver is installed.
std::string dsp_path_get(const dsp_t& dsp);

}  // namespace ox::pdd
