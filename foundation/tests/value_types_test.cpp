/*
 * Checks the value types for identifiers, versions and IPv4 addresses, and the hex conversions,
 * mostly by reading text and comparing the result. Strictness differs between them: identifiers
 * and hex byte strings refuse malformed text with an exception and keep the target's old content,
 * while versions, addresses and hex integers accept it and turn unreadable parts into zero. The
 * tests share no state, and the table-driven ones print the input that failed.
 */
#include "ox/hex.h"
#include "ox/ip.h"
#include "ox/version.h"
#include "quorin/exception.h"
#include "quorin/windows/guid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

using quorin::windows::guid_t;

TEST(guid, text_form_round_trip) {
  // Different values in each field and byte expose a wrong order: the three integers print as 8, 4
  // and 4 digits, and the eight bytes follow in sequence, split two and six.
  GUID raw{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  guid_t g(raw);
  EXPECT_EQ(g.to_string(), "00000001-0002-0003-0405-060708090a0b");
  guid_t parsed;
  parsed = std::string("00000001-0002-0003-0405-060708090a0b");
  EXPECT_EQ(parsed, g);
  // Upper-case digits must give an equal identifier with an equal hash, as unordered containers
  // need both to agree.
  parsed = std::string("00000001-0002-0003-0405-060708090A0B");
  EXPECT_EQ(parsed, g);
  EXPECT_EQ(quorin::windows::hash_value(parsed), quorin::windows::hash_value(g));
}

TEST(guid, new_identifiers_differ) {
  std::unordered_set<guid_t> seen;
  // The default constructor makes a new identifier, unlike construction from GUID{}; a repeated
  // one would leave the set smaller than 50.
  for (int i = 0; i < 50; ++i) seen.insert(guid_t());
  EXPECT_EQ(seen.size(), 50u);
}

TEST(guid, validation) {
  const std::string good = "00000001-0002-0003-0405-060708090a0b";
  EXPECT_TRUE(guid_t::is_valid_string(good));
  std::string moved_hyphen = good;
  // Index 18 holds the third hyphen. Swapping it with its neighbour keeps the length and the set
  // of characters, so just the position check can refuse it.
  std::swap(moved_hyphen[18], moved_hyphen[19]);
  EXPECT_FALSE(guid_t::is_valid_string(moved_hyphen));
  EXPECT_FALSE(guid_t::is_valid_string(good + "0"));
  std::string bad_digit = good;
  bad_digit[0] = 'G';
  EXPECT_FALSE(guid_t::is_valid_string(bad_digit));
  EXPECT_TRUE(quorin::windows::is_hex_string(""));
  EXPECT_FALSE(quorin::windows::is_hex_string("12x"));

  guid_t g(GUID{});
  try {
    g = bad_digit;
    FAIL();
  } catch (const quorin::precondition_exception_t& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test.
    EXPECT_EQ(message.rfind("Error: Precondition error.\nFunction: ", 0), 0u);
    EXPECT_NE(message.find("operator="), std::string::npos);
    EXPECT_TRUE(message.ends_with("\nPrecondition: Guid string is not valid."));
  }
  EXPECT_EQ(g, guid_t(GUID{}));  // unchanged by the refused text
}

TEST(hex, integers) {
  // The number of digits follows the width of the type, with leading zeros: 8, 4 and 2.
  EXPECT_EQ(ox::to_hex(std::uint32_t{0xAB}), "000000ab");
  EXPECT_EQ(ox::to_hex(std::uint16_t{0xABC}), "0abc");
  EXPECT_EQ(ox::to_hex(std::uint8_t{0xF}), "0f");
  std::uint32_t v32 = 1;
  std::uint16_t v16 = 1;
  std::uint8_t v8 = 1;
  ox::from_hex("DEADbeef", v32);
  // Text too long for the type keeps its last digits: 0x12345 becomes 0x2345 in 16 bits, and 0x1ff
  // becomes 0xff in 8.
  ox::from_hex("12345", v16);
  ox::from_hex("1ff", v8);
  EXPECT_EQ(v32, 0xDEADBEEFu);
  EXPECT_EQ(v16, 0x2345);
  EXPECT_EQ(v8, 0xFF);
  // Text without hex digits overwrites the old value with zero; it is not refused.
  ox::from_hex("zz", v32);
  EXPECT_EQ(v32, 0u);
}

TEST(hex, bytes) {
  const unsigned char bytes[] = {0x00, 0xAB};
  EXPECT_EQ(ox::bytes_to_hex(bytes, 2), "00AB");
  // The 0xEE bytes are markers that show whether anything is written past the decoded bytes.
  unsigned char out[8] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ox::hex_to_bytes("00ab", out, sizeof out), 2u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xAB);
  EXPECT_EQ(out[2], 0xEE);
  EXPECT_EQ(ox::hex_to_bytes("0102030", out, 2), 2u);  // capacity bounds the count
  EXPECT_EQ(out[2], 0xEE);

  unsigned char kept[2] = {0x11, 0x22};
  EXPECT_THROW(ox::hex_to_bytes("01zz", kept, 2), ox::exception_t);
  EXPECT_EQ(kept[0], 0x11);  // nothing written before the refusal
}

