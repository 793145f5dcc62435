/*
 * Builds dialog templates in memory with template_t and item_t, then reads the bytes back and
 * checks them against the expected layout. The layout test walks the whole block in writing order
 * with reader_t, so a field of the wrong size shifts everything behind it and fails there. The
 * other tests read single fields at fixed offsets or drive a block over its capacity. begin has to
 * come before add_item, because items are appended behind the header it writes.
 */
#include "ox/dlg/item.h"
#include "ox/dlg/template.h"
#include "ox/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ox::dlg::item_t;
using ox::dlg::template_t;

// Reads back what the writer laid down.
struct reader_t {
  const BYTE* start;
  std::size_t pos = 0;
  // memcpy is used because pos is only a byte offset and need not suit the type being read. There
  // is no bounds check, so reads must follow the written layout.
  WORD word() {
    WORD w;
    std::memcpy(&w, start + pos, 2);
    pos += 2;
    return w;
  }
  DWORD dword() {
    DWORD d;
    std::memcpy(&d, start + pos, 4);
    pos += 4;
    return d;
  }
  std::string string() {
    std::string s;
    // Consumes the terminating zero too, so an empty string still advances pos by 2. Keeping the
    // low byte of each unit is enough for the ASCII texts used here.
    for (WORD w; (w = word()) != 0;) s += static_cast<char>(w);
    return s;
  }
};

TEST(dlg_template, header_then_items_aligned_with_atoms_or_class_names) {
  item_t button("OK", 0x50010001, ox::dlg::atom_button, "", 1);
  button.x_ = 7;
  button.y_ = 9;
  button.width_ = 40;
  // The id is wider than 16 bits: the template stores a WORD, so 0x12345 is expected back as
  // 0x2345. Width and height stay unset to show the defaults of 50 and 14.
  item_t progress("", 0x50000001, 0, "msctls_progress32", 0x12345);

  template_t t;
  t.begin("Prefs", true);
  t.add_item(button);
  t.add_item(progress);
  t.set_size(120, 80);

  reader_t r{t.data()};
  EXPECT_EQ(r.dword(), 0x90C828C8u);  // with context help
  EXPECT_EQ(r.dword(), 0u);
  EXPECT_EQ(r.word(), 2);  // item count
  EXPECT_EQ(r.word(), 10);
  EXPECT_EQ(r.word(), 10);
  EXPECT_EQ(r.word(), 120);
  EXPECT_EQ(r.word(), 80);
  EXPECT_EQ(r.word(), 0);  // menu
  EXPECT_EQ(r.word(), 0);  // class
  EXPECT_EQ(r.string(), "Prefs");
  EXPECT_EQ(r.word(), 8);
  EXPECT_EQ(r.string(), "MS Shell Dlg");

  struct expected_t {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    bool atom;
    std::string cls, caption;
  };
  const expected_t items[] = {{0x50010001, 7, 9, 40, 14, 1, true, "", "OK"},
                              {0x50000001, 0, 0, 50, 14, 0x2345, false, "msctls_progress32", ""}};
  for (const auto& e : items) {
    SCOPED_TRACE(e.caption + e.cls);
    // Items start on a multiple of 4 counted from the block start. The "Prefs" header ends at 62,
    // so the button starts at 64; it ends at 94, so the progress bar starts at 96.
    r.pos = (r.pos + 3) & ~std::size_t{3};
    EXPECT_EQ(r.dword(), e.style);
    EXPECT_EQ(r.dword(), 0u);
    EXPECT_EQ(static_cast<short>(r.word()), e.x);
    EXPECT_EQ(static_cast<short>(r.word()), e.y);
    EXPECT_EQ(static_cast<short>(r.word()), e.cx);
    EXPECT_EQ(static_cast<short>(r.word()), e.cy);
    EXPECT_EQ(r.word(), e.id);
    if (e.atom) {
      EXPECT_EQ(r.word(), 0xFFFF);
      EXPECT_EQ(r.word(), ox::dlg::atom_button);
    } else {
      EXPECT_EQ(r.string(), e.cls);
    }
    EXPECT_EQ(r.string(), e.caption);
    EXPECT_EQ(r.word(), 0);  // no creation data
  }
  // The last item ends at 154, which is not a multiple of 4: padding goes in front of an item and
  // is not counted after the last one.
  EXPECT_EQ(r.pos, t.used());
}

TEST(dlg_template, without_context_help_the_plain_style) {
  template_t t;
  t.begin("", false);
  DWORD style;
  std::memcpy(&style, t.data(), 4);
  EXPECT_EQ(style, 0x90C808C8u);
}

// A caption that does not fit throws before writing past the block, wherever the limit falls.
TEST(dlg_template, overflow_throws_without_writing_past_the_capacity) {
  // The header with "Title" takes 62 bytes and each item 66. So 18 and 40 run out inside begin, 64
  // to 101 in the first item, and 256 in the third, which would end at 266.
  for (int capacity : {18, 40, 64, 100, 101, 256}) {
    SCOPED_TRACE(capacity);
    template_t t(capacity);
    item_t item(std::string(20, 'x'), 0x50000000, ox::dlg::atom_static, "", 300);
    try {
      t.begin("Title", false);
      for (int i = 0; i < 100; ++i) t.add_item(item);
      FAIL() << "no overflow";
    } catch (const ox::exception_t& e) {
      EXPECT_STREQ(e.what(), "dialog template overflow");
    }
    EXPECT_LE(t.used(), static_cast<std::size_t>(capacity));
  }
}

TEST(dlg_template, many_long_captions_overflow_the_default_block) {
  template_t t;
  t.begin("Many", false);
  item_t item(std::string(1000, 'c'), 0x50000000, ox::dlg::atom_static, "", 256);
  int added = 0;
  try {
    // The header takes 60 bytes and each entry 2028 with padding, so 16 entries end near 32508 and
    // a 17th would pass 32768. The count read below must not include the entry that threw.
    for (; added < 100; ++added) t.add_item(item);
  } catch (const ox::exception_t&) {
  }
  EXPECT_EQ(added, 16);  // each entry takes 18 + 4 + 2002 + 2 bytes, 4-aligned
  EXPECT_LE(t.used(), 32768u);
  WORD count;
  std::memcpy(&count, t.data() + 8, 2);
  EXPECT_EQ(count, 16);
}

TEST(dlg_template, items_need_a_header_first) {
  template_t t;
  item_t item("a", 0, ox::dlg::atom_static, "", 1);
  EXPECT_THROW(t.add_item(item), ox::exception_t);
  EXPECT_EQ(t.unlock(), nullptr);
}

}  // namespace
