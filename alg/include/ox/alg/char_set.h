// A set of bytes, as the tokenizer classifies characters. Bytes above 127 are members only when
// the defining text holds them; no set of the language does.
#pragma once

#include <array>
#include <string_view>

namespace ox::alg {

class char_set_t {
public:
  constexpr explicit char_set_t(std::string_view members) {
    for (char c : members) flags_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return flags_[static_cast<unsigned char>(c)]; }
  // True for an empty text.
  constexpr bool contains_all(std::string_view text) const {
    for (char c : text)
      if (!contains(c)) return false;
    return true;
  }

private:
  std::array<bool, 256> flags_{};
};

}  // namespace ox::alg
