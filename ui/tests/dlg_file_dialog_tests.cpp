#include "ox/dlg/file_dialog.h"
#include "ox/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char> buffer_of(const std::string& texts) {
  std::vector<char> b(ox::file_dialog_t::buffer_size, '\0');
  std::copy(texts.begin(), texts.end(), b.begin());
  return b;
}

TEST(dlg_file_dialog, filters_become_nul_separated_texts) {
  ox::file_dialog_t d(false, false);
  d.filters_ = {{"Designs", "*.vd"}, {"Issue #3 files", "*.i3"}, {"All", "*.*"}};
  using namespace std::string_literals;
  EXPECT_EQ(d.filter_text(), "Designs\0*.vd\0Issue #3 files\0*.i3\0All\0*.*\0\0"s);
  EXPECT_EQ(ox::file_dialog_t(true, false).filter_text(), "\0\0"s);
}

TEST(dlg_file_dialog, chosen_files_are_read_from_the_buffer) {
  using namespace std::string_literals;
  ox::file_dialog_t multi(false, true);
  multi.take_result(buffer_of("C:\\work\0a.vd\0b.vd\0"s));
  multi.take_result(buffer_of("C:\\one\\c.vd\0"s));
  multi.take_result(buffer_of(""));
  EXPECT_EQ(multi.chosen_files_,
            (std::vector<std::string>{"C:\\work\\a.vd", "C:\\work\\b.vd", "C:\\one\\c.vd"}));

  ox::file_dialog_t single(true, false);
  single.take_result(buffer_of("C:\\out.vd"));
  EXPECT_EQ(single.file_name_, "C:\\out.vd");
  std::vector<char> full(ox::file_dialog_t::buffer_size, 'x');  // no terminator at all
  single.take_result(full);
  EXPECT_EQ(single.file_name_.size(), full.size());
}

TEST(dlg_file_dialog, initial_name_is_bounded_and_flags_follow_the_kind) {
  ox::file_dialog_t d(false, false);
  d.file_name_ = std::string(ox::file_dialog_t::buffer_size - 1, 'n');
  EXPECT_EQ(d.initial_buffer().back(), '\0');
  d.file_name_ += 'n';
  EXPECT_THROW(d.initial_buffer(), ox::exception_t);
  EXPECT_EQ(d.flags(), 0x81004u);
  EXPECT_EQ(ox::file_dialog_t(false, true).flags(), 0x81204u);
  EXPECT_EQ(ox::file_dialog_t(true, false).flags(), 0x88006u);
}

}  // namespace
