// The stored form of script texts: published Blowfish vectors through our CBC, Base64 lines, the
// padding rules, round trips and settings.
#include "quorin/brevik/script_cipher.h"

#include "ox/exception.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace quorin::brevik;

// Reads two digits per byte; the bound i + 1 < size drops an odd last digit instead of reading
// past the end. std::stoi throws when a pair does not start with a hex digit.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Upper-case digits, because results are compared as text with the tables below. Taking each byte
// as unsigned char keeps c >> 4 within 0 to 15; a negative char would index before the table.
std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The key takes whatever length its hex gives, but the vector is copied with no bounds check, so
// vector_hex must not hold more bytes than k.vector.
script_cipher_key_t key_of(const std::string& key_hex, const std::string& vector_hex) {
  script_cipher_key_t k;
  const std::string key = from_hex(key_hex), vector = from_hex(vector_hex);
  k.key.assign(key.begin(), key.end());
  std::copy(vector.begin(), vector.end(), k.vector.begin());
  return k;
}

TEST(script_cipher_test, published_blowfish_vectors) {
  struct case_t {
    const char* key;
    const char* vector;
    const char* plain;
    const char* cipher;
  };
  // One block under a zero vector is the bare block cipher; the last is the published CBC case.
  const case_t cases[] = {
      {"0000000000000000", "0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "0000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEFF0E1D2C3B4A59687", "FEDCBA9876543210",
       "37363534333231204E6F77206973207468652074696D6520666F722000000000",
       "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
  };
  // Each input is a whole number of 8-byte blocks (8 or 32 bytes) and the output has the same
  // length, so blowfish_cbc itself adds no padding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher);
    const auto key = key_of(c.key, c.vector);
    EXPECT_EQ(to_hex(blowfish_cbc(from_hex(c.plain), key, true)), c.cipher);
    EXPECT_EQ(to_hex(blowfish_cbc(from_hex(c.cipher), key, false)), c.plain);
  }
}

