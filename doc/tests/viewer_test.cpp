// The page viewer's view and painting: conversions, zoom, scroll ranges, show_rect, colours,
// backgrounds, grid, ghost wash, highlights, wires, and pages of extreme values.
#include <cmath>
#include <limits>

#include "kiv/kiv.h"
#include "odb3/undo.h"
#include "viewer_fixture.h"

namespace doc_test {
namespace {

// Checks a viewer's view arithmetic and its painting. Some tests compare numbers: conversions,
// zoom limits, scroll ranges and titles. Others draw the viewer into a picture_t or read pixels
// back from its window. Where a test goes through rows, it destroys the viewer and calls
// delete_condemned after each, so the next row starts with a new view.
class viewer_test : public viewer_fixture_t {};

TEST_F(viewer_test, the_window_handle_is_the_word_after_the_interface_table) {
  doc::viewer_t* v = open();
  ASSERT_NE(v->hwnd(), nullptr);
  EXPECT_EQ(kiv::viewer_window(v), v->hwnd());
}

// A page point is scroll + window point * zoom, zoom being page units per pixel: window (10,10)
// gives 100 + 10 * 2 = 120 and 50 + 10 * 2 = 70. The way back must give the same window point.
TEST_F(viewer_test, conversions_follow_zoom_and_scroll_position) {
  box("big", 0, 0, 2000, 2000);
  doc::viewer_t* v = open();
  v->set_view(100, 50, 2);
  ASSERT_EQ(v->get_zoom(), 2);
  ASSERT_EQ(v->get_scroll_position(), (doc::pointd_t{100, 50}));
  struct row_t {
    doc::pointd_t window, page;
  };
  for (const row_t& r : {row_t{{0, 0}, {100, 50}}, row_t{{10, 10}, {120, 70}}, row_t{{-5, 3}, {90, 56}}}) {
    EXPECT_EQ(v->window_to_page(r.window), r.page);
    EXPECT_EQ(v->page_to_window(r.page), r.window);
  }
  // Rectangles grow by 3 page units on every side. The corners convert to (100,50) and (120,70)
  // and become 97, 47, 123, 73; in the other direction 3 units are 1.5 pixels at zoom 2.
  EXPECT_EQ(v->window_to_page_rect({0, 0, 10, 10}), (doc::rectd_t{97, 47, 123, 73}));
  EXPECT_EQ(v->page_to_window_rect({100, 50, 120, 70}), (doc::rectd_t{-1.5, -1.5, 11.5, 11.5}));
  int x = 0, y = 0;
  // Adds a half and cuts off the fraction: 2.5 becomes 3.0 and gives 3.
  doc::round_point({2.5, -2.5}, x, y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -2);  // -2.0 truncated toward zero
}

TEST_F(viewer_test, zoom_is_clamped_and_set_view_keeps_the_given_scroll_position) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row_t {
    double asked, kept;
  };
  // The limits are 0.125 and 8. NaN compares false with everything, so it needs a defined result
  // too and gets the lower limit.
  for (const row_t& r : {row_t{0.01, 0.125}, row_t{100, 8}, row_t{nan, 0.125}, row_t{0.5, 0.5}, row_t{8, 8}})
    EXPECT_EQ(doc::clamp_zoom(r.asked), r.kept) << r.asked;
  box("big", 0, 0, 5000, 5000);
  doc::viewer_t* v = open();
  // The zoom asked for is raised to 0.125, while the scroll position is kept as given.
  v->set_view(30, 40, 0.01);
  EXPECT_EQ(v->get_zoom(), 0.125);
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{30, 40}));
}

