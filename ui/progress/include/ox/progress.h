// Progress reporting: the thread-safe interface a long task talks to, and the reader that takes
// progress tags out of a child program's output and applies them.
#pragma once

#include <string>

namespace ox {

class progress_if_t {
public:
  virtual ~progress_if_t() = default;
  virtual void append_text(const std::string& text) = 0;
  virtual void set_text(const std::string& text) = 0;
  virtual void set_percent(double fraction) = 0;
  // Path of an animation clip; empty hides the animation.
  virtual void set_animation(const std::string& path) = 0;
  // Whether the details are shown.
  virtual bool get_flag() = 0;
  virtual void close_and_wait() = 0;
  virtual void enable_cancel(bool enabled) = 0;
  // With pump set, the caller's waiting paint messages are dispatched first.
  virtual bool is_canceled(bool pump) = 0;
};

// Takes progress tags out of a child's output, chunk by chunk (a tag may be split across chunks),
// and applies them to the window: "<" opens a tag, whose name runs to ">" and its content to the
// next "<"; the closing tag is skipped up to its ">" without checking its name. "text",
// "append_text" and "percent" are applied, any other tag is dropped. The child escapes "&" and
// "<" of what it prints ("&amp;", "&lt;"; see ox/progress_text.h); the reader decodes them, in
// plain text and in tag contents alike.
class progress_tag_reader_t {
public:
  explicit progress_tag_reader_t(progress_if_t* target) : target_(target) {}

  // Returns the plain text of the chunk, less a tail held back as the possible start of an
  // escaped character.
  std::string process(const std::string& chunk);
  // Returns what was held back and starts over, for the end of the output; an unfinished tag is
  // dropped.
  std::string flush();

private:
  enum state_t { plain, in_name, in_content, in_closing };

  void apply();
  // Decodes plain text, holding back a tail that the next chunk may complete into an entity.
  std::string decode_plain(std::string raw);

  std::string name_;
  std::string content_;
  std::string pending_;  // plain text ending in what may be the start of an escaped character
  progress_if_t* target_;
  state_t state_ = plain;
};

}  // namespace ox
