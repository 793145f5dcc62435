// Instantiation: the walk of a structure over its members' dimensions, handing every member
// instance to a processor, and the hierarchy of tiers through which processors look fields up.
//
// Iteration variables: a lookup assigns the letters i, j, k, ... z to the indices of the tiers,
// starting with the tier the lookup is at and moving outward; within a tier its highest dimension
// level comes first. So, from a member's own fields, i is its highest-level index and the letters
// after its own indices belong to the enclosing instances, innermost first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ox/strudel/scope.h"

namespace ox::strudel {

struct tier_t {
  member_t* member;
  std::vector<std::int32_t> indices;  // highest level first; empty for an undimensioned member
};

class hierarchy_t : public evaluator_t {
public:
  explicit hierarchy_t(ox::alg::algebra_t& algebra) : evaluator_t(algebra) {}

  // Assigns the iteration variables from the tier at the position outward. Throws
  // "hierarchy_t::variables_of_iteration_set() -- too many levels\n" past 17 indices.
  void variables_of_iteration_set(std::size_t position);

  // Searches the tiers from the innermost outward, each with its iteration variables assigned:
  // the member's own fields, then its structure fields. On a hit, out holds the field (an
  // expression evaluated) and position its tier. Without one the variables stay as assigned for
  // the outermost tier.
  bool field_find(const std::string& name, field_t& out, std::size_t& position);
  bool field_get(const std::string& name, field_t& out);
  bool bottom_field_get(const std::string& name, field_t& out);
  // Existence only: no variables assigned, nothing evaluated.
  bool field_exists(const std::string& name) const;
  bool bottom_field_exists(const std::string& name) const;
  bool bottom_structure_field_exists(const std::string& name) const;

  std::vector<tier_t> tiers;  // outermost first

private:
  // The iteration variables by letter, made on first use: set for every lookup, they are reached
  // without looking their names up.
  std::vector<ox::alg::variable_handle_t> letters_;
};

class instantiator_t;

// What a walk does with the instances. The base descends into nested structures, processes
// nothing and accepts every member.
class processor_t {
public:
  // Called for the structure a walk starts with and for every instance whose member's type is a
  // structure of the scope.
  virtual void structure_enter(instantiator_t& instantiator, structure_t& structure);
  // Once per instance, its tier on top of the hierarchy.
  virtual void member_process(instantiator_t& instantiator, member_t& member);
  // Once for a dimensioned member before its instances, with an index-less tier on top; false
  // skips the member.
  virtual bool member_accept(instantiator_t& instantiator, member_t& member);

protected:
  ~processor_t() = default;
};

class instantiator_t : public hierarchy_t {
public:
  explicit instantiator_t(scope_t& scope) : hierarchy_t(scope.algebra_get()), scope(&scope) {}
  // Evaluates with another evaluator than the scope's own (a copy holding one device's values).
  instantiator_t(scope_t& scope, ox::alg::algebra_t& algebra) : hierarchy_t(algebra), scope(&scope) {}
  virtual ~instantiator_t() = default;

  // Starts a walk: the processor's structure_enter with the structure.
  void process(processor_t& processor, structure_t& structure) { processor.structure_enter(*this, structure); }
  // Walks every member of the structure over the combinations of its indices, the highest level
  // outermost. A member whose lengths are all 0 is skipped; otherwise a length of 0 or less gives
  // its level the single index 0. Fails for a member with more instances than the scope allows
  // and for a structure that contains itself.
  virtual void structure_instantiate(processor_t& processor, structure_t& structure);
  // structure_enter for every structure of the scope, in name order.
  virtual void types_process(processor_t& processor);

  scope_t* scope;

private:
  std::vector<const structure_t*> walking_;
};

}  // namespace ox::strudel
