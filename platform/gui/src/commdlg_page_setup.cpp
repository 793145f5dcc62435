// The page-setup dialog: paper, orientation and margins, in hundredths of a millimetre or
// thousandths of an inch as the caller asks; the printer choice goes into the same blocks the
// print dialog reads.
#include "commdlg_internal.h"

#include "plat/controls.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace plat::commdlg {

namespace {

// The settings and margins here change only once on_ok has accepted everything, so a refused OK
// leaves them as they were. `minimum` stays zero unless the caller supplies one.
struct page_state_t : dialog_state_t {
  PAGESETUPDLGA* psd = nullptr;
  printer_settings_t settings;
  bool inches = false;
  RECT margins{};  // in the caller's units
  RECT minimum{};
};

// Units per millimetre of the caller's measure.
double per_mm(bool inches) { return inches ? 1000.0 / 25.4 : 100.0; }
// Rounds to the nearest unit: 210 mm is 21000 in hundredths of a millimetre and 8268 in
// thousandths of an inch.
LONG to_units(double mm, bool inches) { return std::lround(mm * per_mm(inches)); }

// Shown in millimetres or inches, without trailing zeros.
std::string shown(LONG units, bool inches) {
  // The decimals match the unit, three for thousandths and two for hundredths, so no digit is
  // lost. 1250 in inches prints as "1.250" and becomes "1.25".
  char text[32];
  std::snprintf(text, sizeof text, inches ? "%.3f" : "%.2f", units / (inches ? 1000.0 : 100.0));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // 2000 in millimetres prints as "20.00"; the loop strips zeros down to "20." and stops at the
  // point, so the zero of 20 survives, and this removes the point.
  if (s.back() == '.') s.pop_back();
  return s;
}

// The largest margin, in millimetres or inches as shown.
constexpr double margin_limit = 10000;
// The same limit as text for the message; change both together. At this limit a margin is at most
// 10,000,000 units, so the sum of two still fits a LONG.
constexpr const char* margin_limit_text = "10000";

// A margin's value in the caller's units; false, with the user told which margin and why, when
// the box holds no number or one outside 0 to the limit.
bool read_units(HWND d, int id, const char* side, bool inches, LONG& out) {
  // `out` is written only on success. On failure the focus moves to the box at fault, so the user
  // can correct it at once.
  std::string text = item_text(d, id);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  std::string problem;
  // The whole text must be used up, so "1.5cm" is refused as not a number. NaN needs its own test
  // because its comparisons with the limits are all false, while infinity is caught by the upper
  // limit. A number too large for a double falls through to the range message.
  if (ec == std::errc::invalid_argument || end != text.data() + text.size() || std::isnan(v))
    problem = "Each margin must be a number.\nThe " + std::string(side) + " margin is not one.";
  else if (ec != std::errc() || v < 0 || v > margin_limit)
    problem = "The " + std::string(side) + " margin must lie between 0 and " + margin_limit_text +
              (inches ? " inches." : " millimetres.");
  if (!problem.empty()) {
    tell(d, problem, MB_OK | MB_ICONWARNING);
    SetFocus(GetDlgItem(d, id));
    return false;
  }
  // Back to whole units, rounded: 0.5 inches becomes 500 and 12.7 millimetres becomes 1270.
  out = std::lround(v * (inches ? 1000.0 : 100.0));
  return true;
}

// Sets the paper and orientation controls from the settings. The rows must already be in the combo
// box, the custom one included, or there is nothing to select.
void show_paper(HWND d, const page_state_t& s) {
  const auto& list = papers();
  int index = static_cast<int>(list.size());  // a custom paper is the entry after the list
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].code == s.settings.paper.code) index = static_cast<int>(i);
  SendDlgItemMessageA(d, id_paper, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  CheckDlgButton(d, id_portrait, s.settings.landscape ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(d, id_landscape, s.settings.landscape ? BST_CHECKED : BST_UNCHECKED);
}

void on_ok(HWND d, page_state_t& s) {
  // Works on copies of the settings and margins and stores them at the end, so that a failed check
  // leaves no half-made change.
  printer_settings_t chosen = s.settings;
  int paper = static_cast<int>(SendDlgItemMessageA(d, id_paper, CB_GETCURSEL, 0, 0));
  // The row after the list is the custom paper; its index fails this test, so the copied paper is
  // kept. A part the caller disabled likewise keeps the value it came in with.
  if (!(s.psd->Flags & PSD_DISABLEPAPER) && paper >= 0 && static_cast<std::size_t>(paper) < papers().size())
    chosen.paper = papers()[static_cast<std::size_t>(paper)];
  if (!(s.psd->Flags & PSD_DISABLEORIENTATION)) chosen.landscape = IsDlgButtonChecked(d, id_landscape) == BST_CHECKED;
  RECT m = s.margins;
  if (!(s.psd->Flags & PSD_DISABLEMARGINS)) {
    // The || chain stops at the first bad box, so the user gets one message at a time and the
    // focus stays on that margin.
    if (!read_units(d, id_margin_left, "left", s.inches, m.left) || !read_units(d, id_margin_top, "top", s.inches, m.top) ||
        !read_units(d, id_margin_right, "right", s.inches, m.right) ||
        !read_units(d, id_margin_bottom, "bottom", s.inches, m.bottom))
      return;
  }
  // width_mm and height_mm already take the orientation into account, so the margins are checked
  // against the sheet as turned.
  LONG width = to_units(chosen.width_mm(), s.inches), height = to_units(chosen.height_mm(), s.inches);
  // The comparison is >= so that some width and height remain: on portrait A4, 10500 and 10500 add
  // up to the full 21000 and are refused. The check also runs when the margin boxes are disabled.
  if (m.left < s.minimum.left || m.top < s.minimum.top || m.right < s.minimum.right || m.bottom < s.minimum.bottom ||
      m.left + m.right >= width || m.top + m.bottom >= height) {
    tell(d, "The margins overlap or lie outside the printable area of the paper.", MB_OK | MB_ICONWARNING);
    return;
  }
  s.settings = chosen;
  s.margins = m;
  finish(d, IDOK);
}

INT_PTR page_proc(HWND d, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(d, DWLP_USER, lparam);
    auto& s = *reinterpret_cast<page_state_t*>(lparam);
    // Added in the order of papers(), so that a combo index is an index into that list; on_ok and
    // show_paper both count on it.
    for (const auto& p : papers()) SendDlgItemMessageA(d, id_paper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name));
    // Paper code 0 stands for a custom size, which gets its own row after the list. It must be
    // added before show_paper selects it.
    if (s.settings.paper.code == 0) SendDlgItemMessageA(d, id_paper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.settings.paper.name));
    show_paper(d, s);
    const std::pair<int, LONG> margins[] = {{id_margin_left, s.margins.left},
                                            {id_margin_top, s.margins.top},
                                            {id_margin_right, s.margins.right},
                                            {id_margin_bottom, s.margins.bottom}};
    DWORD flags = s.psd->Flags;
    // Disabled boxes are still filled, so the user sees the margins in force without being able to
    // change them.
    for (auto [id, v] : margins) {
      SetDlgItemTextA(d, id, shown(v, s.inches).c_str());
      if (flags & PSD_DISABLEMARGINS) EnableWindow(GetDlgItem(d, id), FALSE);
    }
    if (flags & PSD_DISABLEPAPER) EnableWindow(GetDlgItem(d, id_paper), FALSE);
    if (flags & PSD_DISABLEORIENTATION) {
      EnableWindow(GetDlgItem(d, id_portrait), FALSE);
      EnableWindow(GetDlgItem(d, id_landscape), FALSE);
    }
    // TRUE lets the dialog manager give the focus to the first control that can take it.
    return TRUE;
  }
  auto* s = static_cast<page_state_t*>(state_of(d));
  if (!s || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK: on_ok(d, *s); return TRUE;
    case IDCANCEL: finish(d, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

// Reports the sheet as turned: landscape A4 is 29700 by 21000 in hundredths of a millimetre. Both
// unit flags are cleared before one is set, so a caller that gave neither learns which unit the
// numbers are in.
void deliver_size(PAGESETUPDLGA& psd, const page_state_t& s) {
  psd.ptPaperSize = POINT{to_units(s.settings.width_mm(), s.inches), to_units(s.settings.height_mm(), s.inches)};
  psd.Flags = (psd.Flags & ~(PSD_INTHOUSANDTHSOFINCHES | PSD_INHUNDREDTHSOFMILLIMETERS)) |
              (s.inches ? PSD_INTHOUSANDTHSOFINCHES : PSD_INHUNDREDTHSOFMILLIMETERS);
}

}  // namespace

}  // namespace plat::commdlg

