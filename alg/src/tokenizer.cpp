// Statement reader, macros, character cursor and the tokenizer's state machine.
#include <memory>

#include "imp.h"
#include "ox/alg/char_set.h"
#include "ox/alg/number_text.h"
#include "ox/exception.h"
#include "ox/text.h"

namespace ox::alg {
namespace {

// Character classes of the C locale; bytes above 127 belong to none of them.
constexpr char_set_t spaces(" \t\n\v\f\r");
constexpr char_set_t letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
constexpr char_set_t digits("0123456789");
constexpr char_set_t hex_digits("0123456789abcdefABCDEF");
constexpr char_set_t octal_digits("01234567");
constexpr char_set_t identifier_chars("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_");

bool is_space(char c) { return spaces.contains(c); }
bool is_alpha(char c) { return letters.contains(c); }
bool is_digit(char c) { return digits.contains(c); }
bool is_hex_digit(char c) { return hex_digits.contains(c); }
bool is_octal_digit(char c) { return octal_digits.contains(c); }
bool is_identifier_char(char c) { return identifier_chars.contains(c); }

const std::string macro_key_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
// Every replaced occurrence counts, whether it stood in the text or came from another macro's
// body: the fiftieth still goes through, the 51st throws.
constexpr int max_macro_substitutions = 50;

// Previous-token kinds, which decide whether + and - are unary.
enum : int { after_start = 0, after_open = 1, after_close = 2, after_separator = 3, after_operand = 4,
             after_operator = 5 };

[[noreturn]] void unexpected_eof() { throw exception_t("unexpected EOF encountered"); }

bool blank(const std::string& s) {
  for (char c : s)
    if (!is_space(c)) return false;
  return true;
}

}  // namespace

// Copies one statement out of the text, up to the first ';' outside quotes, a byte 0xFF or the
// end, and ignores the rest. Comments and newlines are dropped without leaving a space, so a,
// newline, b becomes the single name ab.
void algebra_t::imp_t::statement_get(std::string_view text, std::string& statement) {
  statement.clear();
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i++];
    if (c == '\n') continue;
    // The cast matters where char is signed: there the byte reads as -1 and would never equal
    // 0xFF.
    if (c == ';' || static_cast<unsigned char>(c) == 0xFF) break;
    // Quoted text is copied with its quotes, and ';', newlines and comment marks in it are plain
    // text. Only the quote character that opened it closes it; a backslash does not escape it.
    if (c == '\'' || c == '"') {
      statement += c;
      for (;;) {
        if (i >= n) unexpected_eof();
        const char d = text[i++];
        statement += d;
        if (d == c) break;
      }
      continue;
    }
    if (c == '/' && i < n) {
      const char d = text[i++];
      if (d == '/') {
        // The comment ends only at a newline, so one that runs to the end of the text throws.
        for (;;) {
          if (i >= n) unexpected_eof();
          if (text[i++] == '\n') break;
        }
      } else if (d == '*') {
        bool star = false;
        for (;;) {
          if (i >= n) unexpected_eof();
          const char e = text[i++];
          if (star && e == '/') break;
          star = e == '*';
        }
      } else {
        // The character after a slash loses any meaning it has to the reader.
        statement += c;
        statement += d;
      }
      continue;
    }
    statement += c;
  }
  // Macros go in after reading, so their bodies are not searched for comments or ';'. An unquoted
  // ';' from a body reaches unknown(), which refuses it as unidentified.
  macro_substitution(statement);
}

// Replaces one occurrence per pass and starts over from the first macro, because the new text may
// name macros already tried. With A as "B + 1" and B as "2", the text "A" becomes "B + 1", then "2
// + 1"; a pass without a match ends the loop.
void algebra_t::imp_t::macro_substitution(std::string& text) const {
  int substitutions = 0;
  for (bool replaced = true; replaced;) {
    replaced = false;
    for (const auto& [key, body] : macros) {
      std::size_t at = find_whole_word(text, key, macro_key_chars);
      if (at == std::string::npos) continue;
      if (++substitutions > max_macro_substitutions)
        throw exception_t(
            "algebra_t::macro_substitution() -- more than 50 macros substituted: aborting due to suspicion of "
            "recursion.");
      text.replace(at, key.size(), body);
      replaced = true;
      break;
    }
  }
}

// Leaves current equal to line[position - 1]. Numbers and names end by reading the character
// behind them, so the line needs one more character after such a last token, or this throws.
void algebra_t::imp_t::nextc_get() {
  if (position >= end) throw exception_t("algebra_t::nextc_get() - unexpected end-of-line");
  current = line[position++];
}

