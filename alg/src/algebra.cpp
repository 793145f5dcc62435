/*
 * Forwards the public calls of algebra_t to one imp_t, which holds the token list, the variables,
 * the memory stack, the macros and the function tables. A text is parsed into a token list, and
 * evaluation then runs the first token of that list, as a compiled program when one can be used
 * and otherwise by walking the tree. Setters and handles remember addresses of stored values, so a
 * change of the whole variable table goes through variables_replace. Macro and function
 * definitions are kept twice: by name for use and in order of definition for listing.
 */
#include "ox/alg/algebra.h"

#include "imp.h"
#include "ox/alg/char_set.h"
#include "ox/exception.h"
#include "program.h"

namespace ox::alg {
namespace {

constexpr char_set_t letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
constexpr char_set_t macro_key_chars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
constexpr char_set_t spaces(" \t\n\v\f\r");

bool is_name_start(char c) { return letters.contains(c) || c == '_'; }
bool is_name_char(char c) { return macro_key_chars.contains(c); }
bool is_space(char c) { return spaces.contains(c); }

// Reads a function head "name(a, b)" with white space around its parts; false for any other text.
bool function_head_parse(const std::string& key, std::string& name, std::vector<std::string>& parameters) {
  // On a false return name and parameters may already be partly filled, so a caller may use them
  // only after true.
  std::size_t i = 0;
  const std::size_t n = key.size();
  auto skip_space = [&] {
    while (i < n && is_space(key[i])) ++i;
  };
  auto read_name = [&](std::string& out) {
    if (i >= n || !is_name_start(key[i])) return false;
    std::size_t start = i;
    while (i < n && is_name_char(key[i])) ++i;
    out = key.substr(start, i - start);
    return true;
  };
  skip_space();
  if (!read_name(name)) return false;
  skip_space();
  if (i >= n || key[i] != '(') return false;
  ++i;
  parameters.clear();
  for (;;) {
    skip_space();
    // Tested before a name is read, so "f()" gives no parameters and "f(a,)" gives the single
    // parameter a.
    if (i < n && key[i] == ')') break;
    std::string parameter;
    if (!read_name(parameter)) return false;
    parameters.push_back(parameter);
    skip_space();
    // A comma is consumed here, while a ")" is left for the test at the top of the loop; "f(a b)"
    // fails because neither follows a.
    if (i < n && key[i] == ',') ++i;
    else if (i >= n || key[i] != ')') return false;
  }
  ++i;
  skip_space();
  // Anything but white space after the parenthesis rejects the text: "f(a) + 1" is no function
  // head.
  return i == n;
}

// The probe is a new evaluator, so the body is judged without the macros, functions and variables
// of the evaluator that is defining it. A blank body counts as not parsing.
bool body_parses(const std::string& body) {
  try {
    algebra_t probe;
    return probe.parse(body);
  } catch (const exception_t&) {
    return false;
  }
}

}  // namespace

void algebra_t::imp_t::copy_from(const imp_t& other, bool with_tokens) {
  // Copying onto itself would clear the tokens before they could be cloned.
  if (this == &other) return;
  tokens.clear();
  if (with_tokens)
    for (const auto& t : other.tokens) tokens.push_back(t->clone());
  line = other.line;
  variables_replace(other.variables);
  memory = other.memory;
  macros = other.macros;
  macro_definitions = other.macro_definitions;
  internal_functions = other.internal_functions;
  function_definitions = other.function_definitions;
  // Shares the table instead of copying it. This holds because external_function_store replaces a
  // table and does not change one in place.
  external_functions = other.external_functions;
}

// Adds to a private copy of the table and then swaps it in, so evaluators sharing the old table do
// not see the new function. An existing entry of the same name, a built-in included, is replaced.
void algebra_t::imp_t::external_function_store(prototype_t prototype) {
  auto own = std::make_shared<prototypes_t>(*external_functions);
  // Copied out first: the right side of the assignment below is evaluated before the index, when
  // prototype.name may already be moved from.
  std::string name = prototype.name;
  (*own)[name] = std::move(prototype);
  external_functions = std::move(own);
}

value_t algebra_t::imp_t::evaluate(token_list_t& list) {
  // One value returned on every path, so that it is made in place, not moved out.
  value_t out;
  if (list.empty()) return out;
  token_t& root = *list.front();
  // A compiled tree checks no nesting on its way: run it only where the tree's checks would pass.
  if (const program_t* program = root.compiled(); program && nesting + root.height() <= max_nesting) {
    // A false result hands the evaluation over to the tree walk below.
    if (program->run(owner, out)) return out;
  }
  // A return_exception_t carries a result, not a failure: it ends the walk at whatever depth it
  // was thrown and its value becomes the result. Other exceptions pass to the caller.
  try {
    out = root.evaluate(owner);
  } catch (return_exception_t& r) {
    out = std::move(r.value);
  }
  return out;
}

algebra_t::algebra_t() : imp_(std::make_unique<imp_t>(*this)) { imp_->external_functions = builtin_prototypes(); }

// The new imp_t is bound to this object before the state is copied, so the cloned tree is
// evaluated against the copy's own variables. The built-ins arrive with the copied function table.
algebra_t::algebra_t(const algebra_t& other) : imp_(std::make_unique<imp_t>(*this)) {
  imp_->copy_from(*other.imp_, true);
}

algebra_t& algebra_t::operator=(const algebra_t& other) {
  imp_->copy_from(*other.imp_, true);
  return *this;
}

// Defined here because unique_ptr needs the complete imp_t to destroy it.
algebra_t::~algebra_t() = default;

bool algebra_t::parse(std::string_view text, token_list_t& list) { return imp_->parse(text, list); }
bool algebra_t::parse(std::string_view text) { return imp_->parse(text, imp_->tokens); }
value_t algebra_t::evaluate(token_list_t& list) { return imp_->evaluate(list); }
value_t algebra_t::evaluate() { return imp_->evaluate(imp_->tokens); }

value_t algebra_t::evaluate(std::string_view text) {
  // Clears what an earlier text left, so that the first token evaluated belongs to this one.
  imp_->tokens.clear();
  imp_->line.clear();
  if (!imp_->parse(text, imp_->tokens)) throw exception_t(imp_->error);
  return imp_->evaluate(imp_->tokens);
}

value_t algebra_t::evaluate_or_string(std::string_view text) {
  try {
    imp_->tokens.clear();
    imp_->line.clear();
    // A blank statement also makes parse return false, so blank text comes back unchanged as a
    // string.
    if (!imp_->parse(text, imp_->tokens)) return value_t(std::string(text));
    return imp_->evaluate(imp_->tokens);
  } catch (const exception_t&) {
    return value_t(std::string(text));
  }
}

const std::string& algebra_t::error_get() const { return imp_->error; }

// Finds or creates the entry and records the addresses of its key and value in r. The container
// must therefore keep entries in place while others are inserted.
value_t& algebra_t::imp_t::variable_slot_remembered(std::string_view name, recent_t& r) {
  auto it = variables.find(name);
  if (it == variables.end()) it = variables.emplace(std::string(name), value_t()).first;
  r.name = &it->first;
  r.value = &it->second;
  return it->second;
}

void algebra_t::variable_set_int(std::string_view name, int value) { imp_->variable_slot(name).assign(value); }
// The value is narrowed to int: with a 64-bit long, 4294967297 is stored as 1.
void algebra_t::variable_set_long(std::string_view name, long value) {
  imp_->variable_slot(name).assign(static_cast<int>(value));
}
void algebra_t::variable_set_float(std::string_view name, float value) { imp_->variable_slot(name).assign(value); }
// Goes through a temporary because assign takes only int or float, and a double would be ambiguous
// between them.
void algebra_t::variable_set_double(std::string_view name, double value) {
  imp_->variable_slot(name) = value_t(value);
}
void algebra_t::variable_set_string(std::string_view name, std::string value) {
  imp_->variable_slot(name) = value_t(std::move(value));
}
void algebra_t::variable_set_value(std::string_view name, value_t value) {
  imp_->variable_slot(name) = std::move(value);
}

value_t algebra_t::variable_get(const std::string& name) const {
  if (const value_t* v = variable_find(name)) return *v;
  throw exception_t("get--cound not find variable '%s'\n", name.c_str());
}

bool algebra_t::variable_defined(const std::string& name) const { return variable_find(name) != nullptr; }
value_t& algebra_t::variable_ref(const std::string& name) { return imp_->variable_slot(name); }

variable_handle_t algebra_t::variable_handle(const std::string& name) {
  variable_handle_t handle(name);
  variable_ref(handle);
  return handle;
}

// Only epochs are compared. A new handle has epoch 0 and a null value_, so an evaluator's epoch
// must not be 0 or the first use would not bind. Rebinding creates the variable as the int 0 if
// the present table lacks it.
value_t& algebra_t::variable_ref(variable_handle_t& handle) {
  if (handle.epoch_ != imp_->epoch) [[unlikely]] {
    handle.value_ = &imp_->variable_slot(handle.name_);
    handle.epoch_ = imp_->epoch;
  }
  return *handle.value_;
}

void algebra_t::variable_set_int(variable_handle_t& handle, int value) { variable_ref(handle).assign(value); }
void algebra_t::variable_set_float(variable_handle_t& handle, float value) { variable_ref(handle).assign(value); }

// The pointer leads into the live table, so it must not be kept across a replacement of the
// variables.
const value_t* algebra_t::variable_find(std::string_view name) const {
  auto it = imp_->variables.find(name);
  return it == imp_->variables.end() ? nullptr : &it->second;
}

void algebra_t::memory_push() { imp_->memory.push_back(imp_->variables); }

// With a = 1 at the push, then a = 2 and a new b = 3, this brings back a = 1 and drops b.
void algebra_t::memory_pop() {
  if (imp_->memory.empty()) return;
  imp_->variables_replace(std::move(imp_->memory.back()));
  imp_->memory.pop_back();
}

void algebra_t::memory_pop_diff() {
  // Unlike memory_pop, an empty stack is an error here.
  if (imp_->memory.empty()) throw exception_t("algebra_t::memory_pop_diff() -- stack is empty");
  variables_t saved = std::move(imp_->memory.back());
  imp_->memory.pop_back();
  // Present values are carried into the saved table before it replaces the present one. With a = 1
  // at the push, then a = 2 and a new b = 3, the result is a = 2 without b.
  for (auto& [name, value] : saved)
    if (auto it = imp_->variables.find(name); it != imp_->variables.end()) value = it->second;
  imp_->variables_replace(std::move(saved));
}

namespace {

// The member pointer selects the one routine to set. The field numeric stays 0, so a host function
// is not taken for a built-in on numbers.
template <class Routine>
prototype_t prototype_make(const std::string& name, int count, Routine prototype_t::*slot, Routine routine) {
  prototype_t p;
  p.name = name;
  p.argument_count = count;
  p.*slot = std::move(routine);
  return p;
}

}  // namespace

void algebra_t::external_function_define(const std::string& name, prototype_t::routine0_t routine) {
  imp_->external_function_store(prototype_make(name, 0, &prototype_t::routine0, std::move(routine)));
}
void algebra_t::external_function_define(const std::string& name, prototype_t::routine1_t routine) {
  imp_->external_function_store(prototype_make(name, 1, &prototype_t::routine1, std::move(routine)));
}
void algebra_t::external_function_define(const std::string& name, prototype_t::routine2_t routine) {
  imp_->external_function_store(prototype_make(name, 2, &prototype_t::routine2, std::move(routine)));
}
void algebra_t::external_function_define(const std::string& name, prototype_t::routine3_t routine) {
  imp_->external_function_store(prototype_make(name, 3, &prototype_t::routine3, std::move(routine)));
}
void algebra_t::external_function_define(const std::string& name, prototype_t::routine_list_t routine, int count) {
  imp_->external_function_store(prototype_make(name, count, &prototype_t::routine_list, std::move(routine)));
}

void algebra_t::macro_define(const std::string& key, const std::string& text) {
  std::string name;
  std::vector<std::string> parameters;
  // When the head parses but the body does not, control falls through to the macro checks, where
  // the "(" in the key makes it throw.
  if (function_head_parse(key, name, parameters) && body_parses(text)) {
    auto definition = std::make_shared<const function_definition_t>(function_definition_t{name, text, parameters});
    // Later parses find the newest definition, while trees already parsed keep the shared one they
    // hold. The list below gets one entry per definition, so a redefined name appears there again.
    imp_->internal_functions[name] = definition;
    imp_->function_definitions.emplace_back(name, definition);
    return;
  }
  // Must come before key[0] is read; contains_all would also accept an empty key.
  if (key.empty()) throw exception_t("algebra_t::macro_define() -- empty macro key");
  if (!letters.contains(key[0]) || !macro_key_chars.contains_all(key)) throw exception_t("algebra_t::macro_define() -- ill-formed macro key");
  imp_->macros[key] = text;
  imp_->macro_definitions.emplace_back(key, text);
}

void algebra_t::macro_undefine(const std::string& key) { imp_->macros.erase(key); }

void algebra_t::macro_expand(const std::string& text, std::string& out) {
  out = text;
  imp_->macro_substitution(out);
}

void algebra_t::definitions_get(std::vector<std::pair<std::string, std::string>>& out) const {
  for (const auto& d : imp_->macro_definitions) out.push_back(d);
  for (const auto& [name, definition] : imp_->function_definitions) {
    // Builds "f( a, b )", or "f(  )" without parameters, both of which function_head_parse reads
    // back.
    std::string head = name + "( ";
    for (std::size_t i = 0; i < definition->parameters.size(); ++i)
      head += (i ? ", " : "") + definition->parameters[i];
    out.emplace_back(head + " )", definition->body);
  }
}

bool expression_evaluate(std::string_view text, value_t& out, bool raise) {
  algebra_t algebra;
  try {
    if (!algebra.parse(text)) {
      // Thrown inside the try, so the handler below catches it and, as raise is set, throws it on.
      // In either mode a failure leaves out untouched.
      if (raise) throw exception_t(algebra.error_get());
      return false;
    }
    out = algebra.evaluate();
    return true;
  } catch (const exception_t&) {
    if (raise) throw;
    return false;
  }
}

bool expression_evaluate_float(std::string_view text, float& out) {
  value_t v;
  if (!expression_evaluate(text, v, false)) return false;
  out = v.float_get();
  return true;
}

}  // namespace ox::alg
