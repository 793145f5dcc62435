// The page editor and its factory class "win::page_editor_t".
#include "doc/page_editor.h"

#include "app/document.h"
#include "doc/command_page.h"
#include "doc/defs.h"
#include "win/factory.h"

#include "odb3/context.h"
#include "ox/console.h"
#include "plat/controls.h"
#include "plat/gdi.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace doc {

namespace {

bool is_page(odb3::instance_t* instance) { return instance && instance->is_kind_of(page_base::class_name); }

// The rows the list's font would give, and taller where a title's ink needs it. A row is drawn
// with its text's line centred in it and cut at its edges; the marks of some scripts (Arabic's
// above its tall letters) reach past the line of the font that draws them, so a row of the line's
// height cuts off their tops. Each title is drawn once into a bitmap to find how far its ink
// reaches above and below its line.
int row_height(HWND list, const std::vector<std::string>& titles) {
  HDC screen = GetDC(list);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(list, screen);
  HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  int height = metrics.tmHeight > 0 ? static_cast<int>(metrics.tmHeight) : 13;
  for (const std::string& title : titles) {
    RECT line{0, 0, 0, 0};
    DrawTextA(dc, title.c_str(), -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    const int line_height = static_cast<int>(line.bottom);
    const int width = static_cast<int>(line.right) + line_height;  // room for ink past the advance
    if (line_height <= 0 || width <= 0) continue;
    // The line in the middle third of a white bitmap, drawn black and not cut.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -3 * line_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
      if (bitmap) DeleteObject(bitmap);
      continue;
    }
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, width, 3 * line_height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT at{0, line_height, width, 2 * line_height};
    DrawTextA(dc, title.c_str(), -1, &at, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    int top = -1, bottom = -1;
    for (int y = 0; y < 3 * line_height; ++y)
      for (int x = 0; x < width; ++x)
        if ((pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF) != 0xFFFFFF) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    SelectObject(dc, old_bitmap);
    DeleteObject(bitmap);
    if (top < 0) continue;  // no ink
    // Centred, the line leaves as much room above it as below.
    const int past = std::max({0, line_height - top, bottom + 1 - 2 * line_height});
    height = std::max(height, line_height + 2 * past);
  }
  SelectObject(dc, old_font);
  DeleteDC(dc);
  return std::min(height, 255);
}

}  // namespace

page_editor_t::page_editor_t(odb3::context_t* context)
    : win::window_t(true), odb3::instance_observer_t(context), context_(context) {
  watch_inserts(true);
}

void page_editor_t::get_window_class(WNDCLASSEXA& wc) {
  win::window_t::get_window_class(wc);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

LRESULT page_editor_t::on_create(tagCREATESTRUCTA* create) {
  const LRESULT result = win::window_t::on_create(create);
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  const struct {
    win::subclass_t& control;
    const char* text;
    DWORD style;
  } controls[] = {
      {all_label_, "All pages", WS_CHILD | WS_VISIBLE},
      {list_, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_HASSTRINGS},
      {title_label_, "New page title", WS_CHILD | WS_VISIBLE},
      {title_, "New Page", WS_CHILD | WS_VISIBLE | WS_BORDER},
      {button_, "Create", WS_CHILD | WS_VISIBLE},
  };
  for (const auto& c : controls) {
    c.control.create(hwnd_, c.text, c.style, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
    SendMessageA(c.control.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  EnableWindow(list_.hwnd(), FALSE);
  return result;
}

LRESULT page_editor_t::on_size(unsigned type, geo::api_point_t size) {
  win::window_t::on_size(type, size);
  LOGFONTA font{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  const int a = std::abs(static_cast<int>(font.lfHeight)) + 2;
  const int b = a / 2;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const RECT column{client.left + b, client.top + a, client.right - b, client.bottom - a};
  int top = column.top;
  const auto place = [&](win::subclass_t& control, int height, int gap_after) {
    control.move_to(RECT{column.left, top, column.right, top + height}, true);
    top += height + gap_after;
  };
  place(all_label_, a, b);
  place(list_, 10 * a, b);
  place(title_label_, a, b);
  place(title_, a + b, b);
  const int left = column.right - column.left < 6 * a ? column.left : column.right - 6 * a;
  button_.move_to(RECT{left, top, column.right, top + 2 * a}, true);
  return 0;
}

LRESULT page_editor_t::on_paint() {
  if (dirty_) refill();
  return win::window_t::on_paint();
}

LRESULT page_editor_t::on_command(unsigned id_and_code, HWND control) {
  if (control && control == title_.hwnd() && HIWORD(id_and_code) == EN_CHANGE)
    update_button();
  else if (control && control == button_.hwnd())
    create_page();
  return 0;
}

LRESULT page_editor_t::on_char(unsigned character, long key_data) {
  if (character == 13 && can_create()) {
    create_page();
    return 0;
  }
  MessageBeep(0xFFFFFFFF);
  return win::window_t::on_char(character, key_data);
}

void page_editor_t::update(odb3::instance_t*, const std::set<std::string>&) { mark_dirty(); }

void page_editor_t::instance_removed(odb3::instance_t*) { mark_dirty(); }

void page_editor_t::instance_inserted(odb3::instance_t* instance) {
  if (!is_page(instance)) return;
  begin_watch(instance);
  mark_dirty();
}

void page_editor_t::mark_dirty() {
  dirty_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

std::string page_editor_t::title_text() const {
  const int length = GetWindowTextLengthA(title_.hwnd());
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  GetWindowTextA(title_.hwnd(), text.data(), static_cast<int>(text.size()));
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

bool page_editor_t::title_is_new() {
  const std::string title = title_text();
  if (title.empty()) return false;
  if (!context_->get_table(page_base::class_name, false)) return true;
  for (odb3::instance_t* page : context_->find_all(page_base::class_name))
    if (page->get_string(page_base::title) == title) return false;
  return true;
}

bool page_editor_t::can_create() { return app::holds_document() && title_is_new(); }

void page_editor_t::update_button() { EnableWindow(button_.hwnd(), can_create()); }

void page_editor_t::refill() {
  dirty_ = false;
  SendMessageA(list_.hwnd(), LB_RESETCONTENT, 0, 0);
  std::vector<std::string> titles;
  if (context_->get_table(page_base::class_name, false)) {
    for (odb3::instance_t* page : context_->find_all(page_base::class_name)) {
      // Pages that were there before the editor are watched from their first listing on.
      if (!watched.count(page)) begin_watch(page);
      titles.push_back(page->get_string(page_base::title));
      SendMessageA(list_.hwnd(), LB_INSERTSTRING, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(titles.back().c_str()));
    }
  }
  const int height = row_height(list_.hwnd(), titles);
  if (SendMessageA(list_.hwnd(), LB_GETITEMHEIGHT, 0, 0) != height)
    SendMessageA(list_.hwnd(), LB_SETITEMHEIGHT, 0, MAKELPARAM(height, 0));
  update_button();
}

void page_editor_t::create_page() {
  if (!can_create()) return;
  context_->begin_operation("create page");
  try {
    context_->get_class(page_base::class_name);  // a missing class is an error, not a null page
    odb3::instance_t* page = context_->create_instance(page_base::class_name);
    page->set(page_base::parent, odb3::value_t(context_->root));
    page->set(page_base::title, odb3::value_t(title_text()));
    // After the last page, so that it gets a tab and a menu entry of its own.
    if (page->has_member(page_base::index)) page->set(page_base::index, odb3::value_t(index_after_last(context_->root)));
    page->insert();
    context_->commit_operation();
  } catch (const std::exception& e) {
    context_->abort_operation();
    ox::console << "create page: " << e.what() << std::endl;
  }
}

namespace {

win::window_t* create_page_editor(win::window_spec_t* request) {
  request->style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return new page_editor_t(odb3::get_context());
}

const win::factory_registrar_t page_editor_registrar("win::page_editor_t", &create_page_editor);

}  // namespace

}  // namespace doc
