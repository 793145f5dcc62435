#include "ox/dlg/dialog.h"
#include "ox/dlg/property_sheet.h"
#include "ox/exception.h"

#include <gtest/gtest.h>

namespace {

using namespace ox::dlg;

TEST(dlg_property_sheet, pages_are_bounded_and_the_last_page_is_remembered_per_caption) {
  dialog_t page(false);
  const void* tmpl = page.page_template("General");
  ASSERT_NE(tmpl, nullptr);
  property_sheet_t sheet;
  for (std::size_t i = 0; i < property_sheet_t::max_pages; ++i) sheet.add_page(tmpl, &page, dlg_proc);
  EXPECT_THROW(sheet.add_page(tmpl, &page, dlg_proc), ox::exception_t);
  EXPECT_EQ(sheet.pages().size(), property_sheet_t::max_pages);

  property_sheet_t::remember_page("Preferences", 3);
  property_sheet_t::remember_page("Small", 5);
  EXPECT_EQ(sheet.start_page("Preferences"), 3u);
  EXPECT_EQ(sheet.start_page("Never shown"), 0u);
  property_sheet_t two;
  two.add_page(tmpl, &page, dlg_proc);
  two.add_page(tmpl, &page, dlg_proc);
  EXPECT_EQ(two.start_page("Small"), 0u);  // page 5 no longer exists
}

}  // namespace
