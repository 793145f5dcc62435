// IPv4 addresses: one 32-bit value with the first octet of the dotted form in the most
// significant byte, and its four-octet view.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace ox {

class octets_t {
public:
  // Octet 0 is the first of the dotted form. Throws ox::exception_t outside 0 to 3.
  std::uint8_t& operator[](int index);
  std::uint8_t operator[](int index) const;

private:
  std::uint8_t octets_[4] = {0, 0, 0, 0};
};

class ip_t {
public:
  ip_t() = default;
  explicit ip_t(std::uint32_t value) : value_(value) {}
  // Reads the dotted form; see operator>>.
  explicit ip_t(const std::string& text);

  void set(std::uint32_t value) { value_ = value; }
  void clear() { value_ = 0; }
  std::uint32_t value() const { return value_; }

  void to_octets(octets_t& octets) const;
  octets_t octets() const;
  void from_octets(const octets_t& octets);

  // Bytes of the value from the least significant (index 0, the last dotted octet). Throws
  // ox::exception_t outside 0 to 3.
  std::uint8_t operator[](int index) const;

  std::string to_string() const;
  void to_string(std::string& text) const { text = to_string(); }

  // The next host address whose last three octets all lie in 1..254.
  void increment();

  auto operator<=>(const ip_t&) const = default;

private:
  std::uint32_t value_ = 0;
};

std::ostream& operator<<(std::ostream& out, const ip_t& address);
// One blank-separated word; up to four dot-separated numbers, each kept to its low eight bits;
// missing octets are 0 and a fifth number is ignored.
std::istream& operator>>(std::istream& in, ip_t& address);

}  // namespace ox
