/*
 * Tests how progress tags are separated from ordinary output, both by feeding strings to
 * progress_tag_reader_t and by running shell children through the process runner. A
 * recording_progress_t takes the place of the window and logs text and percent calls as strings,
 * so their order and values can be compared while the plain text is checked on its own. Input is
 * cut inside tags and escapes, because output arrives in arbitrary chunks.
 */
#include "ox/exception.h"
#include "ox/progress.h"
#include "ox/progress_process.h"
#include "ox/progress_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records what the reader and the runner ask of a progress window.
struct recording_progress_t : ox::progress_if_t {
  std::vector<std::string> calls;
  std::atomic<bool> canceled{false};
  int cancel_polls = 0;

  void append_text(const std::string& t) override { calls.push_back("append:" + t); }
  void set_text(const std::string& t) override { calls.push_back("text:" + t); }
  // to_string writes six decimals, so 0.25 is logged as percent:0.250000.
  void set_percent(double f) override { calls.push_back("percent:" + std::to_string(f)); }
  void set_animation(const std::string&) override {}
  bool get_flag() override { return true; }
  void close_and_wait() override {}
  void enable_cancel(bool) override {}
  bool is_canceled(bool) override {
    ++cancel_polls;
    return canceled.load();
  }
};

TEST(progress_tag_reader, separates_tags_from_plain_text_across_chunks) {
  struct case_t {
    std::vector<std::string> chunks;
    std::vector<std::string> plain;  // returned per chunk
    std::vector<std::string> calls;
  };
  const case_t cases[] = {
      {{"no tags at all\n"}, {"no tags at all\n"}, {}},
      {{"a<append_text>x</append_text>b<percent>0.25</percent>c"}, {"abc"}, {"append:x", "percent:0.250000"}},
      {{"<text>new</text>"}, {""}, {"text:new"}},
      // split in the middle of the closing tag: applied once, when the rest arrives
      {{"<percent>0.5</perc", "ent>after"}, {"", "after"}, {"percent:0.500000"}},
      {{"<app", "end_text>y</append_text>"}, {"", ""}, {"append:y"}},
      // an unknown tag goes, content and all; the closing tag's name is not checked
      {{"a<unknown>z</unknown>b<append_text>x</percent>c"}, {"abc"}, {"append:x"}},
      // the escaped channel: "<" and "&" in plain text and contents arrive decoded
      {{"if a &lt; b &amp;&amp; <append_text>c &lt;d></append_text>"}, {"if a < b && "}, {"append:c <d>"}},
  };
  for (const auto& c : cases) {
    recording_progress_t p;
    ox::progress_tag_reader_t reader(&p);
    std::vector<std::string> plain;
    for (const auto& chunk : c.chunks) plain.push_back(reader.process(chunk));
    EXPECT_EQ(plain, c.plain) << c.chunks.front();
    EXPECT_EQ(p.calls, c.calls) << c.chunks.front();
    // Nothing may still be held back once a case's last chunk is read.
    EXPECT_EQ(reader.flush(), "");
  }
}

TEST(progress_tag_reader, flush_gives_back_a_held_escape_and_drops_an_unfinished_tag) {
  recording_progress_t p;
  ox::progress_tag_reader_t reader(&p);
  // "&am" could still grow into "&amp;", so it is held until flush returns it as it stands. An
  // unfinished percent tag is dropped by flush instead, and the text after it reads as plain.
  EXPECT_EQ(reader.process("done &am"), "done ");
  EXPECT_EQ(reader.flush(), "&am");
  EXPECT_EQ(reader.process("<percent>0.1</per"), "");
  EXPECT_EQ(reader.flush(), "");
  EXPECT_EQ(reader.process("after"), "after");
  EXPECT_TRUE(p.calls.empty());
}

// Quoting makes the whole script one argument after -c.
int run_shell(const std::string& script, ox::progress_if_t* progress, std::ostream& out) {
  return ox::proc::create_process_with_progress(
      "/bin/sh", "sh -c " + ox::proc::quote_argument(script), progress, out);
}

TEST(progress_process, a_child_drives_the_window_with_tagged_output) {
  recording_progress_t p;
  std::ostringstream out;
  // The pause makes it likely that the closing percent tag arrives in two reads. The newline after
  // that tag is plain text, hence the two newlines in the expected output.
  const int code = run_shell(
      "printf 'start a&lt;b\\n<append_text>compiling</append_text><percent>0.25</perc'; sleep 0.3;"
      "printf 'ent>\\n<text>linking</text>end'",
      &p, out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.str(), "start a<b\n\nend");
  EXPECT_EQ(p.calls, (std::vector<std::string>{"append:compiling", "percent:0.250000", "text:linking"}));
  EXPECT_GT(p.cancel_polls, 0);
}

TEST(progress_process, cancel_in_the_window_ends_the_child) {
  recording_progress_t p;
  p.canceled = true;
  std::ostringstream out;
  // The flag is set before the child starts, so the run ends with -2 rather than waiting out the
  // sleep; check_exit_code turns that code into an exception.
  EXPECT_EQ(run_shell("printf '<percent>0.1</percent>'; sleep 5", &p, out), -2);
  EXPECT_THROW(ox::proc::check_exit_code(-2), ox::exception_t);
}

}  // namespace

// The compiler writes each message escaped, once tagged and once plain; whatever the message holds
// and wherever the output is cut into chunks, the window gets it back unchanged.
TEST(progress_tag_reader, escaped_messages_read_back_unchanged_at_every_chunk_boundary) {
  // Holds tag-like text, an escape and, at the end, an escape without its semicolon; each must
  // come back as written and not be decoded a second time.
  const std::string message = "device <b>&amp; \"</append_text>\" & <percent>1</percent> a&lt";
  const std::string escaped = ox::progress_text_escape(message);
  const std::string stream = "<append_text>" + escaped + "</append_text>" + escaped;
  // Both ends are included, so either chunk may be empty.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    recording_progress_t target;
    ox::progress_tag_reader_t reader(&target);
    std::string plain = reader.process(stream.substr(0, cut));
    plain += reader.process(stream.substr(cut));
    plain += reader.flush();
    EXPECT_EQ(plain, message) << "cut at " << cut;
    ASSERT_EQ(target.calls.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(target.calls[0], "append:" + message) << "cut at " << cut;
  }
}