// Undoes one nextc_get(), so that the next read returns the same character. Back at position 0
// there is no earlier character and current keeps its value.
void algebra_t::imp_t::nextc_putback() {
  if (position == 0) throw exception_t("algebra_t::nextc_putback() - put back too many characters");
  --position;
  if (position > 0) current = line[position - 1];
}

// Returns false for a blank statement without touching line or the caller's list; blank_statement
// lets that case be told from a failed parse.
bool algebra_t::imp_t::parse(std::string_view text, token_list_t& list) {
  std::string statement;
  statement_get(text, statement);
  blank_statement = blank(statement);
  if (blank_statement) return false;
  line = std::move(statement);
  list.clear();
  output = &list;
  return line_parse();
}

void algebra_t::imp_t::append(token_ptr_t token, int kind) {
  output->push_back(std::move(token));
  previous = kind;
}

// Runs the handler of the present state, which also picks the next state. False means the handler
// has set error. State none does nothing and returns true, so a calling loop has to test for it.
bool algebra_t::imp_t::step() {
  switch (state) {
    case state_t::unknown: return unknown();
    case state_t::decimal: return decimal();
    case state_t::fraction: return fraction();
    case state_t::exponent: return exponent();
    case state_t::radix: return radix();
    case state_t::hexadecimal: return hexadecimal();
    case state_t::octal: return octal();
    case state_t::quoted: return quoted();
    case state_t::identifier: return identifier();
    case state_t::none: break;
  }
  return true;
}

bool algebra_t::imp_t::unknown() {
  if (!nextc_more()) {
    state = state_t::none;
    return true;
  }
  nextc_get();
  const char c = current;
  if (is_space(c)) return true;

  // An operator whose symbol may continue with one more character.
  auto two_way = [this](char second, auto longer, auto shorter) {
    // The longer operator wins: "&&&" gives and_t, and the third '&' starts the next token. A
    // character that does not match is put back, like the 5 in "x=5", which begins an operand.
    nextc_get();
    if (current == second) {
      append(longer(), after_operator);
    } else {
      nextc_putback();
      append(shorter(), after_operator);
    }
  };
  // Only after an operand or ')' are + and - binary. In "2--3" the first minus follows an operand
  // and becomes subtract_t, the second follows an operator and becomes negate_t.
  const bool operand_before = previous == after_close || previous == after_operand;

  switch (c) {
    case '(': append(std::make_unique<blank_token_t>("("), after_open); return true;
    case ')': append(std::make_unique<blank_token_t>(")"), after_close); return true;
    case ':': append(std::make_unique<blank_token_t>(":"), after_separator); return true;
    case ',': append(std::make_unique<sequencer_t>(), after_separator); return true;
    case '\'':
    case '"':
      quote = c;
      token_text.clear();
      state = state_t::quoted;
      return true;
    case '*': append(std::make_unique<multiply_t>(), after_operator); return true;
    case '/': append(std::make_unique<divide_t>(), after_operator); return true;
    case '%': append(std::make_unique<modulo_t>(), after_operator); return true;
    case '?': append(std::make_unique<conditional_assignment_t>(), after_operator); return true;
    case '!':
      two_way('=', [] { return std::make_unique<not_equal_t>(); }, [] { return std::make_unique<not_t>(); });
      return true;
    case '&':
      two_way('&', [] { return std::make_unique<and_t>(); }, [] { return std::make_unique<bitand_t>(); });
      return true;
    case '|':
      two_way('|', [] { return std::make_unique<or_t>(); }, [] { return std::make_unique<bitor_t>(); });
      return true;
    case '=':
      two_way('=', [] { return std::make_unique<equal_t>(); }, [] { return std::make_unique<assign_t>(); });
      return true;
    case '<':
    case '>': {
      const bool is_less = c == '<';
      // Only '=' or the same sign again extends the operator, so "<>" gives less_t and then
      // greater_t. One branch of each ?: is converted to token_ptr_t because pointers to two
      // different token classes have no common type.
      nextc_get();
      if (current == '=')
        append(is_less ? token_ptr_t(std::make_unique<less_equal_t>()) : std::make_unique<greater_equal_t>(),
               after_operator);
      else if (current == c)
        append(is_less ? token_ptr_t(std::make_unique<leftshift_t>()) : std::make_unique<rightshift_t>(),
               after_operator);
      else {
        nextc_putback();
        append(is_less ? token_ptr_t(std::make_unique<less_t>()) : std::make_unique<greater_t>(), after_operator);
      }
      return true;
    }
    case '+':
      append(operand_before ? token_ptr_t(std::make_unique<add_t>()) : std::make_unique<positive_t>(),
             after_operator);
      return true;
    case '-':
      append(operand_before ? token_ptr_t(std::make_unique<subtract_t>()) : std::make_unique<negate_t>(),
             after_operator);
      return true;
    default: break;
  }

  if (is_digit(c)) {
    token_text.assign(1, c);
    if (c != '0') {
      state = state_t::decimal;
      return true;
    }
    // A leading zero needs one character of lookahead: '.' makes a float, x or a digit selects
    // radix(), anything else leaves a plain 0. For "0+1" the int 0 is appended and '+' is put
    // back.
    nextc_get();
    const char n = current;
    if (n == '.') {
      token_text += n;
      state = state_t::fraction;
    } else if (n == 'x' || n == 'X' || is_digit(n)) {
      nextc_putback();
      state = state_t::radix;
    } else {
      nextc_putback();
      append(std::make_unique<int_t>("0", 0), after_operand);
    }
    return true;
  }
  if (is_alpha(c) || c == '_') {
    token_text.assign(1, c);
    state = state_t::identifier;
    return true;
  }
  error = std::string("algebra_t::unknown() - unidentified character '") + c + "'";
  return false;
}

