/*
 * Computes SHA-0 digests incrementally and derives a hexadecimal password hash from them. update
 * counts the message bits and feeds 64-byte blocks to process_block, keeping any remainder in
 * buffer_; final pads that remainder, adds the length and writes out the state. Once final has
 * run, the context accepts no more data.
 */
#include "ox/sha0.h"

#include <algorithm>
#include <cstring>

namespace ox {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

sha0_t::sha0_t() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, buffer_{} {}

void sha0_t::process_block(const std::uint8_t* block) {
  std::uint32_t w[80];
  // The message words are read as big-endian whatever the byte order of the machine.
  for (int t = 0; t < 16; ++t)
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | block[4 * t + 3];
  for (int t = 16; t < 80; ++t) w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];  // no rotation: SHA-0

  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
    else if (t < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
    else if (t < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
    else f = b ^ c ^ d, k = 0xCA62C1D6u;
    std::uint32_t temp = rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

bool sha0_t::update(const void* bytes, std::size_t count) {
  if (finished_) return false;
  std::uint64_t bits = static_cast<std::uint64_t>(count) * 8;
  std::uint32_t low = bits_low_ + static_cast<std::uint32_t>(bits);
  // A sum that wrapped is smaller than the old low word, which is how the carry into the high word
  // is detected.
  bits_high_ += static_cast<std::uint32_t>(bits >> 32) + (low < bits_low_ ? 1 : 0);
  bits_low_ = low;

  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (buffered_ > 0) {
    std::size_t take = std::min(count, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    count -= take;
    // The buffer is still not full, so all input has been taken; going on would reset buffered_
    // and lose it.
    if (buffered_ < sizeof buffer_) return true;
    process_block(buffer_);
    buffered_ = 0;
  }
  for (; count >= 64; p += 64, count -= 64) process_block(p);
  if (count > 0) std::memcpy(buffer_, p, count);
  buffered_ = count;
  return true;
}

bool sha0_t::final(void* out, std::size_t out_size) {
  if (!finished_) {
    std::uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
      length[i] = static_cast<std::uint8_t>(bits_high_ >> (24 - 8 * i));
      length[4 + i] = static_cast<std::uint8_t>(bits_low_ >> (24 - 8 * i));
    }
    buffer_[buffered_++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes buffered, the 0x80 makes 56 and the length
    // still fits; with 56 it makes 57, so this block is zero-filled and the length goes into
    // another.
    if (buffered_ > 56) {
      std::memset(buffer_ + buffered_, 0, sizeof buffer_ - buffered_);
      process_block(buffer_);
      buffered_ = 0;
    }
    std::memset(buffer_ + buffered_, 0, 56 - buffered_);
    std::memcpy(buffer_ + 56, length, 8);
    process_block(buffer_);
    buffered_ = 0;
    finished_ = true;
  }
  // Checked after the padding, so a call with a wrong size still finishes the context, and a later
  // call with the right size gets the digest.
  if (out_size != digest_size || !out) return false;
  auto* digest = static_cast<std::uint8_t*>(out);
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * k));
  return true;
}

bool sha0_digest(const void* bytes, std::size_t count, void* out, std::size_t out_size) {
  sha0_t context;
  context.update(bytes, count);
  return context.final(out, out_size);
}

// Hashes "name:password" with only the ASCII letters of the name lowered, so "Bob" and "bob" give
// the same 40 digits while the password stays case-sensitive. Stored hashes depend on this exact
// form.
std::string password_hash(const std::string& user_name, const std::string& password) {
  std::string message = user_name;
  for (char& c : message)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  message += ':';
  message += password;
  std::uint8_t digest[sha0_t::digest_size];
  sha0_digest(message.data(), message.size(), digest, sizeof digest);
  static constexpr char digits[] = "0123456789abcdef";
  std::string word;
  for (std::uint8_t byte : digest) {
    word += digits[byte >> 4];
    word += digits[byte & 0x0F];
  }
  return word;
}

}  // namespace ox
