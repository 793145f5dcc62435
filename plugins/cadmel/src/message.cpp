/*
 * Builds and reads fixed-size pipe messages whose text needs no terminating zero when it fills the
 * field.
 */
#include "quorin/vexa_kiosk_ipc/message.h"

#include <algorithm>
#include <cstring>

namespace quorin::vexa_kiosk_ipc {

std::string vexa_kiosk_ipc_message_t::project_name() const {
  return std::string(text, ::strnlen(text, message_text_size));
}

vexa_kiosk_ipc_message_t make_message(std::uint32_t code, const std::string& text) {
  vexa_kiosk_ipc_message_t message;
  message.code = code;
  // Text beyond message_text_size bytes is cut off without notice: 300 characters keep their first
  // 260.
  std::memcpy(message.text, text.data(), std::min(text.size(), message_text_size));
  return message;
}

bool has_control_characters(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace quorin::vexa_kiosk_ipc