// Ends an integer for decimal(), hexadecimal() and octal(). The character that stopped the number
// is put back first, so that unknown() can start the next token with it.
bool algebra_t::imp_t::integer_conversion() {
  nextc_putback();
  state = state_t::unknown;
  int value = 0;
  if (!scan_int(token_text, value)) {
    error = "algebra_t::unknown() -- bad integer format, '" + token_text + "'";
    return false;
  }
  append(std::make_unique<int_t>(token_text, value), after_operand);
  return true;
}

bool algebra_t::imp_t::float_conversion() {
  nextc_putback();
  state = state_t::unknown;
  float value = 0.0f;
  if (!scan_float(token_text, value)) {
    error = "algebra_t::unknown() -- bad float format, '" + token_text + "'";
    return false;
  }
  append(std::make_unique<float_t>(token_text, value), after_operand);
  return true;
}

bool algebra_t::imp_t::decimal() {
  nextc_get();
  if (is_digit(current)) {
    token_text += current;
    return true;
  }
  // fraction() has no case for a second point, so "1.2.3" gives the float 1.2 and then an
  // unidentified '.'.
  if (current == '.') {
    token_text += current;
    state = state_t::fraction;
    return true;
  }
  return integer_conversion();
}

bool algebra_t::imp_t::fraction() {
  nextc_get();
  if (is_digit(current)) {
    token_text += current;
    return true;
  }
  // An exponent is recognised only in this state: "1.e5" is one float, while "1e5" reads as the
  // int 1 and the name e5.
  if (current == 'e' || current == 'E') {
    token_text += current;
    state = state_t::exponent;
    // Only a minus sign belongs to the exponent; a plus sign is left to be an operator.
    nextc_get();
    if (current == '-')
      token_text += current;
    else
      nextc_putback();
    return true;
  }
  return float_conversion();
}

bool algebra_t::imp_t::exponent() {
  nextc_get();
  if (is_digit(current)) {
    token_text += current;
    return true;
  }
  return float_conversion();
}

// Entered with "0" in token_text and the x or digit put back by unknown(). "0x1F" goes on as "0x"
// in hexadecimal(), "017" as "01" in octal().
bool algebra_t::imp_t::radix() {
  nextc_get();
  token_text += current;
  state = current == 'x' || current == 'X' ? state_t::hexadecimal : state_t::octal;
  return true;
}

bool algebra_t::imp_t::hexadecimal() {
  nextc_get();
  if (is_hex_digit(current)) {
    token_text += current;
    return true;
  }
  return integer_conversion();
}

bool algebra_t::imp_t::octal() {
  nextc_get();
  if (is_octal_digit(current)) {
    token_text += current;
    return true;
  }
  return integer_conversion();
}

bool algebra_t::imp_t::quoted() {
  nextc_get();
  if (current == quote) {
    state = state_t::unknown;
    append(std::make_unique<string_t>(token_text), after_operand);
    return true;
  }
  token_text += current;
  return true;
}

bool algebra_t::imp_t::identifier() {
  nextc_get();
  if (is_identifier_char(current)) {
    token_text += current;
    return true;
  }
  nextc_putback();
  state = state_t::unknown;
  // A host function hides a built-in one of the same name. The choice is made while parsing: a
  // name that is no function yet becomes a label_t in this token list, even if a function is
  // defined later.
  if (auto e = external_functions->find(token_text); e != external_functions->end())
    append(std::make_unique<external_function_t>(e->second), after_operand);
  else if (auto i = internal_functions.find(token_text); i != internal_functions.end())
    append(std::make_unique<internal_function_t>(i->second), after_operand);
  else
    append(std::make_unique<label_t>(token_text), after_operand);
  return true;
}

}  // namespace ox::alg
