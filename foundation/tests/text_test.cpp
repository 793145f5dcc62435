/*
 * Pins down the text helpers through small inputs with exact results, mostly at their edges: empty
 * text, missing separators, runs of delimiters and bytes outside ASCII. Many helpers change the
 * string they are given, so tests often check both the returned value and what is left in the
 * argument. The last tests cover two holders of pieces: tokens_t, which gives out strings, and
 * c_string_list_t, which gives out pointers into the caller's buffer.
 */
#include "ox/text.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::string_literals;

TEST(text_format, fixed_buffer_cuts_full_does_not) {
  std::string long_text(600, 'y');
  // 600 characters come back as 511, while format_full keeps the full length.
  EXPECT_EQ(ox::format("%s", long_text.c_str()), std::string(511, 'y'));
  EXPECT_EQ(ox::format_full("%s!", long_text.c_str()), long_text + "!");
  std::string out = "old";
  EXPECT_EQ(ox::format_to(out, "%d-%s", 7, "x"), "7-x");
  std::ostringstream s;
  ox::format_to_stream(s, "%04x", 0xab);
  EXPECT_EQ(s.str(), "00ab");
  EXPECT_EQ(app::int_to_string(-42), "-42");
}

TEST(text_format, to_int) {
  // Leading blanks are skipped and reading stops at the first character that is not a digit. The
  // second argument is returned only when no digits were found, as for a lone "-".
  EXPECT_EQ(ox::to_int("  -12abc", 5), -12);
  EXPECT_EQ(ox::to_int("abc", 5), 5);
  EXPECT_EQ(ox::to_int("", 9), 9);
  EXPECT_EQ(ox::to_int("-", 9), 9);
}

TEST(text, find_whole_word) {
  const std::string word_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  // A match counts only if neither neighbour is a word character. In "xx+x" the first two x touch
  // each other, so the result is 3. An empty word is never found.
  struct case_t {
    const char* text;
    const char* word;
    std::size_t expected;
  } cases[] = {
      {"x", "x", 0},
      {"a+x", "x", 2},
      {"xx+x", "x", 3},
      {"max(x)", "x", 4},
      {"x1 x", "x", 3},
      {"_x x_", "x", std::string::npos},
      {"ab", "", std::string::npos},
      {"", "x", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::find_whole_word(c.text, c.word, word_chars), c.expected) << c.text;
}

TEST(text, case_trim_and_blank) {
  // The byte e4 passes through unchanged; only the ASCII letters are converted.
  EXPECT_EQ(ox::to_upper("ab\xe4z1"), "AB\xe4Z1");
  EXPECT_EQ(ox::to_lower("AbZ"), "abz");
  std::string t = " \t\r\nab c\v\f ";
  ox::trim_left(t);
  EXPECT_EQ(t, "ab c\v\f ");
  ox::trim_right(t);
  EXPECT_EQ(t, "ab c");
  EXPECT_TRUE(ox::is_blank(""));
  EXPECT_TRUE(ox::is_blank(" \t\n"));
  EXPECT_FALSE(ox::is_blank(" x"));
  EXPECT_EQ(ox::first_non_blank("  q"), 'q');
  EXPECT_EQ(ox::first_non_blank("  "), '\0');
}

TEST(text, starts_and_ends_with) {
  EXPECT_TRUE(ox::starts_with("abc", "abc"));
  // The ending has to be shorter than the text. That is why a text does not end with itself and ""
  // does not end with "", though "abc" ends with "".
  EXPECT_FALSE(ox::ends_with("abc", "abc"));
  EXPECT_TRUE(ox::ends_with("abc", "bc"));
  EXPECT_TRUE(ox::ends_with("abc", ""));
  EXPECT_FALSE(ox::ends_with("", ""));
}

TEST(text, as_bool) {
  // Letter case is ignored and shortened forms such as "t" and "ye" count, as does the empty text.
  // The match must cover the whole text: "10", "truex" and " true" are all false.
  for (const char* yes : {"", "t", "T", "tRuE", "true", "1", "y", "ye", "YES"}) EXPECT_TRUE(ox::as_bool(yes)) << yes;
  for (const char* no : {"on", "10", "0", "false", "truex", "yess", " true", "no"}) EXPECT_FALSE(ox::as_bool(no)) << no;
}

TEST(text, erase_cut_replace) {
  std::string s = "aabbc";
  ox::erase_all(s, "ab");  // the removal forms a new "ab", which goes too
  EXPECT_EQ(s, "c");
  s = "xaby";
  ox::erase_all(s, "");
  EXPECT_EQ(s, "xaby");
  s = "a.b.c";
  ox::erase_char(s, '.');
  EXPECT_EQ(s, "abc");
  s = "a-b_c";
  ox::erase_chars(s, "-_");
  EXPECT_EQ(s, "abc");
  s = "key=value=x";
  ox::cut_at(s, "=");
  EXPECT_EQ(s, "key");
  s = "/usr/lib\\name";
  ox::erase_through_last_of(s, "/\\");
  EXPECT_EQ(s, "name");
  s = "nothing";
  ox::erase_through_last_of(s, "/");
  EXPECT_EQ(s, "nothing");
  s = "a.b";
  ox::replace_char(s, '.', ',');
  EXPECT_EQ(s, "a,b");
  s = "x x";
  ox::replace_all(s, "x", "xx");  // replacements are not scanned again
  EXPECT_EQ(s, "xx xx");
  s = "aaa";
  // Works from left to right: the first two letters become b and the single a left over stays.
  ox::replace_all(s, "aa", "b");
  EXPECT_EQ(s, "ba");
}

TEST(text, line_ends) {
  std::string s = "a\rb\nc\r\nd";
  // An existing \r\n counts as one line end, so it is not doubled.
  ox::to_crlf(s);
  EXPECT_EQ(s, "a\r\nb\r\nc\r\nd");
  s = "a\rb\nc\r\nd";
  ox::to_lf(s);
  EXPECT_EQ(s, "a\nb\nc\nd");
}

TEST(text, next_word_and_token) {
  std::string s = "  one two";
  EXPECT_EQ(ox::next_word(s), "one");
  // next_word leaves the blank before the following word in place, whereas next_token below also
  // removes the delimiters after its token: "..10...1" leaves "1".
  EXPECT_EQ(s, " two");
  EXPECT_EQ(ox::next_word(s), "two");
  EXPECT_EQ(s, "");
  s = "   ";
  EXPECT_EQ(ox::next_word(s), "");
  EXPECT_EQ(s, "");

  s = "..10...1";
  EXPECT_EQ(ox::next_token(s, "."), "10");
  EXPECT_EQ(s, "1");
  EXPECT_EQ(ox::next_token(s, "."), "1");
  EXPECT_EQ(ox::next_token(s, "."), "");
}

TEST(text, next_line) {
  const std::string text = "a\n\nb";
  std::string line;
  // npos as the start position means the beginning of the text, and npos as the result means the
  // end. A loop must stop on that result, or it would begin again.
  std::size_t pos = ox::next_line(text, std::string::npos, line);
  EXPECT_EQ(line, "a");
  EXPECT_EQ(pos, 2u);
  pos = ox::next_line(text, pos, line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(pos, 3u);
  pos = ox::next_line(text, pos, line);
  EXPECT_EQ(line, "b");
  EXPECT_EQ(pos, std::string::npos);
  EXPECT_EQ(ox::next_line("x\r\ny", 0, line), 3u);
}

TEST(text, split_and_pairs) {
  // The empty piece in the middle is kept, but the one after the last separator is dropped.
  EXPECT_EQ(ox::split("a,,b,", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ox::split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ox::split("", ",").empty());
  std::map<std::string, std::string> m{{"old", "1"}};
  // Pieces with no "=" or with two of them are skipped. A later value replaces an earlier one, so
  // a ends as 5, and entries already in the map stay.
  ox::split_pairs(m, "a=1;b=2;bad;c=3=4;a=5", ";", "=");
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"old", "1"}, {"a", "5"}, {"b", "2"}}));
}

