/*
 * Checks the text that a progress reporter writes to a stream, using string streams in place of
 * the real output. A tagged reporter writes each text twice, once inside an append_text tag and
 * once as escaped plain text, with percent tags around the stages; a plain one writes it once,
 * unescaped. Stage summaries depend on totals carried over from the previous stage, so a
 * reporter's calls form a sequence. A small reader parses the stream back to show that escaping
 * loses nothing, and elapsed times are masked before texts are compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "ox/pdd/progress.h"

namespace {

using ox::pdd::progress_reporter_t;

// The progress window's tag reader as the application reads the stream: plain text outside tags,
// the content of each tag up to the next "<", tag contents unescaped.
struct tag_reader_t {
  // Unescaping waits until the whole text is collected, so an entity split between two chunks is
  // still recognised.
  std::string plain() const { return ox::pdd::progress_text_unescape(plain_raw); }

  std::string plain_raw, appended, percent;

  // State 0 collects plain text, 1 a tag name, 2 its content, and 3 skips the closing tag up to
  // ">". The state lives in the object, so a chunk may end anywhere, even inside a tag.
  void process(const std::string& chunk) {
    for (char c : chunk) {
      switch (state) {
        case 0:
          if (c == '<')
            state = 1;
          else
            plain_raw += c;
          break;
        case 1:
          if (c == '>')
            state = 2;
          else
            name += c;
          break;
        // Content ends at the first "<", so a raw "<" in a text would cut it short; this is what
        // escaping prevents.
        case 2:
          if (c == '<')
            state = 3;
          else
            content += c;
          break;
        default:
          if (c == '>') {
            // Appended texts accumulate, while a percent replaces the one before it; a tag with
            // another name is dropped.
            if (name == "append_text")
              appended += ox::pdd::progress_text_unescape(content);
            else if (name == "percent")
              percent = content;
            name.clear();
            content.clear();
            state = 0;
          }
      }
    }
  }

  int state = 0;
  std::string name, content;
};

// Replaces the one nondeterministic figure, the stage's milliseconds.
std::string without_ms(const std::string& s) {
  // Digits followed by "ms" are required between the parentheses, so "(12ms)" is masked but the
  // "(s)" of "error(s)" stays.
  return std::regex_replace(s, std::regex(R"(\(\d+ms\))"), "(Nms)");
}

// The order differs between the two calls: the title goes out plain first and then tagged, the
// summary tagged first and then plain. The milliseconds appear in the plain copy alone. 1/17
// prints as 0.0588235, with six significant digits.
TEST(progress_reporter, stage_writes_title_percent_and_summary_in_order) {
  std::ostringstream out;
  progress_reporter_t p(out);
  p.stage_begin(1.0 / 17, "Device check...");
  p.stage_end(2, 0, "done");
  EXPECT_EQ(without_ms(out.str()),
            "Device check...<append_text>Device check...</append_text><percent>0.0588235</percent>"
            "<append_text> done, 2 error(s)\n</append_text><percent>0.0588235</percent>"
            " done, 2 error(s) (Nms)\n");
}

TEST(progress_reporter, summaries_count_only_what_the_stage_added) {
  struct row_t {
    std::uint32_t errors, warnings;
    const char* closing;
    const char* summary;
  };
  // Counts are cumulative, as the compile report keeps them.
  const row_t rows[] = {
      {0, 0, "done", " done"},
      {0, 3, "done", " done, 3 warning(s)"},
      {1, 3, "12 points", " 12 points, 1 error(s)"},
      {4, 5, "done", " done, 3 error(s), 2 warning(s)"},
      {4, 5, "done", " done"},
  };
  std::ostringstream out;
  // One reporter serves all rows, because each summary is the difference from the row before:
  // totals of 4 and 5 after 1 and 3 give 3 errors and 2 warnings, and the same totals again give
  // neither.
  progress_reporter_t p(out);
  for (const auto& row : rows) {
    out.str("");
    p.stage_begin(1.25, "s");
    p.stage_end(row.errors, row.warnings, row.closing);
    const std::string expected =
        std::string("s<append_text>s</append_text><percent>1.25</percent><append_text>") + row.summary +
        "\n</append_text><percent>1.25</percent>" + row.summary + " (Nms)\n";
    EXPECT_EQ(without_ms(out.str()), expected) << row.summary;
  }
}

TEST(progress_reporter, text_append_writes_tagged_then_plain_without_separator) {
  std::ostringstream out;
  progress_reporter_t p(out);
  p.text_append("\b\b\b\b\b   12");
  EXPECT_EQ(out.str(), "<append_text>\b\b\b\b\b   12</append_text>\b\b\b\b\b   12");
  EXPECT_EQ(p.percent_get(), 0.0);
}

// Under the stream's own flags, fixed with one decimal, 19/17 would come out as 1.1. It also shows
// that a value above 1 is not clamped.
TEST(progress_reporter, percent_keeps_default_format_whatever_the_stream_flags) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(1);
  progress_reporter_t p(out);
  p.stage_begin(19.0 / 17, "end");
  EXPECT_THAT(out.str(), testing::HasSubstr("<percent>1.11765</percent>"));
}

TEST(progress_reporter, tag_text_survives_the_reader_unchanged) {
  // Holds text that looks like a tag as well as a ready-made "&lt;", which must come back as those
  // four characters and not as "<".
  const std::string nasty = "device <append_text>x</percent> & &lt; a<b";
  std::ostringstream out;
  progress_reporter_t p(out);
  p.stage_begin(0.5, nasty);
  p.text_append(nasty);

  tag_reader_t reader;
  reader.process(out.str());
  EXPECT_EQ(reader.appended, nasty + nasty);
  EXPECT_EQ(reader.percent, "0.5");
  EXPECT_EQ(reader.plain(), nasty + nasty);
}

// For a terminal: the same lines once, as written, without tags or escapes.
TEST(progress_reporter, plain_alone_writes_each_text_once_unescaped) {
  std::ostringstream out;
  progress_reporter_t p(out, false);
  EXPECT_FALSE(p.tagged());
  p.stage_begin(0.5, "Device <check> & more...");
  p.text_append("\b\b\b\b\b   12");
  p.stage_end(3, 1, "done");
  p.plain("a<b & c\n");
  EXPECT_EQ(without_ms(out.str()), "Device <check> & more...\b\b\b\b\b   12 done, 3 error(s), 1 warning(s) (Nms)\na<b & c\n");
  // The percentage is still tracked although a plain reporter writes none.
  EXPECT_EQ(p.percent_get(), 0.5);

  std::ostringstream tagged_out;
  progress_reporter_t tagged(tagged_out);
  tagged.plain("a<b & c");
  EXPECT_EQ(tagged_out.str(), "a&lt;b &amp; c");
}

// Unescaping makes a single pass: "&amp;lt;" yields "&lt;" and is not decoded again to "<".
// Unknown entities and a lone "&" pass through unchanged.
TEST(progress_reporter, unescape_leaves_unknown_entities) {
  EXPECT_EQ(ox::pdd::progress_text_unescape("&amp;lt; &x; &"), "&lt; &x; &");
  EXPECT_EQ(ox::pdd::progress_text_escape("&lt;"), "&amp;lt;");
}

}  // namespace
