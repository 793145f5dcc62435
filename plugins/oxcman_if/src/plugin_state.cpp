/*
 * Holds the one plugin state, built on first use.
 */
#include "oxcman/plugin_state.h"

namespace oxcman {

plugin_state_t& plugin_state() {
  static plugin_state_t state;
  return state;
}

}  // namespace oxcman
