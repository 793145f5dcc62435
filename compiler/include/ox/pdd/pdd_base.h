#pragma once
// Compiler-side foundation utilities.
#include <string>

namespace ox::pdd {

}
