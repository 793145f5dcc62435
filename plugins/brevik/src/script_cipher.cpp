/*
 * Converts script text between its plain form and its stored form, which is Blowfish in CBC mode
 * written as base64 lines. Encryption pads the text to whole blocks, enciphers it and encodes it;
 * decryption runs the same steps backwards and strips the padding. Both directions need the same
 * key and vector, which come from the settings or else from built-in values. The functions keep no
 * state between calls apart from constant tables built on first use.
 */
#include "quorin/brevik/script_cipher.h"

#include "ox/exception.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>

namespace quorin::brevik {
namespace {

constexpr std::size_t block = 8;
// 72 characters are 18 groups of four, so a full line carries 54 bytes; the reserve in
// base64_lines counts its line breaks by that figure.
constexpr std::size_t line_length = 72;
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two digits per byte and throws on an odd length, a character that is not a hex digit, or a
// byte count outside least to most. The message names the setting but leaves out its value.
std::vector<std::uint8_t> parse_hex(const std::string& text, const char* setting, std::size_t least,
                                    std::size_t most) {
  std::vector<std::uint8_t> bytes;
  bool ok = text.size() % 2 == 0;
  for (std::size_t i = 0; ok && i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    ok = high >= 0 && low >= 0;
    // A bad digit pushes a meaningless byte here, but ok is then false, so the loop ends and the
    // vector is never returned.
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  if (!ok || bytes.size() < least || bytes.size() > most)
    throw ox::exception_t("The setting \"%s\" must be %d to %d bytes in hexadecimal.", setting,
                          static_cast<int>(least), static_cast<int>(most));
  return bytes;
}

}  // namespace

const script_cipher_key_t& script_cipher_key_t::defaults() {
  static const script_cipher_key_t built_in{
      {0x3e, 0x1f, 0x0a, 0x7c, 0x5d, 0x9b, 0x2e, 0x4f, 0x6a, 0x8c, 0x0d,
       0x1e, 0x3b, 0x5f, 0x7a, 0x9c, 0x2e, 0x4d, 0x6f, 0x8a, 0x1b},
      {0xc4, 0xe8, 0xa1, 0xd7, 0x30, 0x2e, 0x9f, 0x6d}};
  return built_in;
}

// Starts from a copy of the defaults, so an empty setting keeps the built-in part. Key and vector
// are replaced independently.
script_cipher_key_t script_cipher_key_t::from_settings(const std::string& key_hex, const std::string& vector_hex) {
  script_cipher_key_t result = defaults();
  // Blowfish takes keys of 4 to 56 bytes; the vector must be exactly one block.
  if (!key_hex.empty()) result.key = parse_hex(key_hex, "script_cipher_key", 4, 56);
  if (!vector_hex.empty()) {
    const auto bytes = parse_hex(vector_hex, "script_cipher_vector", 8, 8);
    std::copy(bytes.begin(), bytes.end(), result.vector.begin());
  }
  return result;
}

std::string blowfish_cbc(const std::string& blocks, const script_cipher_key_t& key, bool encrypt) {
  // Only whole blocks are processed and a remainder is dropped: 21 bytes in give 16 out. The
  // encrypting caller pads first and so loses nothing.
  std::string out(blocks.size() - blocks.size() % block, '\0');
  if (out.empty()) return out;
  auto* target = reinterpret_cast<CryptoPP::byte*>(out.data());
  const auto* source = reinterpret_cast<const CryptoPP::byte*>(blocks.data());
  if (encrypt) {
    CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cbc(key.key.data(), key.key.size(), key.vector.data());
    cbc.ProcessData(target, source, out.size());
  } else {
    CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cbc(key.key.data(), key.key.size(), key.vector.data());
    cbc.ProcessData(target, source, out.size());
  }
  return out;
}

std::string base64_lines(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + bytes.size() / 54 + 6);
  std::size_t in_line = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (++in_line == line_length) {
      out.push_back('\n');
      in_line = 0;
    }
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(alphabet[(v >> 6) & 63]);
    put(alphabet[v & 63]);
  }
  if (const std::size_t left = bytes.size() - i) {
    // One or two bytes are left. The single byte 0x41 gives v = 0x410000, whose top two groups of
    // six bits are both 16, so the output is "QQ==".
    const unsigned v = p[i] << 16 | (left == 2 ? p[i + 1] << 8 : 0);
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(left == 2 ? alphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  // The text ends in exactly one line break: a full last line already has its own, and empty input
  // gives a lone one.
  if (in_line != 0 || out.empty()) out.push_back('\n');
  return out;
}

std::string base64_decode(const std::string& text) {
  static const auto table = [] {
    std::array<signed char, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned group = 0;
  int count = 0;
  for (const char c : text) {
    const int v = table[static_cast<unsigned char>(c)];
    // Anything outside the alphabet is skipped, which covers line breaks and the '=' signs.
    if (v < 0) continue;
    group = group << 6 | static_cast<unsigned>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      count = 0;
    }
  }
  // A short last group is completed with zero bits: one or two characters give one byte, three give two.
  if (count > 0) {
    // For "QQ" the group is 16 * 64 + 16 = 1040; shifted by 12 bits it is 0x410000, and its top
    // byte is 0x41 again.
    group <<= 6 * (4 - count);
    out.push_back(static_cast<char>(group >> 16));
    if (count == 3) out.push_back(static_cast<char>(group >> 8));
  }
  return out;
}

std::string encrypt_script_text(const std::string& plain, const script_cipher_key_t& key) {
  // The pad is 1 to 8 and never 0: five bytes get three bytes of value 3, and eight bytes get a
  // whole extra block of 8s. The last byte therefore tells how much to remove.
  const std::size_t pad = block - plain.size() % block;
  std::string padded = plain;
  padded.append(pad, static_cast<char>(pad));
  return base64_lines(blowfish_cbc(padded, key, true));
}

std::string decrypt_script_text(const std::string& stored, const script_cipher_key_t& key) {
  std::string plain = blowfish_cbc(base64_decode(stored), key, false);
  if (plain.empty()) return plain;
  const auto pad = static_cast<unsigned char>(plain.back());
  if (pad >= 1 && pad <= block) {
    // Cannot go below zero, since a text that is not empty has at least one whole block. A last
    // byte of 0 matches neither branch and the text is returned unchanged.
    plain.resize(plain.size() - pad);
  } else if (pad > block) {
    plain.back() = '\0';  // a count no padding can have: the block is kept whole
  }
  return plain;
}

}  // namespace quorin::brevik
