// The variables of one device's instance data and how they are written: consecutive variables of
// one segment merge into one ".var" declaration with an initialiser list, broken at every label.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ox/pte/asm_segments.h"

namespace ox::pte {

struct asm_var_t {
  std::string name;     // its label text, labelled or not
  std::string value;    // initial value; empty: none
  std::string comment;  // shown after a value
  bool labelled = false;  // begins a new declaration
  asm_segment_t segment;  // bus and name
  std::int32_t size = 1;  // words
  std::int32_t index = 0;
};

class var_list_t {
public:
  // Sets the variable's index; a later variable of the same name takes over its name.
  void append(asm_var_t variable);
  std::size_t size() const { return variables.size(); }
  // Throws "var_list_t::find() -- could not find '<name>'\n".
  std::int32_t find(const std::string& name) const;

  std::vector<asm_var_t> variables;
  std::map<std::string, std::int32_t> names;
};

struct label_ref_t {
  std::string name;
  std::int32_t index = 0;  // the variable it stands before
  bool global = false;
};

// Labels by the index of the variable they stand before, each list in the order added.
class label_table_t {
public:
  void add(label_ref_t label) { labels[label.index].push_back(std::move(label)); }

  std::map<std::int32_t, std::vector<label_ref_t>> labels;
};

// The declaration being assembled.
class var_group_t {
public:
  // The variable's extra labels (those at its index other than its own name) head the group.
  void start(const asm_var_t& first, const label_table_t& labels);
  void add(const asm_var_t& variable);
  void write(std::ostream& out) const;

  std::vector<std::string> labels;
  std::vector<std::pair<std::string, std::string>> values;  // value, comment
  std::size_t longest = 0;
  std::int32_t total = 0;
  asm_var_t first;
};

// The device's block: its comment, ".global" labels, ".extern" names and grouped declarations.
// Throws "asm_algo_data_t::process_algo() -- has no labels generated" for no variables and
// "asm_algo_data_t::process_algo() -- label '<name>' reference (<index>) out-of-range".
void device_block_write(std::ostream& out, const std::string& instance_name, var_list_t& variables,
                        const label_table_t& labels, const std::set<std::string>& externs,
                        asm_segment_manager_t& segments);

}  // namespace ox::pte
