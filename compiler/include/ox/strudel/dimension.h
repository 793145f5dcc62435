// The dimensions of a member: one length per level, each unset (1), an integer or an expression
// evaluated when the member is instantiated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ox/alg/algebra.h"

namespace ox::strudel {

struct length_entry_t {
  enum kind_t : std::int32_t { unset = 0, integer = 1, expression = 2 };

  // Unset and integer entries give their value; an expression is evaluated now (its failure
  // propagates).
  std::int32_t value_get(ox::alg::algebra_t& algebra) const;

  kind_t kind = unset;
  std::string text;
  std::int32_t value = 1;
};

class length_t {
public:
  // Every entry becomes the integer it evaluates to.
  void resolve(ox::alg::algebra_t& algebra);
  // The product of the entries. Throws "length_t::operator()() -- dynamic size\n" for an
  // unresolved expression, and for a product beyond the 32-bit range.
  std::int32_t operator()() const;

  std::vector<length_entry_t> entries;
  bool dimensioned = false;  // an entry was set from a dimension field
};

class dimension_t : public length_t {
public:
  // One unset level: a member without dimension fields has one instance.
  dimension_t() { entries.push_back({}); }
  // Replace level 0 / add the next level; integer and expression entries make it dimensioned.
  void first_set(const length_entry_t& entry);
  void push(const length_entry_t& entry);
};

}  // namespace ox::strudel
