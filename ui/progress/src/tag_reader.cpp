/*
 * Splits a stream of text into plain output and commands such as "<percent>0.5</percent>", which
 * are applied to the target. The parser state and half-read pieces are kept between calls, so a
 * chunk may end anywhere, even inside a tag. Once the input ends, flush() must be called to get
 * the held-back text.
 */
#include "ox/progress.h"

#include "ox/progress_text.h"

#include <cstdlib>

namespace ox {

// Holds back an entity cut off at the end of the chunk and puts it in front of the next one. If 3
// of 10 characters are held, 7 are decoded now.
std::string progress_tag_reader_t::decode_plain(std::string raw) {
  raw.insert(0, pending_);
  pending_.clear();
  const std::size_t held = progress_text_partial_entity(raw);
  pending_ = raw.substr(raw.size() - held);
  raw.resize(raw.size() - held);
  return progress_text_unescape(raw);
}

// For "a<percent>1</percent>b" the result is "ab".
std::string progress_tag_reader_t::process(const std::string& chunk) {
  std::string out;
  for (const char c : chunk) {
    switch (state_) {
      case plain:
        if (c == '<')
          state_ = in_name;
        else
          out += c;
        break;
      case in_name:
        if (c == '>')
          state_ = in_content;
        else
          name_ += c;
        break;
      case in_content:
        if (c == '<')
          state_ = in_closing;
        else
          content_ += c;
        break;
      case in_closing:
        // The closing tag's name is skipped without being compared, so whatever stands between '<'
        // and '>' ends the command.
        if (c == '>') {
          apply();
          state_ = plain;
        }
        break;
    }
  }
  return decode_plain(std::move(out));
}

// Drops an unfinished command, but still returns the held-back piece, since nothing more can
// complete it.
std::string progress_tag_reader_t::flush() {
  name_.clear();
  content_.clear();
  state_ = plain;
  std::string out = progress_text_unescape(pending_);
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
  // Cleared for unknown names and without a target too, because process() appends to both strings.
  name_.clear();
  content_.clear();
}

}  // namespace ox
