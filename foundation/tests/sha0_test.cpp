/*
 * Checks the SHA-0 digest against fixed values, then checks that feeding a message in pieces gives
 * the same result as hashing it at once. digest_hex() is the shared one-call path; the piecewise
 * tests drive a sha0_t through update and final. The password hash is checked last, with
 * digest_hex() showing which text it hashes.
 */
#include "ox/hex.h"
#include "ox/sha0.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string digest_hex(const std::string& message) {
  unsigned char digest[20];
  EXPECT_TRUE(ox::sha0_digest(message.data(), message.size(), digest, sizeof digest));
  std::string hex = ox::bytes_to_hex(digest, sizeof digest);
  // Lowered so that the comparison does not depend on the letter case bytes_to_hex produces.
  for (char& c : hex) c = static_cast<char>(std::tolower(c));
  return hex;
}

}  // namespace

TEST(sha0, standard_test_messages) {
  EXPECT_EQ(digest_hex("abc"), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
  EXPECT_EQ(digest_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "d2516ee1acfa5baf33dfc1c471e438449ef134c8");
  EXPECT_EQ(digest_hex(std::string(1000000, 'a')), "3232affa48628a26653b5aaa44541fd90d690603");
}

TEST(sha0, pieces_give_the_same_digest_across_block_ends) {
  // 55 bytes end in one block, 56 need a second one for the length; split points cross blocks.
  for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 200u}) {
    std::string message(length, '\0');
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
    const std::string whole = digest_hex(message);
    // Three pieces per message: for length 200 and cut 66 they hold 66, 67 and 67 bytes. The cuts
    // at 0 and at the full length also feed empty pieces, which must change nothing.
    for (std::size_t cut : {std::size_t{0}, length / 3, length}) {
      ox::sha0_t context;
      context.update(message.data(), cut);
      context.update(message.data() + cut, (length - cut) / 2);
      context.update(message.data() + cut + (length - cut) / 2, length - cut - (length - cut) / 2);
      unsigned char digest[20];
      ASSERT_TRUE(context.final(digest, sizeof digest));
      std::string hex = ox::bytes_to_hex(digest, 20);
      for (char& c : hex) c = static_cast<char>(std::tolower(c));
      EXPECT_EQ(hex, whole) << "length " << length << " cut " << cut;
    }
  }
}

TEST(sha0, wrong_out_size_and_use_after_final) {
  unsigned char out[20] = {};
  // A wrong size is refused before anything is written, so the buffer stays zero.
  EXPECT_FALSE(ox::sha0_digest("abc", 3, out, 16));
  for (unsigned char b : out) EXPECT_EQ(b, 0);

  ox::sha0_t context;
  context.update("abc", 3);
  EXPECT_FALSE(context.final(out, 16));  // finished all the same
  EXPECT_FALSE(context.update("x", 1));
  // The refused call already closed the message, so "x" was not added and the digest is still that
  // of "abc", which begins 01 64.
  ASSERT_TRUE(context.final(out, 20));
  EXPECT_EQ(ox::bytes_to_hex(out, 2), "0164");
}

TEST(password_hash, user_name_case_insensitive_password_case_sensitive) {
  const std::string word = ox::password_hash("Admin", "Secret");
  EXPECT_EQ(word, ox::password_hash("admin", "Secret"));
  EXPECT_NE(word, ox::password_hash("admin", "secret"));
  ASSERT_EQ(word.size(), 40u);
  EXPECT_EQ(word.find_first_not_of("0123456789abcdef"), std::string::npos);
  // With an empty user name the hashed text is ":abc", which shows the layout: name, colon,
  // password.
  EXPECT_EQ(ox::password_hash("", "abc"), digest_hex(":abc"));
}
