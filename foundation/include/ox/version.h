// Three-part version numbers. A zero major on either side matches any major in comparisons.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace ox {

class version_t {
public:
  version_t() = default;
  version_t(std::uint32_t major, std::uint32_t minor, std::uint32_t build) : major_(major), minor_(minor), build_(build) {}
  // "major.minor.build"; "major.minor" leaves build 0; a text without a dot gives 0.0.0;
  // unreadable parts are 0.
  explicit version_t(const std::string& text);

  std::uint32_t major() const { return major_; }
  std::uint32_t minor() const { return minor_; }
  std::uint32_t build() const { return build_; }

  bool operator>(const version_t& other) const;
  bool operator>=(const version_t& other) const;
  bool operator<(const version_t& other) const { return !(*this >= other); }
  bool operator<=(const version_t& other) const { return !(*this > other); }
  bool operator==(const version_t& other) const;
  bool operator!=(const version_t& other) const { return !(*this == other); }

private:
  // True when both majors are set and differ; then greater tells which side is larger.
  bool majors_decide(const version_t& other, bool& greater) const;

  std::uint32_t major_ = 0;
  std::uint32_t minor_ = 0;
  std::uint32_t build_ = 0;
};

std::ostream& operator<<(std::ostream& out, const version_t& version);

}  // namespace ox
