#include "ox/dlg/file_dialog.h"

#include "ox/exception.h"

#include <cstring>

namespace ox {

std::string file_dialog_t::filter_text() const {
  std::string text;
  for (const auto& f : filters_) {
    text.append(f.description.c_str()).push_back('\0');
    text.append(f.pattern.c_str()).push_back('\0');
  }
  text.push_back('\0');
  if (filters_.empty()) text.push_back('\0');
  return text;
}

std::vector<char> file_dialog_t::initial_buffer() const {
  if (file_name_.size() >= buffer_size)
    throw ox::exception_t("file name too long for the file dialog (%zu characters)", file_name_.size());
  std::vector<char> buffer(buffer_size, '\0');
  std::memcpy(buffer.data(), file_name_.data(), file_name_.size());
  return buffer;
}

unsigned file_dialog_t::flags() const {
  if (save_) return 0x88006;  // explorer, no read-only result, hide read-only, overwrite prompt
  return multi_select_ ? 0x81204 : 0x81004;  // explorer, must exist, (multi-select), hide read-only
}

void file_dialog_t::take_result(const std::vector<char>& buffer) {
  // Texts up to the first empty one, never reading past the buffer.
  std::vector<std::string> texts;
  std::size_t pos = 0;
  while (pos < buffer.size()) {
    std::size_t end = pos;
    while (end < buffer.size() && buffer[end] != '\0') ++end;
    if (end == pos) break;
    texts.emplace_back(buffer.data() + pos, end - pos);
    pos = end + 1;
  }
  if (!multi_select_) {
    file_name_ = texts.empty() ? std::string() : texts.front();
    return;
  }
  if (texts.empty()) return;
  if (texts.size() == 1) {
    chosen_files_.push_back(texts.front());
    return;
  }
  for (std::size_t i = 1; i < texts.size(); ++i) chosen_files_.push_back(texts[0] + "\\" + texts[i]);
}

}  // namespace ox
