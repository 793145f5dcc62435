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

// Separates "<text>", "<append_text>" and "<percent>" tags from a child's output, chunk by
// chunk (a tag may be split across chunks), and applies them to the window. Anything else that
// starts with "<" is plain output and is passed on unchanged, as is a "<" inside a tag's content
// that does not begin the tag's own closing tag. The escaped "&amp;", "&lt;" and "&gt;" of the
// progress channel are decoded, in plain text and in tag contents alike.
class progress_tag_reader_t {
public:
  explicit progress_tag_reader_t(progress_if_t* target) : target_(target) {}

  // Returns the plain text of the chunk, less what is held back as the possible start of a tag.
  std::string process(const std::string& chunk);
  // Returns what was held back, as plain text, and starts over: for the end of the output.
  std::string flush();

private:
  enum state_t { plain, in_name, in_content, in_closing };

  void apply();
  // The current character did not continue what was held back: hand it on as plain text.
  void give_up_name(std::string& out);
  // Decodes plain text, holding back a tail that the next chunk may complete into an entity.
  std::string decode_plain(std::string raw);

  std::string name_;
  std::string content_;
  std::string closing_;  // the closing tag read so far, after its "<"
  std::string pending_;  // plain text ending in what may be the start of an escaped character
  progress_if_t* target_;
  state_t state_ = plain;
};

}  // namespace ox