TEST_F(viewer_test, scroll_ranges_cover_the_page_units_that_do_not_fit) {
  // One bar takes room from the other direction. A page 200 wide fits exactly until the vertical
  // bar appears, and then needs a horizontal one as well. For 400 by 400, 200 - cx pixels stay
  // visible, which leaves 400 - (200 - cx) = 200 + cx to scroll.
  const int cx = GetSystemMetrics(SM_CXVSCROLL);
  struct row_t {
    int right, bottom;
    bool hbar, vbar;
    int hmax, vmax;
  };
  // client 200 x 100 at zoom 1
  for (const row_t& r : {row_t{150, 80, false, false, 0, 0}, row_t{300, 50, true, false, 101, 0},
                         row_t{200, 300, true, true, 0, 0}, row_t{400, 400, true, true, 200 + cx, 0}}) {
    odb3::instance_t* b = box("b", 0, 0, r.right, r.bottom);
    doc::viewer_t* v = open();
    v->rebuild_if_needed();
    v->update_scroll_bars();
    EXPECT_EQ(v->horizontal_bar_shown(), r.hbar) << r.right << "x" << r.bottom;
    EXPECT_EQ(v->vertical_bar_shown(), r.vbar) << r.right << "x" << r.bottom;
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    // An hmax of 0 in a row leaves the range unchecked.
    if (r.hbar && r.hmax) {
      GetScrollInfo(v->hwnd(), SB_HORZ, &si);
      EXPECT_EQ(si.nMax, r.hmax) << r.right;
    }
    DestroyWindow(v->hwnd());
    win::delete_condemned();
    // The box goes too, or it would enlarge the page of the next row.
    op_t op(db);
    b->remove();
  }
}

TEST_F(viewer_test, a_page_that_now_fits_resets_the_scroll_position) {
  odb3::instance_t* b = box("b", 0, 0, 1000, 1000);
  doc::viewer_t* v = open();
  v->set_scroll_position(300, 400);
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{300, 400}));
  set(b, "rc_add_right", odb3::value_t(50));
  set(b, "rc_add_bottom", odb3::value_t(50));
  // The box now ends at 50 by 50, which fits the window. The old position (300,400) would show an
  // empty area with no bars to come back with, so the rebuild has to reset it.
  v->rebuild_if_needed();
  EXPECT_FALSE(v->horizontal_bar_shown());
  EXPECT_EQ(v->get_scroll_position(), (doc::pointd_t{0, 0}));
}

