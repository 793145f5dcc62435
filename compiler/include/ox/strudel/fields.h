// Fields and items of the structure language: texts read from a type-definition document that are
// either literals or, when their element is in the expression namespace, expressions evaluated
// on every read with the variables the evaluator holds at that moment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ox/alg/algebra.h"

namespace ox::lxml {
class element_t;
}

namespace ox::strudel {

// Elements in this namespace hold expressions; all documents of the data set use it.
inline const std::string expression_namespace = "http://www.quorin.com/xmlns/strudel/expression";

// The character data of an element as stored, untrimmed (text and CDATA sections).
std::string element_text(const ox::lxml::element_t& element);

// The evaluator with which texts are evaluated: a borrowed expression evaluator.
class evaluator_t {
public:
  explicit evaluator_t(ox::alg::algebra_t& algebra) : algebra_(&algebra) {}

  ox::alg::algebra_t& algebra_get() const { return *algebra_; }
  // The value of a parsed expression as text: an int in decimal, a float with six decimals.
  std::string text_evaluate(ox::alg::token_list_t& parsed);

private:
  ox::alg::algebra_t* algebra_;
};

class literal_or_expression_t {
public:
  enum state_t : std::int32_t { undecided, literal, expression };

  // A text that does not parse as an expression is a literal from then on and comes back
  // unchanged; an expression is parsed once and evaluated on every call. A failed evaluation
  // throws ox::exception_t with the evaluator's text; the text never reads as a literal after it.
  std::string text_get(evaluator_t& evaluator, const std::string& text);

  state_t state = undecided;
  std::shared_ptr<ox::alg::token_list_t> parsed;  // shared by copies
};

class field_t : public literal_or_expression_t {
public:
  field_t() = default;
  // Name, text, attributes and expression flag of the element.
  explicit field_t(const ox::lxml::element_t& element);

  bool expression_flag = false;
  std::string name;
  std::string text;
  std::map<std::string, std::string> attributes;
};

class item_t : public literal_or_expression_t {
public:
  item_t() = default;
  item_t(std::string text, bool expression_flag) : text(std::move(text)), expression_flag(expression_flag) {}

  std::string text;
  bool expression_flag = false;
};

// Fields by name (byte-wise order). The owner text ("member 'a' of structure 'b'") names the
// fields' owner in evaluation failures.
class field_map_t {
public:
  using map_t = std::map<std::string, field_t>;

  bool exists(const std::string& name) const { return fields.count(name) != 0; }
  // Throws "field_map_t::get_raw() -- no such field, '<name>'".
  const field_t& get_raw(const std::string& name) const;
  // False when absent; otherwise a copy of the field in out, an expression field carrying its
  // value as text. The stored field keeps its parsed expression for the next read.
  bool get(const std::string& name, field_t& out, evaluator_t& evaluator);
  // A later field of the same name replaces an earlier one.
  void set(field_t field);

  map_t fields;
  std::string owner;
};

class item_list_t;

// Walks a member's items: an expression item comes back as a literal item holding its value;
// the stored item is evaluated on a copy, so it is parsed again on every visit.
class item_iterator_t {
public:
  using base_t = std::vector<item_t>::const_iterator;
  item_iterator_t(base_t position, const item_list_t& list, evaluator_t& evaluator)
      : position_(position), list_(&list), evaluator_(&evaluator) {}

  item_t operator*() const;
  item_iterator_t& operator++() {
    ++position_;
    return *this;
  }
  bool operator==(const item_iterator_t& other) const { return position_ == other.position_; }

private:
  base_t position_;
  const item_list_t* list_;
  evaluator_t* evaluator_;
};

class item_list_t {
public:
  item_iterator_t begin(evaluator_t& evaluator) const { return {items.begin(), *this, evaluator}; }
  item_iterator_t end(evaluator_t& evaluator) const { return {items.end(), *this, evaluator}; }

  std::vector<item_t> items;
  std::string owner;
};

}  // namespace ox::strudel