TEST(script_cipher_test, base64_lines_and_lenient_decoding) {
  struct case_t {
    std::string bytes;
    std::string text;
  };
  // 54 bytes fill one line, 54 / 3 * 4 = 72 characters; the other 2 of the 56 zero bytes become
  // "AAA=" on a second line.
  const case_t cases[] = {{"f", "Zg==\n"}, {"fo", "Zm8=\n"}, {"foo", "Zm9v\n"}, {"foobar", "Zm9vYmFy\n"},
                          {std::string(56, '\0'), std::string(72, 'A') + "\nAAA=\n"}};
  // An exactly full line gets one break and no empty line after it.
  EXPECT_EQ(base64_lines(std::string(54, '\0')), std::string(72, 'A') + "\n");
  for (const auto& c : cases) {
    EXPECT_EQ(base64_lines(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
  EXPECT_EQ(base64_decode("Zm9v\r\nYm\r\nFy"), "foobar") << "breaks, returns and padding are skipped";
  // A '=' in the middle is skipped and does not end the text: "Ym=Fy" still gives "bar".
  EXPECT_EQ(base64_decode("Zm9 vYm=Fy"), "foobar");
  EXPECT_EQ(base64_decode("Zg"), "f") << "a short last group is completed with zero bits";
  // Z stands for 25, binary 011001; two zero bits complete it to 01100100, which is 0x64.
  EXPECT_EQ(base64_decode("Z"), std::string(1, '\x64'));
  EXPECT_EQ(base64_decode("Zm8"), "fo");
}

TEST(script_cipher_test, stored_texts_have_the_documented_shape) {
  const std::string abc = encrypt_script_text("abc");
  // Three bytes are padded to one 8-byte block, which is 12 Base64 characters with one '=', plus
  // the line break. ASSERT stops the test before abc[11] could be read out of range.
  ASSERT_EQ(abc.size(), 13u);
  EXPECT_EQ(abc[11], '=');
  EXPECT_EQ(abc.back(), '\n');
  EXPECT_EQ(encrypt_script_text("").size(), 13u) << "an empty text still gets a block of padding";

  // 54 bytes are padded to 56, so 76 characters and two line breaks make 78.
  const std::string long_text = encrypt_script_text(std::string(54, 'q'));
  ASSERT_EQ(long_text.size(), 78u);
  EXPECT_EQ(long_text[72], '\n');
  EXPECT_EQ(long_text.back(), '\n');
  EXPECT_EQ(long_text.find('\n'), 72u);

  // A text stored by earlier versions must keep reading.
  EXPECT_EQ(abc, "Apeovh0/Xtk=\n");
  // A fixed stored text pins the default key and vector; a round trip alone would still pass if
  // both directions changed together.
  EXPECT_EQ(decrypt_script_text("Apeovh0/Xtk=\n"), "abc");
  EXPECT_EQ(decrypt_script_text("Apeovh0/Xtk="), "abc");
  EXPECT_EQ(decrypt_script_text("Apeo\r\nvh0/Xtk=\r\n"), "abc");
}

TEST(script_cipher_test, round_trips_and_any_stored_text_decodes) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The sizes sit around block edges: 7 needs one byte of padding, 8 a whole further block.
  for (std::size_t size : {0, 1, 7, 8, 9, 54, 55, 56, 1000}) {
    std::string plain(size, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    EXPECT_EQ(decrypt_script_text(encrypt_script_text(plain)), plain) << size;
  }
  EXPECT_EQ(decrypt_script_text(""), "");
  EXPECT_EQ(decrypt_script_text("AAAA"), "") << "fewer than eight bytes give nothing";
  // Random bytes must decode without throwing, and the result may not outgrow its input.
  for (int i = 0; i < 200; ++i) {
    std::string junk(random() % 300, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    EXPECT_LE(decrypt_script_text(junk).size(), junk.size());
  }
}

TEST(script_cipher_test, padding_counts_outside_one_to_eight) {
  // Blocks whose last plain byte is 0, 9 or 255 decode with the block kept whole.
  for (unsigned char last : {0, 9, 255}) {
    std::string block = "1234567";
    block.push_back(static_cast<char>(last));
    // Encrypted directly, since encrypt_script_text would append valid padding of its own.
    const std::string stored = base64_lines(blowfish_cbc(block, script_cipher_key_t::defaults(), true));
    std::string expected = block;
    // A count above 8 comes back as zero while the block keeps its eight bytes, so all three cases
    // expect "1234567" and a zero byte.
    if (last > 8) expected.back() = '\0';
    EXPECT_EQ(decrypt_script_text(stored), expected) << int(last);
  }
}

TEST(script_cipher_test, settings_replace_key_and_vector_and_never_show_them) {
  const auto same = script_cipher_key_t::from_settings("", "");
  EXPECT_EQ(same.key, script_cipher_key_t::defaults().key);
  const auto built_in = script_cipher_key_t::from_settings("3e1f0a7c5d9b2e4f6a8c0d1e3b5f7a9c2e4d6f8a1b", "C4B172FDE6542136");
  EXPECT_EQ(encrypt_script_text("abc", built_in), "Apeovh0/Xtk=\n");
  const auto other = script_cipher_key_t::from_settings("00112233", "");
  EXPECT_NE(encrypt_script_text("abc", other), "Apeovh0/Xtk=\n");
  EXPECT_EQ(decrypt_script_text(encrypt_script_text("abc", other), other), "abc");

  struct case_t {
    const char* key;
    const char* vector;
    const char* setting;
  };
  // "secretzz" has an even length, so its letters are what must be refused; then come an odd digit
  // count, a three-byte key (four bytes pass above) and a nine-byte vector.
  const case_t bad[] = {{"secretzz", "", "script_cipher_key"},
                        {"001", "", "script_cipher_key"},
                        {"001122", "", "script_cipher_key"},
                        {"", "0011223344556677aa", "script_cipher_vector"},
                        {"", "secret", "script_cipher_vector"}};
  for (const auto& c : bad) {
    try {
      script_cipher_key_t::from_settings(c.key, c.vector);
      ADD_FAILURE() << c.key << c.vector;
    } catch (const ox::exception_t& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.setting), std::string::npos) << text;
      // The message must name the setting but not repeat its value; the rows containing "secret"
      // put this to the test.
      EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
  }
}

}  // namespace
