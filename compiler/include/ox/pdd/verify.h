// Internal consistency checks of the compiler: a failed check throws ox::exception_t with its text,
// or "verify failed" when the text is empty.
#pragma once

#include <string>

namespace ox {

void verify(bool condition, const std::string& text = std::string());

template <class T>
void verify(const T* pointer, const std::string& text = std::string()) {
  verify(pointer != nullptr, text);
}

}  // namespace ox
