/*
 * Turns a list of dimension lengths into numbers. Expression entries are evaluated through the
 * algebra, in place by resolve(), and the call operator then multiplies the integers, so a list
 * that holds expressions must be resolved first or the call throws.
 */
#include "ox/strudel/dimension.h"

#include "ox/exception.h"

namespace ox::strudel {

std::int32_t length_entry_t::value_get(ox::alg::algebra_t& algebra) const {
  if (kind != expression) return value;
  return algebra.evaluate(text).int_get();
}

void length_t::resolve(ox::alg::algebra_t& algebra) {
  for (auto& entry : entries) entry = {length_entry_t::integer, std::string(), entry.value_get(algebra)};
}

std::int32_t length_t::operator()() const {
  std::int64_t product = 1;
  for (const auto& entry : entries) {
    if (entry.kind == length_entry_t::expression) throw ox::exception_t("length_t::operator()() -- dynamic size\n");
    product *= entry.value;
    // Tested after each factor, while the 64-bit product still cannot overflow: 65536 times 65536
    // throws even if a zero follows.
    if (product > INT32_MAX || product < INT32_MIN)
      throw ox::exception_t("length_t::operator()() -- more than %d instances\n", INT32_MAX);
  }
  return static_cast<std::int32_t>(product);
}

void dimension_t::first_set(const length_entry_t& entry) {
  entries.at(0) = entry;
  if (entry.kind != length_entry_t::unset) dimensioned = true;
}

void dimension_t::push(const length_entry_t& entry) {
  entries.push_back(entry);
  if (entry.kind != length_entry_t::unset) dimensioned = true;
}

}  // namespace ox::strudel
