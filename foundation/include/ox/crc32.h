// Running CRC-32 over the reflected table (polynomial 0xEDB88320). The register is read as it
// stands, without the final complement of the common CRC-32: "123456789" leaves 0x340BC6D9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ox {

class crc32_t {
public:
  std::uint32_t update(std::uint8_t byte);
  std::uint32_t update(const void* bytes, std::size_t count);
  // The text's characters and then its terminating NUL byte.
  std::uint32_t update(const std::string& text);
  std::uint32_t update(const char* text);

  void set(std::uint32_t value) { register_ = value; }
  std::uint32_t value() const { return register_; }

private:
  std::uint32_t register_ = 0xFFFFFFFFu;
};

}  // namespace ox
