/*
 * Shows the palette state as a child window and turns mouse clicks into colour changes. A resize
 * only marks the layout as stale; the next paint rebuilds it, writes the rectangles into the
 * swatches and groups, matches the selections to the colour and draws everything through a bitmap.
 * Clicks are tested against those same rectangles, so they can hit only what a layout has placed.
 * The parent learns of a click by WM_COMMAND and then reads the colour with a message.
 */
#include "lwin/palette_window.h"

#include "ox/lyt/layout.h"
#include "plat/gdiplus.h"

#include <memory>

namespace lwin {

namespace {

// Writes every laid-out item's rectangle into the item, truncated toward zero.
class visitor_t : public ox::lyt::visitor_t {
public:
  void visit(void* item, const ox::lyt::rect_t&, const ox::lyt::rect_t& r) override {
    // Spacers and containers are entered with a null item and have nowhere to store a rectangle.
    if (!item) return;
    // The item comes as a bare void pointer, so this cast holds only while item_rect_t lies at the
    // start of every type handed to the builder.
    RECT& out = static_cast<item_rect_t*>(item)->rect;
    out = {static_cast<LONG>(r.x), static_cast<LONG>(r.y), static_cast<LONG>(r.x + r.width),
           static_cast<LONG>(r.y + r.height)};
  }
};

void draw_swatch(Gdiplus::Graphics& g, const RECT& r, argb_t color, bool marked) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
  g.FillRectangle(&brush, static_cast<INT>(r.left), static_cast<INT>(r.top), w, h);
  Gdiplus::Pen black(Gdiplus::Color(0xFF000000), 1);
  g.DrawRectangle(&black, static_cast<INT>(r.left), static_cast<INT>(r.top), w, h);
  if (!marked) return;
  Gdiplus::Pen white(Gdiplus::Color(0xFFFFFFFF), 1);
  // The mark is a white ring between two black ones, which stays visible on any colour. For a
  // swatch 24 wide the rings are 24, 22 and 20 wide, each one pixel further in.
  g.DrawRectangle(&black, static_cast<INT>(r.left + 2), static_cast<INT>(r.top + 2), w - 4, h - 4);
  g.DrawRectangle(&white, static_cast<INT>(r.left + 1), static_cast<INT>(r.top + 1), w - 2, h - 2);
}

void draw_group(Gdiplus::Graphics& g, const group_t& group) {
  const RECT& r = group.rect;
  Gdiplus::Pen black(Gdiplus::Color(0xFF000000), 1);
  g.DrawRectangle(&black, static_cast<INT>(r.left), static_cast<INT>(r.top), static_cast<INT>(r.right - r.left),
                  static_cast<INT>(r.bottom - r.top));
  // Widens one char at a time, which gives the right UTF-16 text for ASCII captions only.
  const std::u16string caption(group.caption.begin(), group.caption.end());
  Gdiplus::Font font(u"Arial", 10);
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  Gdiplus::SolidBrush brush(Gdiplus::Color(0xFF000000));
  const Gdiplus::RectF box(static_cast<float>(r.left), static_cast<float>(r.top),
                           static_cast<float>(r.right - r.left), 14.0f);
  g.DrawString(caption.c_str(), static_cast<INT>(caption.size()), &font, box, &format, &brush);
}

}  // namespace

palette_creator_t::palette_creator_t() : creator_t<palette_t>("lwin::palette") {}

void palette_creator_t::fill_class(WNDCLASSA& wc) {
  creator_t<palette_t>::fill_class(wc);
  // A class background may be a system colour index plus one in place of a brush handle; the one
  // keeps index 0 distinct from null.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

// Being constructed puts this object on the list that register_classes walks, so it has to exist
// before that call.
palette_creator_t palette_creator;

// The true makes the object own itself: window_proc deletes it at WM_NCDESTROY.
palette_t::palette_t(HWND hwnd) : window_t(hwnd, true) {}

LRESULT palette_t::on_size(WPARAM, POINT) {
  // Several resizes before a paint cost one layout this way.
  layout_needed_ = true;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return 0;
}

LRESULT palette_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: paint(); return 0;
    case WM_LBUTTONDOWN: click(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)); return 0;
    case palette_msg_get_color:
      // The pointer belongs to the sender, so this message works only within one process.
      if (lparam) *reinterpret_cast<COLORREF*>(lparam) = state_.get_color();
      return 0;
    case palette_msg_set_color:
      state_.set_color(static_cast<COLORREF>(lparam));
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    // The flag decides which boxes layout inserts, and here only WM_SIZE asks for a layout, so
    // send this before the first paint.
    case palette_msg_show_next: state_.set_show_next(lparam != 0); return 0;
    default: return DefWindowProcA(hwnd_, message, wparam, lparam);
  }
}

