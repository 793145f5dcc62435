/*
 * Holds named fields and list items whose text is either literal or an expression. For those
 * flagged as expressions, a parse attempt at first use decides which it is, and an evaluator then
 * computes the text at each read. Lookups through get() hand out evaluated copies, while get_raw()
 * gives the text as stored.
 */
#include "ox/strudel/fields.h"

#include "ox/exception.h"
#include "ox/lxml/node.h"

namespace ox::strudel {

std::string element_text(const ox::lxml::element_t& element) { return element.text() + element.cdata(); }

std::string evaluator_t::text_evaluate(ox::alg::token_list_t& parsed) {
  return algebra_->evaluate(parsed).string_get(false, 6);
}

std::string literal_or_expression_t::text_get(evaluator_t& evaluator, const std::string& text) {
  // Text that does not parse becomes literal for good; otherwise the token list is kept, so later
  // reads evaluate it without parsing again.
  if (state == undecided) {
    auto list = std::make_shared<ox::alg::token_list_t>();
    if (!evaluator.algebra_get().parse(text, *list)) {
      state = literal;
      return text;
    }
    parsed = std::move(list);
    state = expression;
  }
  if (state == literal) return text;
  return evaluator.text_evaluate(*parsed);
}

field_t::field_t(const ox::lxml::element_t& element)
    : expression_flag(element.namespace_name() == expression_namespace),
      name(element.name()),
      text(element_text(element)) {
  for (const ox::lxml::attribute_t* attribute : element.attributes()) attributes[attribute->name()] = attribute->value();
}

const field_t& field_map_t::get_raw(const std::string& name) const {
  auto it = fields.find(name);
  if (it == fields.end()) throw ox::exception_t("field_map_t::get_raw() -- no such field, '%s'", name.c_str());
  return it->second;
}

bool field_map_t::get(const std::string& name, field_t& out, evaluator_t& evaluator) {
  auto it = fields.find(name);
  if (it == fields.end()) return false;
  field_t& stored = it->second;
  if (stored.expression_flag) {
    std::string value;
    try {
      // Called on the stored field, not on the copy, so that the parse result survives for the
      // next lookup.
      value = stored.text_get(evaluator, stored.text);
    } catch (const ox::exception_t& e) {
      throw ox::exception_t("field '" + name + "' of " + owner + " does not evaluate: " + e.what());
    }
    out = stored;
    out.text = std::move(value);
  } else {
    out = stored;
  }
  return true;
}

void field_map_t::set(field_t field) {
  // Copied first, because moving the field takes its name along and the key is still needed.
  std::string name = field.name;
  fields.insert_or_assign(std::move(name), std::move(field));
}

item_t item_iterator_t::operator*() const {
  const item_t& stored = *position_;
  if (!stored.expression_flag) return stored;
  // The stored item is const here, so the parse state is worked out in a copy.
  item_t copy = stored;
  try {
    return item_t(copy.text_get(*evaluator_, copy.text), false);
  } catch (const ox::exception_t& e) {
    throw ox::exception_t("item " + std::to_string(position_ - list_->items.begin() + 1) + " of " + list_->owner +
                          " does not evaluate: " + e.what());
  }
}

}  // namespace ox::strudel
