/*
 * Turns a device's variables into assembly declarations. A variable list keeps them in order and
 * finds them by name, and device_block_write walks that list once. A group collects the current
 * run: a labelled variable or a change of segment closes it, and the whole run comes out as a
 * single .var statement.
 */
#include "ox/pte/asm_vars.h"

#include <algorithm>

#include "ox/exception.h"

namespace ox::pte {

// The stored index is always the position in the list, whatever the caller set. The name is
// recorded before the move, which may empty it. A repeated name then finds the latest variable,
// while the earlier one stays in the list.
void var_list_t::append(asm_var_t variable) {
  variable.index = static_cast<std::int32_t>(variables.size());
  names[variable.name] = variable.index;
  variables.push_back(std::move(variable));
}

std::int32_t var_list_t::find(const std::string& name) const {
  auto found = names.find(name);
  if (found == names.end()) throw ox::exception_t("var_list_t::find() -- could not find '" + name + "'\n");
  return found->second;
}

// The .var statement already defines the first variable's own name, so only its other labels are
// kept for separate label lines.
void var_group_t::start(const asm_var_t& variable, const label_table_t& table) {
  first = variable;
  auto found = table.labels.find(variable.index);
  if (found == table.labels.end()) return;
  for (const label_ref_t& label : found->second)
    if (label.name != variable.name) labels.push_back(label.name);
}

// Size counts even without a value, so reserved space still enlarges the array.
void var_group_t::add(const asm_var_t& variable) {
  if (!variable.value.empty()) {
    values.emplace_back(variable.value, variable.comment);
    longest = std::max(longest, variable.value.size());
  }
  total += variable.size;
}

void var_group_t::write(std::ostream& out) const {
  for (const std::string& label : labels) out << label << ":\n";
  out << "  .var " << first.name;
  if (total > 1) out << "[ " << total << " ]";
  if (values.empty()) {
    out << ";\n";
    return;
  }
  out << " =\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [value, comment] = values[i];
    // With longest 8, a value of 3 characters gets 6 blanks; with longest 15 it would get 13,
    // which is cut to 3.
    std::size_t blanks = longest + 1 - value.size();
    if (blanks > 10) blanks %= 10;
    out << "    " << value << (i + 1 < values.size() ? "," : ";") << std::string(blanks, ' ') << "/* " << comment
        << " */\n";
  }
}

void device_block_write(std::ostream& out, const std::string& instance_name, var_list_t& variables,
                        const label_table_t& labels, const std::set<std::string>& externs,
                        asm_segment_manager_t& segments) {
  if (variables.variables.empty())
    throw ox::exception_t("asm_algo_data_t::process_algo() -- has no labels generated");
  out << "/* ---- " << instance_name << " */\n";
  // Labels are marked before any grouping, because the loop further down splits on that flag.
  for (const auto& [index, list] : labels.labels)
    for (const label_ref_t& label : list) {
      if (index < 0 || static_cast<std::size_t>(index) >= variables.size())
        throw ox::exception_t("asm_algo_data_t::process_algo() -- label '" + label.name + "' reference (" +
                              std::to_string(index) + ") out-of-range");
      variables.variables[static_cast<std::size_t>(index)].labelled = true;
      if (label.global) out << ".global " << label.name << ";\n";
    }
  if (!externs.empty()) {
    out << "\n/* external declarations */\n";
    for (const std::string& name : externs) out << ".extern " << name << ";\n";
    out << "\n";
  }

  var_group_t group;
  const asm_var_t& head = variables.variables.front();
  group.start(head, labels);
  group.add(head);
  segments.segment_begin(head.segment, out);
  for (std::size_t v = 1; v < variables.size(); ++v) {
    const asm_var_t& variable = variables.variables[v];
    const bool same = segments.is_current(variable.segment);
    if (variable.labelled || !same) {
      // The finished group must be written before segment_begin, or it would land in the new
      // segment.
      group.write(out);
      group = var_group_t();
      if (!same) segments.segment_begin(variable.segment, out);
      group.start(variable, labels);
    }
    group.add(variable);
  }
  // No later variable closes the last group, so it is written here.
  group.write(out);
  out << "\n";
}

}  // namespace ox::pte