TEST_F(viewer_test, line_and_page_scrolls_move_by_a_sixteenth_of_the_visible_extent) {
  box("big", 0, 0, 3000, 3000);
  doc::viewer_t* v = open();
  v->set_zoom(2);
  // Measured after the zoom is set, because the bars take part of the client area. The visible
  // extent in page units is the client size times the zoom of 2.
  RECT c{};
  GetClientRect(v->hwnd(), &c);  // without the bars
  const int w = c.right * 2, h = c.bottom * 2;
  SendMessageA(v->hwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(v->get_scroll_position().y, h / 16);
  SendMessageA(v->hwnd(), WM_HSCROLL, SB_PAGEDOWN, 0);
  // A page scroll is fifteen sixteenths of the visible extent, so a strip stays in sight. With a
  // client 183 wide, w is 366, the page step 366 * 15 / 16 = 343 and the line step 366 / 16 = 22.
  EXPECT_EQ(v->get_scroll_position().x, w * 15 / 16);
  SendMessageA(v->hwnd(), WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(v->get_scroll_position().x, w * 15 / 16 - w / 16);
  SendMessageA(v->hwnd(), WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(v->get_scroll_position().y, 0);
}

TEST_F(viewer_test, show_rect_scrolls_to_a_rectangle_and_zooms_out_only_when_it_does_not_fit) {
  box("big", 0, 0, 5000, 5000);
  struct row_t {
    doc::rectd_t rect;
    double zoom;  // 0: the width's fit, -1: the height's fit
    doc::pointd_t scroll;  // -1: the far edge shows
  };
  for (const row_t& r : {row_t{{10, 10, 50, 50}, 1, {0, 0}},          // visible: nothing moves
                         row_t{{500, 300, 550, 350}, 1, {-1, -1}},      // scrolled so its far edges show
                         row_t{{0, 0, 400, 50}, 0, {0, 0}},             // too wide
                         row_t{{0, 0, 100, 400}, -1, {0, 0}},           // too high
                         row_t{{0, 0, 100000, 100}, 8, {-1, 0}}}) {     // never beyond 8
    doc::viewer_t* v = open();
    RECT c{};
    GetClientRect(v->hwnd(), &c);
    const double w = c.right, h = c.bottom;
    // Turns the row's marker into the expected zoom: a rectangle 400 wide in a client w pixels
    // wide needs 400 / w page units per pixel.
    const double z = r.zoom == 0 ? r.rect.width() / w : r.zoom < 0 ? r.rect.height() / h : r.zoom;
    v->show_rect(r.rect);
    EXPECT_DOUBLE_EQ(v->get_zoom(), z) << r.rect.right;
    const doc::pointd_t s = v->get_scroll_position();
    if (r.scroll.x >= 0) {
      EXPECT_EQ(s.x, r.scroll.x) << r.rect.right;
    }
    if (r.scroll.y >= 0) {
      EXPECT_EQ(s.y, r.scroll.y) << r.rect.right;
    }
    // The last row reaches far beyond the 5000 units of the page, so its right edge cannot be
    // scrolled into view; it gets the weaker check further down.
    if (r.scroll.x < 0 && r.rect.right < 5000) {
      // The far edge touches the window's edge when scroll + w * z equals it; the fraction is cut
      // off.
      EXPECT_EQ(s.x, std::trunc(r.rect.right - w * z)) << r.rect.right;
    }
    if (r.scroll.y < 0) {
      EXPECT_EQ(s.y, std::trunc(r.rect.bottom - h * z)) << r.rect.right;
    }
    if (r.scroll.x < 0 && r.rect.right >= 5000) {
      EXPECT_GT(s.x, 0) << "as far as the range goes";
    }
    DestroyWindow(v->hwnd());
    win::delete_condemned();
  }
}

TEST_F(viewer_test, snapping_rounds_to_the_spacing_and_a_spacing_below_one_counts_as_one) {
  doc::viewer_t* v = open();
  // The spacing is 3 here: 4.4 / 3 = 1.47 rounds to 1 and gives 3, 4.6 / 3 = 1.53 rounds to 2 and
  // gives 6.
  EXPECT_EQ(v->snap_point({4.4, 4.6}), (doc::pointd_t{3, 6}));
  app::preferences.section("graphics").set_int("snap", 0);
  const doc::pointd_t p = v->snap_point({4.4, -4.6});
  EXPECT_EQ(p, (doc::pointd_t{4, -5}));
  app::preferences.section("graphics").set_int("snap", -7);
  // Zero and negative settings both count as 1, since a spacing of 0 would mean dividing by zero
  // or stepping without end.
  EXPECT_EQ(doc::snap_spacing(), 1);
  app::preferences.section("graphics").set_int("grid", 0);
  EXPECT_EQ(doc::grid_spacing(), 1);
}

TEST_F(viewer_test, colour_helpers) {
  EXPECT_TRUE(doc::is_dark_color(RGB(0, 0, 255)));
  EXPECT_FALSE(doc::is_dark_color(RGB(255, 255, 0)));
  // Grey has equal channels and so no hue of its own; hue and saturation are set to 0.
  const doc::rgb_hsv_t grey(RGB(128, 128, 128));
  EXPECT_EQ(grey.hue, 0);
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_NEAR(grey.value, 128 / 255.0, 1e-12);
  // The change is relative to the colour's own value: 200 * (1 - 0.5) = 100. Taking half of the
  // full range away would give about 72.
  EXPECT_EQ(doc::adjust_color_value(RGB(200, 200, 200), -0.5), RGB(100, 100, 100));
  // A run of control characters becomes one space. The literal is split because "b" is a hex digit
  // and would otherwise be read as part of the \x02 escape.
  EXPECT_EQ(doc::printable_title("a\x01\x02" "b\tc"), "a b c");
}

// A title shows as typed, in any language; only control characters are left out of the shown
// form. Showing it, however it shows, records nothing: the page keeps its title, and undo and
// redo of an edit of it keep the history as it was.
TEST_F(viewer_test, a_title_shows_as_typed_and_showing_it_records_no_step) {
  const struct {
    std::string title, shown;
  } rows[] = {
      {"B\xC3\xBChne", "B\xC3\xBChne"},                       // "Bühne"
      {"Mix & Co", "Mix & Co"},
      {"\xE8\x88\x9E\xE5\x8F\xB0 \xF0\x9F\x8E\xB9", "\xE8\x88\x9E\xE5\x8F\xB0 \xF0\x9F\x8E\xB9"},  // CJK, an emoji
      {"Main\x01\x02page", "Main page"},
      {"a\x7F\xC2\x85z", "a z"},                            // DEL and NEL (C1) are control characters
      {"tab\tend\n", "tab end "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(doc::printable_title(row.title), row.shown);
    set(page, "title", odb3::value_t(row.title));
    // Setting the title was a step itself; with the history emptied, any step found after opening
    // was recorded by showing the title.
    db.flush_undo();
    doc::viewer_t* v = open();
    EXPECT_EQ(v->get_text(), row.shown);
    EXPECT_EQ(page->get_string("title"), row.title);
    EXPECT_FALSE(db.can_undo()) << db.get_undo_description();

    // Changing the window text is how a user's edit of the title arrives; it must reach the page
    // as one undoable step.
    SetWindowTextA(v->hwnd(), "Renamed \xC3\xA9");
    EXPECT_EQ(page->get_string("title"), "Renamed \xC3\xA9");
    ASSERT_EQ(db.undo_manager->undo_list.size(), 1u);
    db.undo();
    kit.pump_until_idle();
    EXPECT_EQ(page->get_string("title"), row.title);
    // Undo also sets the window text back. If that were taken for another edit, it would record a
    // new step and the redo checked below would be lost.
    EXPECT_EQ(v->get_text(), row.shown);
    EXPECT_FALSE(db.can_undo()) << db.get_undo_description();
    ASSERT_TRUE(db.can_redo());
    db.redo();
    kit.pump_until_idle();
    EXPECT_EQ(page->get_string("title"), "Renamed \xC3\xA9");
    EXPECT_EQ(db.undo_manager->undo_list.size(), 1u);
    EXPECT_FALSE(db.can_redo());
    DestroyWindow(v->hwnd());
    win::delete_condemned();
  }
}

TEST_F(viewer_test, the_window_title_follows_the_page_and_an_edit_goes_back_as_one_operation) {
  set(page, "title", odb3::value_t(std::string("Main\x01\x02page")));
  doc::viewer_t* v = open();
  EXPECT_EQ(v->get_text(), "Main page");
  SetWindowTextA(v->hwnd(), "Renamed");
  EXPECT_EQ(page->get_string("title"), "Renamed");
  EXPECT_EQ(db.get_undo_description(), "change page title");
}

TEST_F(viewer_test, viewers_are_listed_in_creation_order_and_found_by_page) {
  doc::viewer_t* a = open();
  doc::viewer_t* b = open();
  EXPECT_EQ(doc::all_viewers(), (std::vector<doc::viewer_t*>{a, b}));
  // Two viewers show the page, and the one created first is found; once it is deleted, the search
  // gives the next.
  EXPECT_EQ(doc::find_viewer_of_page(page), a);
  DestroyWindow(a->hwnd());
  win::delete_condemned();
  EXPECT_EQ(doc::find_viewer_of_page(page), b);
}

TEST_F(viewer_test, removing_the_page_destroys_the_viewer) {
  doc::viewer_t* v = open();
  // Taken before the page is removed, because the viewer must not be used after that.
  HWND hwnd = v->hwnd();
  {
    op_t op(db);
    page->remove();
  }
  EXPECT_FALSE(IsWindow(hwnd));
  win::delete_condemned();
  EXPECT_TRUE(doc::all_viewers().empty());
}

// ---- painting -----------------------------------------------------------------------------------

TEST_F(viewer_test, paints_the_background_colour_and_boxes_through_their_draw_function) {
  set(page, "color_rgb", odb3::value_t(0x00FF00));
  box("a", 20, 20, 40, 40);
  box("far", 1000, 1000, 1010, 1010);
  doc::viewer_t* v = open();
  picture_t p(v, 100, 60);
  EXPECT_EQ(p.at(5, 5), 0x00FF00u);
  EXPECT_EQ(p.at(35, 25), 0x0000FFu);  // the box function fills with red (COLORREF 0x0000FF)
  // Scrolled by 10, the box covers window 10 to 30, so (15,25) is inside it and (35,25), red in
  // the first picture, now shows the page.
  v->set_view(10, 10, 1);
  picture_t q(v, 100, 60);
  EXPECT_EQ(q.at(15, 25), 0x0000FFu);
  EXPECT_EQ(q.at(35, 25), 0x00FF00u);
}

TEST_F(viewer_test, the_grid_draws_every_spacing_with_stronger_fifth_lines) {
  set(page, "color_rgb", odb3::value_t(0xFFFFFF));
  app::preferences.section("graphics").set_bool("draw_grid", true);
  app::preferences.section("graphics").set_int("grid", 10);
  doc::viewer_t* v = open();
  picture_t p(v, 120, 60);
  // Grid colours come from the page colour: ordinary lines are a tenth darker and every fifth line
  // a fifth darker. With spacing 10, x = 10 is ordinary and x = 50 is a fifth line.
  const COLORREF line = doc::adjust_color_value(0xFFFFFF, -0.1), fifth = doc::adjust_color_value(0xFFFFFF, -0.2);
  EXPECT_EQ(p.at(5, 5), 0xFFFFFFu);
  EXPECT_EQ(p.at(10, 5), line);
  EXPECT_EQ(p.at(50, 5), fifth);
  EXPECT_EQ(p.at(5, 50), fifth);
  // a spacing below one draws one line per unit, not an endless loop
  app::preferences.section("graphics").set_int("grid", 0);
  picture_t q(v, 20, 20);
  EXPECT_NE(q.at(3, 7), 0xFFFFFFu);
}

TEST_F(viewer_test, ghosts_are_washed_under_the_solid_graphics) {
  set(page, "color_rgb", odb3::value_t(0x000000));
  odb3::instance_t* ghost = box("g", 0, 0, 30, 30);
  set(ghost, "ghost", odb3::value_t(true));
  box("s", 50, 0, 80, 30);
  doc::viewer_t* v = open();
  // Ghosts are drawn first, then half-transparent white covers the whole page, then solid graphics
  // follow. Black becomes 0x808080, and red keeps its full red channel while green and blue rise
  // to 0x80.
  picture_t p(v, 100, 60);
  EXPECT_EQ(p.at(70, 5), 0x0000FFu);    // solid: drawn after the wash
  EXPECT_EQ(p.at(20, 5), 0x8080FFu);    // ghost: under half-transparent white
  EXPECT_EQ(p.at(90, 50), 0x808080u);   // the page is washed too
  set(ghost, "ghost", odb3::value_t(false));
  picture_t q(v, 100, 60);
  EXPECT_EQ(q.at(90, 50), 0x000000u);   // no ghost anywhere: no wash
}

TEST_F(viewer_test, highlights_nest_attention_error_warning_and_selection_outlines) {
  set(page, "color_rgb", odb3::value_t(0xFFFFFF));
  odb3::instance_t* b = box("a", 20, 20, 60, 60);
  set(b, "on_paint", odb3::value_t(std::string()));
  set(b, "attention", odb3::value_t(true));
  set(b, "warning", odb3::value_t(true));
  doc::viewer_t* v = open();
  // The rebuild creates the graphic that is then selected.
  v->rebuild_if_needed();
  v->find_graphic(b)->select();
  picture_t p(v, 100, 80);
  // outlines grow inward from the edge: the widest (attention) shows innermost
  EXPECT_EQ(p.at(19, 40), 0xFFFFFFu);
  EXPECT_EQ(p.at(20, 40), RGB(255, 0, 0));
  EXPECT_EQ(p.at(21, 40), RGB(0, 192, 0));
  bool attention = false;
  // A COLORREF holds blue in its top byte and red in its lowest, so this looks for a bluish pixel.
  // Any of the three columns will do.
  for (int x = 22; x < 25; ++x) attention |= (p.at(x, 40) >> 16) == 0xFF && (p.at(x, 40) & 0xFF) < 0x80;
  EXPECT_TRUE(attention);
  EXPECT_EQ(p.at(40, 40), 0xFFFFFFu);
}

TEST_F(viewer_test, wires_draw_in_their_colour_white_thin_wires_black_and_thick_ones_outlined) {
  set(page, "color_rgb", odb3::value_t(0x808080));
  // The ports' centres are (5,25) and (95,25), so the wire runs along y = 25 and (50,25) lies on
  // it.
  odb3::instance_t* w = wire(add("port", page, 0, 20, 10, 30), add("port", page, 90, 20, 100, 30));
  set(w, "color_rgb", odb3::value_t(0xFFFFFF));
  doc::viewer_t* v = open();
  picture_t thin(v, 110, 60);
  // A thin white wire is drawn black; once it is wide enough for an outline, the second picture
  // shows it in its own white.
  EXPECT_EQ(thin.at(50, 25), 0x000000u);
  set(w, "width", odb3::value_t(7));
  picture_t thick(v, 110, 60);
  EXPECT_EQ(thick.at(50, 25), 0xFFFFFFu);
  bool outline = false;
  // The outline's exact row is left open; one black pixel between the background and the centre
  // line is enough.
  for (int y = 18; y < 25; ++y) outline |= thick.at(50, y) == 0;
  EXPECT_TRUE(outline);
  EXPECT_EQ(thick.at(50, 10), 0x808080u);
}

TEST_F(viewer_test, arrow_heads_point_from_the_tip_into_the_wire) {
  // The head reaches 4 units into the wire and 3.5 to either side. Rounding makes these 4 and -3,
  // so the two barbs differ by one unit.
  const ox::gdi::point_list_t head = doc::make_arrow_head({0, 0}, {10, 0}, {20, 0}, 4, false);
  EXPECT_EQ(head, (ox::gdi::point_list_t{{4, 4}, {0, 0}, {4, -3}}));  // -3.5 rounds half up
  // a tip equal to the next point looks at the third
  EXPECT_EQ(doc::make_arrow_head({0, 0}, {0, 0}, {0, 10}, 4, false), (ox::gdi::point_list_t{{-3, 4}, {0, 0}, {4, 4}}));
  // Three equal points give no direction, so there is no head to draw.
  EXPECT_TRUE(doc::make_arrow_head({0, 0}, {0, 0}, {0, 0}, 4, false).empty());
}

TEST_F(viewer_test, a_throwing_draw_function_is_reported_and_the_next_graphic_still_drawn) {
  set(page, "color_rgb", odb3::value_t(0xFFFFFF));
  // Created before "good", so its exception comes before the other box has had its turn.
  odb3::instance_t* bad = box("bad", 0, 0, 20, 20);
  set(bad, "on_paint", odb3::value_t(std::string("@DLL:probe.dll:throws")));
  box("good", 40, 0, 60, 20);
  doc::viewer_t* v = open();
  COLORREF good = 0;
  const std::string out = console_of([&] {
    picture_t p(v, 80, 30);
    good = p.at(55, 5);
  });
  EXPECT_EQ(good, 0x0000FFu);
  EXPECT_NE(out.find("exception in draw_graphics"), std::string::npos) << out;
}

TEST_F(viewer_test, pages_of_extreme_values_paint_without_harm) {
  struct row_t {
    const char* what;
    int l, t, r, b;
    int wire_width;
    const char* style;
    const char* draw;
  };
  // For the "huge" row the width, right minus left, does not fit an int, so drawing has to cope
  // without computing it that way.
  const int big = std::numeric_limits<int>::max();
  for (const row_t& r : {row_t{"huge", -big, -big, big, big, 1, "", "@DLL:probe.dll:box"},
                         row_t{"negative", -500, -500, -100, -100, 1, "", "@DLL:probe.dll:box"},
                         row_t{"empty", 10, 10, 10, 10, 0, "", "@DLL:probe.dll:box"},
                         row_t{"inverted", 50, 50, 10, 10, 1000000, "arrow", "@DLL:probe.dll:box"},
                         row_t{"missing function", 0, 0, 20, 20, 1, "arrow", "@DLL:probe.dll:none"},
                         row_t{"unreasonable", 0, 0, 20, 20, -5, "", "@DLL:probe.dll:unreasonable"}}) {
    // Boxes and wires are not removed between rows, so later rows paint those of the earlier ones
    // as well.
    odb3::instance_t* b = box(r.what, r.l, r.t, r.r, r.b);
    set(b, "on_paint", odb3::value_t(std::string(r.draw)));
    odb3::instance_t* w = wire(add("port", page, r.l, r.t, r.r, r.b), add("port", page, 0, 0, 5, 5));
    set(w, "width", odb3::value_t(r.wire_width));
    set(w, "first_style", odb3::value_t(std::string(r.style)));
    set(page, "draw_style", odb3::value_t(7));
    app::preferences.section("graphics").set_bool("draw_grid", true);
    doc::viewer_t* v = open();
    // Painted through the window at the usual view and at one far out, the page still shows in
    // its colour and nothing fails on the way.
    auto shown = [&](int x, int y) {
      // Repaints at once and then reads the pixel from the window, so the normal paint path is
      // tested beside picture_t.
      RedrawWindow(v->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      kit.pump_until_idle();
      HDC dc = GetDC(v->hwnd());
      const COLORREF c = GetPixel(dc, x, y);
      ReleaseDC(v->hwnd(), dc);
      return c;
    };
    COLORREF centre = 0, corner = 0;
    const std::string out = console_of([&] {
      picture_t p(v, 60, 40);
      shown(100, 50);
      // Far outside the page at the smallest zoom, where coordinates sit next to the largest
      // values an int can hold.
      v->set_view(-1e9, 1e9, 0.125);
      picture_t q(v, 60, 40);
      centre = shown(100, 50);
      corner = shown(1, 1);
    });
    // Even a missing draw function must not print anything.
    EXPECT_EQ(out, "") << r.what;
    EXPECT_TRUE(IsWindow(v->hwnd())) << r.what;
    EXPECT_EQ(centre, RGB(229, 229, 229)) << r.what;
    EXPECT_EQ(corner, RGB(229, 229, 229)) << r.what;
    DestroyWindow(v->hwnd());
    win::delete_condemned();
  }
}

TEST_F(viewer_test, wm_print_renders_the_touch_panel_area) {
  set(page, "color_rgb", odb3::value_t(0x123456));
  doc::viewer_t* v = open();
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Made from the screen's device context, because a new memory context would give a monochrome
  // bitmap.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 320, 240);
  HGDIOBJ old = SelectObject(mem, bitmap);
  SendMessageA(v->hwnd(), WM_PRINT, reinterpret_cast<WPARAM>(mem), 0);
  // The last pixel of a 320 by 240 area, far outside the viewer's 200 by 100, so the message does
  // not stop at the window's size.
  EXPECT_EQ(GetPixel(mem, 319, 239), 0x123456u);
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// ---- the rendered page ----------------------------------------------------------------------------

COLORREF window_pixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c & 0xFFFFFF;
}

// The viewer keeps a rendered piece of the page and copies from it when scrolling by lines.
// page_draw_count shows when the page was really drawn, and expect_fresh checks that copied and
// newly drawn windows look the same.
TEST_F(viewer_test, line_scrolls_copy_the_rendered_page_and_every_repaint_request_draws_it_again) {
  std::vector<odb3::instance_t*> boxes;
  // Each box is 7 units further right and 30 further down than the one before, so a copy taken
  // from the wrong place shows as differing pixels.
  for (int k = 0; k < 10; ++k) boxes.push_back(box("b" + std::to_string(k), 10 + 7 * k, 10 + 30 * k, 80 + 7 * k, 30 + 30 * k));
  doc::viewer_t* v = open(200, 100);
  ASSERT_TRUE(v->vertical_bar_shown());
  RECT client{};
  GetClientRect(v->hwnd(), &client);
  auto paint = [&] {
    UpdateWindow(v->hwnd());
    return v->page_draw_count();
  };
  // The window shows what a fresh drawing of the page at its scroll position shows.
  auto expect_fresh = [&](const char* step) {
    // Measured again at every step, since a new zoom can remove the scroll bar and widen the
    // client area.
    GetClientRect(v->hwnd(), &client);
    picture_t fresh(v, client.right, client.bottom);
    int differing = 0;
    // Samples every third row and fifth column, leaving out a margin of two pixels.
    for (int y = 2; y < client.bottom - 2; y += 3)
      for (int x = 2; x < client.right - 2; x += 5) differing += window_pixel(v->hwnd(), x, y) != fresh.at(x, y);
    EXPECT_EQ(differing, 0) << step;
  };
  auto scroll = [&](int code) { SendMessageA(v->hwnd(), WM_VSCROLL, code, 0); };

  const std::uint64_t first = paint();
  scroll(SB_LINEDOWN);
  EXPECT_EQ(paint(), first + 1);  // the area for the next line scrolls
  expect_fresh("first line down");
  scroll(SB_LINEDOWN);
  scroll(SB_LINEUP);
  scroll(SB_LINEUP);
  // One line down and two up lead back to the top, all served from the piece drawn for the first
  // scroll, so the count stays.
  EXPECT_EQ(paint(), first + 1);
  expect_fresh("back up");
  scroll(SB_LINEDOWN);
  EXPECT_EQ(paint(), first + 1);
  expect_fresh("down again, copied");

  // Repaint requests: a graphic's move, the page background, the zoom, the grid preference.
  set(boxes[1], doc::object_base::rc_add_left, odb3::value_t(120));
  set(boxes[1], doc::object_base::rc_add_right, odb3::value_t(190));
  paint();
  expect_fresh("moved box");
  const std::uint64_t moved = v->page_draw_count();
  scroll(SB_LINEUP);
  // The move made the kept piece stale, so the first scroll after it has to draw again.
  EXPECT_EQ(paint(), moved + 1);
  expect_fresh("after the move");
  set(page, "color_rgb", odb3::value_t(0x303030));
  paint();
  expect_fresh("page colour");
  EXPECT_EQ(window_pixel(v->hwnd(), client.right - 3, 3), 0x303030u);
  v->set_zoom(0.5);
  const std::uint64_t zoomed = paint();
  expect_fresh("zoom");
  app::preferences.section("graphics").set_bool("draw_grid", true);
  // Changing the preference alone does not repaint the window.
  InvalidateRect(v->hwnd(), nullptr, FALSE);  // as the preference reload does
  EXPECT_EQ(paint(), zoomed + 1);
  expect_fresh("grid");
}

TEST_F(viewer_test, a_stretched_background_is_drawn_again_at_every_scroll_position) {
  for (int k = 0; k < 10; ++k) box("b" + std::to_string(k), 10, 10 + 30 * k, 80, 30 + 30 * k);
  set(page, "draw_style", odb3::value_t(1));
  doc::viewer_t* v = open(200, 100);
  UpdateWindow(v->hwnd());
  const std::uint64_t first = v->page_draw_count();
  for (int k = 0; k < 3; ++k) {
    // Goes down, up and down again, so the position changes in every round and returns to an
    // earlier one, where a kept picture could wrongly be reused.
    SendMessageA(v->hwnd(), WM_VSCROLL, k == 1 ? SB_LINEUP : SB_LINEDOWN, 0);
    UpdateWindow(v->hwnd());
    // With a stretched background each scroll costs one drawing: the count is first + 1, first + 2
    // and first + 3.
    EXPECT_EQ(v->page_draw_count(), first + 1 + k) << k;
  }
}

}  // namespace
}  // namespace doc_test
