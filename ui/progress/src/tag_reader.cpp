#include "ox/progress.h"

#include "ox/progress_text.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace ox {

namespace {

constexpr std::array<std::string_view, 3> known_names = {"text", "append_text", "percent"};

bool is_prefix_of_known(const std::string& name) {
  for (std::string_view known : known_names)
    if (known.substr(0, name.size()) == name) return true;
  return false;
}

bool is_known(const std::string& name) {
  for (std::string_view known : known_names)
    if (known == name) return true;
  return false;
}

}  // namespace

void progress_tag_reader_t::give_up_name(std::string& out) {
  out += '<';
  out += name_;
  name_.clear();
  state_ = plain;
}

std::string progress_tag_reader_t::decode_plain(std::string raw) {
  raw.insert(0, pending_);
  pending_.clear();
  const std::size_t held = progress_text_partial_entity(raw);
  pending_ = raw.substr(raw.size() - held);
  raw.resize(raw.size() - held);
  return progress_text_unescape(raw);
}

std::string progress_tag_reader_t::process(const std::string& chunk) {
  std::string out;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const char c = chunk[i];
    switch (state_) {
      case plain:
        if (c == '<')
          state_ = in_name;
        else
          out += c;
        break;
      case in_name:
        if (c == '>' && is_known(name_)) {
          state_ = in_content;
        } else if (c != '>' && is_prefix_of_known(name_ + c)) {
          name_ += c;
        } else {
          give_up_name(out);
          --i;  // look at this character again as plain text (it may open a tag itself)
        }
        break;
      case in_content:
        if (c == '<')
          state_ = in_closing;
        else
          content_ += c;
        break;
      case in_closing: {
        const std::string expected = "/" + name_ + ">";
        closing_ += c;
        if (closing_ == expected) {
          apply();
          state_ = plain;
        } else if (expected.compare(0, closing_.size(), closing_) != 0) {
          // Not our closing tag: the "<" belonged to the content.
          closing_.pop_back();
          content_ += '<';
          content_ += closing_;
          closing_.clear();
          state_ = in_content;
          --i;
        }
        break;
      }
    }
  }
  return decode_plain(std::move(out));
}

std::string progress_tag_reader_t::flush() {
  std::string out;
  switch (state_) {
    case plain: break;
    case in_name: out = "<" + name_; break;
    case in_content: out = "<" + name_ + ">" + content_; break;
    case in_closing: out = "<" + name_ + ">" + content_ + "<" + closing_; break;
  }
  name_.clear();
  content_.clear();
  closing_.clear();
  state_ = plain;
  out = progress_text_unescape(pending_ + out);
  pending_.clear();
  return out;
}

void progress_tag_reader_t::apply() {
  if (target_) {
    if (name_ == "text")
      target_->set_text(progress_text_unescape(content_));
    else if (name_ == "append_text")
      target_->append_text(progress_text_unescape(content_));
    else if (name_ == "percent")
      target_->set_percent(std::atof(content_.c_str()));
  }
  name_.clear();
  content_.clear();
  closing_.clear();
}

}  // namespace ox
