// The kiosk pipe's wire record: every message is exactly 264 bytes, a little-endian code of four
// ASCII letters and a 260-character project name, zero-terminated when shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorin::vexa_kiosk_ipc {

inline constexpr std::uint32_t code_disconnect = 0x43534944;  // "DISC"
inline constexpr std::uint32_t code_load = 0x44414F4C;        // "LOAD"
inline constexpr std::uint32_t code_ping = 0x474E4950;        // "PING"
inline constexpr std::size_t message_text_size = 260;

struct vexa_kiosk_ipc_message_t {
  std::uint32_t code = 0;
  char text[message_text_size] = {};

  // The text up to its first zero, never beyond its 260 characters.
  std::string project_name() const;
};
static_assert(sizeof(vexa_kiosk_ipc_message_t) == 264);

// A message built the way a client writes one; a longer name is cut to 260 characters.
vexa_kiosk_ipc_message_t make_message(std::uint32_t code, const std::string& text = {});

// True when a name holds a byte below 0x20 (such names are not handed on).
bool has_control_characters(const std::string& name);

}  // namespace quorin::vexa_kiosk_ipc