void palette_t::layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  ox::lyt::builder_t b;
  b.push("stack", nullptr, 0, 0, 0, 0, 0, 0, 0);
  // An unseen item of the client's size makes the outer stack at least that large, as the swatches
  // in the hue and shade grids ask for no size of their own.
  b.insert(nullptr, client.right - client.left, client.bottom - client.top, 0, 0, 0, 0, 0);
  b.push_column(nullptr, 2, 2, 2, 2, 2, 0);
  b.push_row(nullptr, 2, 2, 2, 2, 0, 4);
  // The frame and the column share a stack, so the frame surrounds the caption space and the
  // swatch. The two pops match the two pushes, leaving the caller's row open for the next box.
  auto colour_box = [&b](group_t& group, color_swatch_t& swatch) {
    b.push("stack", nullptr, 0, 0, 0, 0, 0, 0, 0);
    b.insert(&group, 0, 0, 0, 0, 0, 0, 0);
    b.push_column(nullptr, 2, 2, 2, 2, 2, 0);
    b.insert(nullptr, 0, 12, 0, 0, 0, 0, 4);  // room for the caption
    b.insert(&swatch, 24, 24, 0, 0, 0, 0, 4);
    b.pop();
    b.pop();
  };
  colour_box(current_group_, state_.current_swatch());
  if (state_.show_next()) colour_box(next_group_, state_.next_swatch());
  b.pop();

  b.push("stack", nullptr, 0, 0, 0, 0, 0, 0, 0);
  b.insert(&hue_group_, 0, 0, 0, 0, 0, 0, 0);
  b.push_column(nullptr, 1, 1, 1, 1, 0, 0);
  b.insert(nullptr, 0, 12, 0, 0, 0, 0, 4);
  b.push_row(nullptr, 2, 2, 2, 2, 2, 0);
  for (int i = 0; i <= 8; ++i) b.insert(&state_.hues()[i], 0, 0, 0, 0, 0, 0, 0);
  b.pop();
  // The second row runs backwards so the hue wraps round from its end to the first row's start.
  b.push_row(nullptr, 2, 2, 2, 2, 2, 0);
  // Hue 17 thus sits below hue 0, and hue 9 below hue 8. The literal bounds of the two loops cover
  // 0 to 17 and must follow any change of hue_count.
  for (int i = 17; i >= 9; --i) b.insert(&state_.hues()[i], 0, 0, 0, 0, 0, 0, 0);
  b.pop();
  b.pop();
  b.pop();

  b.push("stack", nullptr, 0, 0, 0, 0, 0, 0, 0);
  b.insert(&shade_group_, 0, 0, 0, 0, 0, 0, 0);
  b.push_column(nullptr, 3, 3, 3, 3, 2, 0);
  b.insert(nullptr, 0, 12, 0, 0, 0, 0, 4);
  for (int r = 0; r < palette_state_t::shade_rows; ++r) {
    b.push_row(nullptr, 0, 0, 0, 0, 2, 0);
    for (int c = 0; c < palette_state_t::shade_rows; ++c)
      b.insert(&state_.shades()[r * palette_state_t::shade_rows + c], 0, 0, 0, 0, 0, 0, 0);
    b.pop();
  }
  // These four pops close the shade column, its stack, the main column and the outer stack; sizes
  // are computed only after that.
  b.pop();
  b.pop();
  b.pop();
  b.pop();
  b.layout(0, 0);
  visitor_t visitor;
  b.accept(visitor);
}

void palette_t::paint() {
  // Both steps come before drawing: the layout supplies the rectangles, and synchronise supplies
  // the marks after a colour was set by message.
  if (layout_needed_) {
    layout();
    layout_needed_ = false;
  }
  state_.synchronise();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  // A bitmap needs a positive size, so an empty client area skips the drawing but still reaches
  // EndPaint. The Graphics object on the paint DC also ends with this block, before the DC is
  // given back.
  if (w > 0 && h > 0) {
    Gdiplus::Bitmap bitmap(w, h, Gdiplus::PixelFormat32bppARGB);
    std::unique_ptr<Gdiplus::Graphics> g(Gdiplus::Graphics::FromImage(&bitmap));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    g->Clear(Gdiplus::Color(GetRValue(window), GetGValue(window), GetBValue(window)));
    draw_swatch(*g, state_.current_swatch().rect, state_.current_swatch().color, false);
    draw_group(*g, current_group_);
    if (state_.show_next()) {
      draw_group(*g, next_group_);
      draw_swatch(*g, state_.next_swatch().rect, state_.next_swatch().color, false);
    }
    draw_group(*g, hue_group_);
    draw_group(*g, shade_group_);
    for (int i = 0; i < palette_state_t::hue_count; ++i)
      draw_swatch(*g, state_.hues()[i].rect, state_.hues()[i].color, i == state_.selected_hue());
    // Shades store no colour; theirs depends on the selected hue, so a hue click recolours the
    // whole grid.
    for (int j = 0; j < palette_state_t::shade_count; ++j)
      draw_swatch(*g, state_.shades()[j].rect, state_.shade_color(j), j == state_.selected_shade());
    Gdiplus::Graphics screen(dc);
    screen.DrawImage(&bitmap, static_cast<INT>(client.left), static_cast<INT>(client.top));
  }
  EndPaint(hwnd_, &ps);
}

void palette_t::click(int x, int y) {
  if (!state_.click(x, y)) return;
  InvalidateRect(hwnd_, nullptr, FALSE);
  const int id = GetWindowLongA(hwnd_, GWL_ID);
  // Shaped like a button click, with notification code 0 and the control id in the low word. The
  // state is already updated, so the parent may call palette_get_color from its handler. Setting a
  // colour by message sends no such notice.
  SendMessageA(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), reinterpret_cast<LPARAM>(hwnd_));
}

COLORREF palette_get_color(HWND palette) {
  // Stays black if the window does not answer the message.
  COLORREF color = 0;
  SendMessageA(palette, palette_msg_get_color, 0, reinterpret_cast<LPARAM>(&color));
  return color;
}

void palette_set_color(HWND palette, COLORREF color) {
  SendMessageA(palette, palette_msg_set_color, 0, static_cast<LPARAM>(color));
}

}  // namespace lwin
