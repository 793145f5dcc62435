// The stored form of externally edited script texts: Blowfish in CBC mode under a key and vector,
// PKCS #5 padding, Base64 in lines of 72 characters each ended by a line feed.
//
// This is obfuscation, not security: the key and vector ship with the program (they are settings
// only so that a site can change them; the defaults read every text stored so far).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorin::brevik {

struct script_cipher_key_t {
  std::vector<std::uint8_t> key;  // 4 to 56 bytes
  std::array<std::uint8_t, 8> vector;

  // The built-in key and vector.
  static const script_cipher_key_t& defaults();
  // From hexadecimal settings; a malformed value throws ox::exception_t naming the setting, never
  // showing its value. Empty texts keep the built-in value.
  static script_cipher_key_t from_settings(const std::string& key_hex, const std::string& vector_hex);
};

// Neither fails: any stored text decodes to some plain text (possibly empty or meaningless).
std::string encrypt_script_text(const std::string& plain,
                                const script_cipher_key_t& key = script_cipher_key_t::defaults());
std::string decrypt_script_text(const std::string& stored,
                                const script_cipher_key_t& key = script_cipher_key_t::defaults());

// The pieces, for tests and benchmarks: CBC over whole 8-byte blocks, and the Base64 forms.
std::string blowfish_cbc(const std::string& blocks, const script_cipher_key_t& key, bool encrypt);
std::string base64_lines(const std::string& bytes);
std::string base64_decode(const std::string& text);

}  // namespace quorin::brevik
