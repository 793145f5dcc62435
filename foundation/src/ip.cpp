/*
 * Holds an IPv4 address as one 32-bit number and converts it to and from four octets and dotted
 * text. The first octet sits in the top byte, an order that to_octets and from_octets share.
 * Construction from text goes through the stream reader, which fills an octets_t and then packs
 * it.
 */
#include "ox/ip.h"

#include "ox/exception.h"
#include "ox/text.h"

#include <cstdio>
#include <sstream>

namespace ox {

std::uint8_t& octets_t::operator[](int index) {
  if (index < 0 || index >= 4) throw exception_t("octets_t[%d] -- out-of-range", index);
  return octets_[index];
}

std::uint8_t octets_t::operator[](int index) const {
  if (index < 0 || index >= 4) throw exception_t("octets_t[%d] -- out-of-range", index);
  return octets_[index];
}

ip_t::ip_t(const std::string& text) {
  std::istringstream in(text);
  in >> *this;
}

void ip_t::to_octets(octets_t& octets) const {
  for (int i = 0; i < 4; ++i) octets[i] = static_cast<std::uint8_t>(value_ >> (24 - 8 * i));
}

octets_t ip_t::octets() const {
  octets_t octets;
  to_octets(octets);
  return octets;
}

void ip_t::from_octets(const octets_t& octets) {
  value_ = (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
           octets[3];
}

std::uint8_t ip_t::operator[](int index) const {
  if (index < 0 || index >= 4) throw exception_t("ip_t[%d] -- out-of-range", index);
  return static_cast<std::uint8_t>(value_ >> (8 * index));
}

std::string ip_t::to_string() const {
  octets_t o = octets();
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
  return text;
}

void ip_t::increment() {
  octets_t o = ip_t(value_ + 1).octets();
  for (int i = 3; i >= 1; --i) {
    if (o[i] == 0 || o[i] == 255) {
      o[i] = 1;
      o[i - 1] = static_cast<std::uint8_t>(o[i - 1] + 1);
    }
  }
  from_octets(o);
}

std::ostream& operator<<(std::ostream& out, const ip_t& address) { return out << address.to_string(); }

std::istream& operator>>(std::istream& in, ip_t& address) {
  std::string word;
  in >> word;
  octets_t octets;
  for (int i = 0; i < 4; ++i) {
    std::string token = next_token(word, ".");
    if (token.empty()) break;
    unsigned long value = 0;
    for (char c : token) {
      // A non-digit ends the number, so "12x" reads as 12.
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    octets[i] = static_cast<std::uint8_t>(value);
  }
  address.from_octets(octets);
  return in;
}

}  // namespace ox