TEST(version, reading_text) {
  // A fourth part is ignored, and a missing build reads as zero. A number without a dot is not
  // taken as a major version, so "7" gives 0.0.0.
  struct case_t {
    const char* text;
    std::uint32_t major, minor, build;
  } cases[] = {
      {"1.2.3", 1, 2, 3}, {"5.1", 5, 1, 0},     {"5.1.2.3", 5, 1, 2}, {"", 0, 0, 0},
      {"7", 0, 0, 0},     {" 4. x.9", 4, 0, 9}, {"a.b.c", 0, 0, 0},
  };
  for (const auto& c : cases) {
    ox::version_t v(c.text);
    EXPECT_EQ(v.major(), c.major) << c.text;
    EXPECT_EQ(v.minor(), c.minor) << c.text;
    EXPECT_EQ(v.build(), c.build) << c.text;
  }
  std::ostringstream out;
  out << ox::version_t(10, 0, 7);
  EXPECT_EQ(out.str(), "10.0.7");
}

TEST(version, comparisons) {
  using v = ox::version_t;
  EXPECT_TRUE(v(0, 5, 1) == v(7, 5, 1));  // a zero major matches any major
  EXPECT_TRUE(v(2, 0, 0) > v(1, 9, 9));
  EXPECT_TRUE(v(1, 2, 3) >= v(1, 2, 3));
  EXPECT_FALSE(v(1, 2, 3) > v(1, 2, 3));
  EXPECT_TRUE(v(1, 2, 3) <= v(1, 2, 3));
  EXPECT_TRUE(v(1, 2, 3) < v(1, 2, 4));
  EXPECT_TRUE(v(1, 3, 0) > v(1, 2, 9));
  EXPECT_TRUE(v(3, 1, 0) != v(2, 1, 0));
  EXPECT_TRUE(v(0, 0xFFFFFFFFu, 0) > v(0, 1, 0));  // unsigned
}

TEST(ip, reading_dotted_text) {
  struct case_t {
    const char* text;
    const char* expected;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"}, {"10.1", "10.1.0.0"},       {"1..2", "1.2.0.0"},
      {"300.1.1.1", "44.1.1.1"},         {"10.0.0.1.5", "10.0.0.1"}, {"", "0.0.0.0"},
      {"  7.8.9.10 rest", "7.8.9.10"},   {"x.5", "0.5.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::ip_t(std::string(c.text)).to_string(), c.expected) << c.text;
}

TEST(ip, octets_bytes_and_order) {
  ox::ip_t a(std::string("1.2.3.4"));
  EXPECT_EQ(a.value(), 0x01020304u);
  ox::octets_t o = a.octets();
  EXPECT_EQ(o[0], 1);
  EXPECT_EQ(o[3], 4);
  // Indexing the address runs opposite to indexing its octets: o[0] is the leading 1, a[0] the
  // trailing 4.
  EXPECT_EQ(a[0], 4);  // bytes count from the least significant
  EXPECT_EQ(a[3], 1);
  o[3] = 9;
  a.from_octets(o);
  EXPECT_EQ(a.to_string(), "1.2.3.9");
  // Order follows the numeric value; compared as text, "9" would come after "10".
  EXPECT_LT(ox::ip_t(std::string("9.0.0.0")), ox::ip_t(std::string("10.0.0.0")));
  std::ostringstream out;
  out << a;
  EXPECT_EQ(out.str(), "1.2.3.9");

  try {
    (void)o[4];
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "octets_t[4] -- out-of-range");
  }
  try {
    (void)a[-1];
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_STREQ(e.what(), "ip_t[-1] -- out-of-range");
  }
}

TEST(ip, increment_skips_network_and_broadcast_octets) {
  struct case_t {
    const char* from;
    const char* to;
  } cases[] = {
      {"192.168.1.254", "192.168.2.1"}, {"10.0.0.1", "10.1.1.2"}, {"10.1.1.1", "10.1.1.2"},
      {"10.254.254.254", "11.1.1.1"},
  };
  for (const auto& c : cases) {
    ox::ip_t a{std::string(c.from)};
    a.increment();
    EXPECT_EQ(a.to_string(), c.to) << c.from;
  }
}
