// The SHA-0 digest (the first Secure Hash Standard, without the one-bit rotation of its
// successor's message schedule) and the hash word of a user name and password. Stored lock
// records and the control server compare these values, so the algorithm must stay SHA-0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ox {

class sha0_t {
public:
  static constexpr std::size_t digest_size = 20;

  sha0_t();

  // False, without effect, once the context is finished.
  bool update(const void* bytes, std::size_t count);
  // Finishes the context on its first call. Writes the digest and returns true only when
  // out_size is 20.
  bool final(void* out, std::size_t out_size);

private:
  void process_block(const std::uint8_t* block);

  std::uint32_t h_[5];
  std::uint32_t bits_low_ = 0;
  std::uint32_t bits_high_ = 0;
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  bool finished_ = false;
};

bool sha0_digest(const void* bytes, std::size_t count, void* out, std::size_t out_size);

// 40 lower-case hexadecimal digits of the SHA-0 of lower(user A-Z) + ":" + password.
std::string password_hash(const std::string& user_name, const std::string& password);

}  // namespace ox