TEST(text, mask_to_names) {
  EXPECT_EQ(ox::mask_to_names(5, "none", "a,b,c"), "a,c");
  EXPECT_EQ(ox::mask_to_names(9, "none", "a,b,c"), "a????");
  EXPECT_EQ(ox::mask_to_names(0, "none", "a,b,c"), "none");
  EXPECT_EQ(ox::mask_to_names(1, "none", ""), "????");
  EXPECT_EQ(ox::mask_to_names(0x80000001u, "-", "\"x,y\",b"), "x,y????");
}

TEST(text, natural_compare) {
  // Runs of digits compare by value, so 2 comes before 10 and 01 equals 1. Against a number, a
  // letter counts as 65536 plus its code: 'a' is 65536 + 97 = 65633. Hence "9" sorts before "a"
  // and "65634" after it.
  struct case_t {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"file2", "file10", -1}, {"file10", "file2", 1}, {"file10", "file10", 0}, {"x01", "x1", 0},
      {"a", "ab", -1},         {"", "a", -1},          {"9", "a", -1},          {"65634", "a", 1},
      {"65633", "a", 0},       // same key: the digit value equals 'a' in key space
      {"a\xff", "a", 1},       // a high byte still sorts after the end of a text
      {"x99999999999", "x0", 0},  // a run beyond 32 bits counts as 0
      {"in2.b", "in10.a", -1}, {"in2", "in2.a", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::natural_compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(tokens, quoted_and_unquoted) {
  const std::string text = "one \"two three\" four";
  ox::tokens_t kept(text, " ", true);
  EXPECT_EQ(kept.tokens(), (std::vector<std::string>{"one", "two three", "four"}));
  ox::tokens_t plain(text, " ", false);
  EXPECT_EQ(plain.tokens(), (std::vector<std::string>{"one", "\"two", "three\"", "four"}));
  // Empty quotes give no token, and a quote that is never closed runs to the end of the text.
  ox::tokens_t empty_quotes("a \"\" b \"open", " ", true);
  EXPECT_EQ(empty_quotes.tokens(), (std::vector<std::string>{"a", "b", "open"}));
  // The s suffix keeps the zero byte in the string. That byte separates like a comma, and the
  // empty piece between the commas is dropped, leaving a, b and c.
  ox::tokens_t nul("a\0b,,c"s, ",", false);
  EXPECT_EQ(nul.count(), 3u);
  EXPECT_EQ(nul.at(1), "b");
  EXPECT_THROW(nul.at(3), std::out_of_range);
}

TEST(c_string_list, multi_string_and_delimited_buffer) {
  // The list ends at the first empty string, that is at two zero bytes in a row, so the rest of
  // the array is not read.
  const char multi[] = "ab\0c\0\0ignored";
  ox::c_string_list_t list(multi);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0], "ab");
  EXPECT_STREQ(list[1], "c");

  // Has to be a writable array: the pieces point into it and end where a separator stood. "yz"
  // begins at index 4, so the second pointer is buffer + 4, and the buffer must outlive the list.
  char buffer[] = ";x;;yz;";
  ox::c_string_list_t pieces(buffer, ';');
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_STREQ(pieces[0], "x");
  EXPECT_STREQ(pieces[1], "yz");
  EXPECT_EQ(pieces[1], buffer + 4);
}
