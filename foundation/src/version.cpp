/*
 * Parses "major.minor.build" texts and compares the results. The comparisons first ask
 * majors_decide, and go on to minor and build only when it gives no verdict.
 */
#include "ox/version.h"

#include "ox/text.h"

namespace ox {

namespace {

// The unsigned decimal number at the start of the piece, white space first skipped; 0 when none.
std::uint32_t read_number(const std::string& text, std::size_t begin, std::size_t end) {
  while (begin < end && is_space(text[begin])) ++begin;
  if (begin < end && text[begin] == '+') ++begin;
  std::uint32_t value = 0;
  for (; begin < end && text[begin] >= '0' && text[begin] <= '9'; ++begin)
    value = value * 10 + static_cast<std::uint32_t>(text[begin] - '0');
  return value;
}

}  // namespace

version_t::version_t(const std::string& text) {
  std::size_t first = text.find('.');
  if (first == std::string::npos) return;
  major_ = read_number(text, 0, first);
  std::size_t second = text.find('.', first + 1);
  if (second == std::string::npos) {
    minor_ = read_number(text, first + 1, text.size());
    return;
  }
  minor_ = read_number(text, first + 1, second);
  build_ = read_number(text, second + 1, text.size());
}

// A major of 0 matches any other: 0.5.1 equals 3.5.1, and 0.6.0 is greater than 3.5.1. The out
// value greater is set only when the result is true.
bool version_t::majors_decide(const version_t& other, bool& greater) const {
  if (major_ == 0 || other.major_ == 0 || major_ == other.major_) return false;
  greater = major_ > other.major_;
  return true;
}

bool version_t::operator>(const version_t& other) const {
  bool greater;
  if (majors_decide(other, greater)) return greater;
  return minor_ > other.minor_ || (minor_ == other.minor_ && build_ > other.build_);
}

bool version_t::operator>=(const version_t& other) const {
  bool greater;
  if (majors_decide(other, greater)) return greater;
  return minor_ > other.minor_ || (minor_ == other.minor_ && build_ >= other.build_);
}

bool version_t::operator==(const version_t& other) const {
  bool greater;
  // Majors that decide are different by definition, so greater needn't be looked at.
  if (majors_decide(other, greater)) return false;
  return minor_ == other.minor_ && build_ == other.build_;
}

std::ostream& operator<<(std::ostream& out, const version_t& version) {
  return out << version.major() << '.' << version.minor() << '.' << version.build();
}

}  // namespace ox
