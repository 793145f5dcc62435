// The parser: tokenizes one statement, records parenthesis depths, then lets the strongest
// leftmost pending operator take its operands until one tree is left.
#include <algorithm>
#include <vector>

#include "imp.h"

namespace ox::alg {

bool algebra_t::imp_t::line_parse() {
  line += ' ';
  position = 0;
  end = line.size();
  previous = 0;  // start of the statement
  state = state_t::unknown;
  while (state != state_t::none)
    if (!step()) return false;

  token_list_t& list = *output;
  // Record each token's parenthesis depth, then drop the parentheses and the ':' of ?:.
  int depth = 0;
  for (auto it = list.begin(); it != list.end();) {
    token_t& t = **it;
    if (!t.is_string() && (t.name_is("(") || t.name_is(")") || t.name_is(":"))) {
      if (t.name_is("(")) ++depth;
      if (t.name_is(")")) --depth;
      it = list.erase(it);
      continue;
    }
    if (!t.is_string()) t.level_set(depth);
    ++it;
  }
  if (depth != 0) {
    error = "unmatched parenthesis";
    return false;
  }

  // Pending operators keep their level and precedence until they are constructed, and taking
  // operands never reorders the list, so the order in which the strongest leftmost operator is
  // chosen is fixed in advance.
  std::vector<token_list_t::iterator> pending;
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->pending()) pending.push_back(it);
  std::stable_sort(pending.begin(), pending.end(),
                   [](token_list_t::iterator a, token_list_t::iterator b) { return token_less(**b, **a); });
  for (auto it : pending) {
    if (!(*it)->construct(list, it, error)) return false;
    if ((*it)->height() > max_tree_height) {
      error = "algebra_t::line_parse() -- expression nested too deeply";
      return false;
    }
    if (list.size() == 1) return true;
  }
  if (list.size() == 1) return true;
  error = "syntax error in " + line + " -- not enough operators";
  return false;
}

}  // namespace ox::alg