using namespace plat::commdlg;

BOOL PageSetupDlgA(LPPAGESETUPDLGA psd) {
  set_error(0);
  if (!psd) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  page_state_t s;
  s.psd = psd;
  // Millimetres unless the caller asks for inches. The choice is fixed here, before margins are
  // read or converted, and holds for the whole call.
  s.inches = (psd->Flags & PSD_INTHOUSANDTHSOFINCHES) != 0;
  // Hands back the default settings without showing a dialog. Both handles must be null on entry,
  // because this request makes new blocks instead of reading or replacing the caller's.
  if (psd->Flags & PSD_RETURNDEFAULT) {
    if (psd->hDevMode || psd->hDevNames) {
      set_error(PDERR_RETDEFFAILURE);
      return FALSE;
    }
    if (!write_settings(s.settings, psd->hDevMode, psd->hDevNames)) return FALSE;
    deliver_size(*psd, s);
    return TRUE;
  }
  s.settings = read_settings(psd->hDevMode, psd->hDevNames);
  // Margins default to one inch on each side: 1000 in thousandths of an inch, 2540 in hundredths
  // of a millimetre. The caller's rtMargin is used only with PSD_MARGINS set.
  LONG inch = to_units(25.4, s.inches);
  s.margins = (psd->Flags & PSD_MARGINS) ? psd->rtMargin : RECT{inch, inch, inch, inch};
  if (psd->Flags & PSD_MINMARGINS) s.minimum = psd->rtMinMargin;

  const char* unit = s.inches ? "Margins (inches)" : "Margins (millimetres)";
  template_t t("Page Setup", 220, 150);
  t.control(atom_static, SS_LEFT, 7, 9, 40, 8, -1, "Pape&r:");
  t.control(atom_combobox, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 50, 7, 100, 100, id_paper, "");
  t.control(atom_button, BS_GROUPBOX, 7, 26, 206, 30, -1, "Orientation");
  // WS_GROUP starts the radio group and the second button, without it, belongs to the same group,
  // so checking one clears the other. The next WS_GROUP, on the left margin box, ends the group.
  t.control(atom_button, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 15, 38, 60, 10, id_portrait, "P&ortrait");
  t.control(atom_button, BS_AUTORADIOBUTTON, 90, 38, 60, 10, id_landscape, "L&andscape");
  t.control(atom_button, BS_GROUPBOX, 7, 62, 206, 58, -1, unit);
  t.control(atom_static, SS_LEFT, 15, 76, 30, 8, -1, "&Left:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, 50, 74, 45, 12, id_margin_left, "");
  t.control(atom_static, SS_LEFT, 110, 76, 30, 8, -1, "&Right:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 150, 74, 45, 12, id_margin_right, "");
  t.control(atom_static, SS_LEFT, 15, 96, 30, 8, -1, "&Top:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 94, 45, 12, id_margin_top, "");
  t.control(atom_static, SS_LEFT, 110, 96, 30, 8, -1, "&Bottom:");
  t.control(atom_edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 150, 94, 45, 12, id_margin_bottom, "");
  t.control(atom_button, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 106, 129, 50, 14, IDOK, "OK");
  t.control(atom_button, WS_TABSTOP | BS_PUSHBUTTON, 163, 129, 50, 14, IDCANCEL, "Cancel");

  INT_PTR r = run(t, psd->hwndOwner, page_proc, s, kind_page_setup, "Page Setup", describe(s.settings));
  if (r == -1) set_error(CDERR_DIALOGFAILURE);
  // Cancel or a failed run returns before the caller's blocks and margins are written.
  if (r != IDOK || !s.ended) return FALSE;
  // The blocks come first because they can fail for lack of memory; margins, paper size and unit
  // flags are filled in only after that has succeeded.
  if (!write_settings(s.settings, psd->hDevMode, psd->hDevNames)) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  psd->rtMargin = s.margins;
  deliver_size(*psd, s);
  return TRUE;
}
