// Property sheets driven through the test kit: pages created when first shown, a vetoed page
// change, apply to every created page, refusals that keep the sheet open, Cancel, Apply, and the
// calls that cannot build a sheet.
#include "dialog_fixture.h"

#include "plat/base.h"
#include "plat/prsht.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace dlg_test;

namespace {

enum : WORD { id_edit = 100 };

// What one page does, and the log every page writes to.
struct page_state_t {
  std::string name;
  std::vector<std::string>* log = nullptr;
  std::vector<std::string>* destroyed = nullptr;
  // Read afresh at each PSN_KILLACTIVE, so setting it back to FALSE lets the next page change
  // through.
  LRESULT leave_answer = FALSE;  // TRUE keeps the page
  LRESULT apply_answer = PSNRET_NOERROR;
  PROPSHEETPAGEA* init_page = nullptr;  // what WM_INITDIALOG brought
};

// WM_INITDIALOG delivers the page description, whose lParam leads to the state. The state pointer
// is then kept in the window's user data, so later messages don't depend on the description.
INT_PTR page_proc(HWND hwnd, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<PROPSHEETPAGEA*>(lparam);
    auto* st = reinterpret_cast<page_state_t*>(psp->lParam);
    st->init_page = psp;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(st));
    st->log->push_back(st->name + " init");
    return TRUE;
  }
  auto* st = reinterpret_cast<page_state_t*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_INITDIALOG find no user data yet and get the default handling.
  if (!st) return FALSE;
  // Only recorded: WM_DESTROY isn't WM_NOTIFY, so the next line still returns FALSE for it.
  if (message == WM_DESTROY) st->destroyed->push_back(st->name);
  if (message != WM_NOTIFY) return FALSE;
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lparam);
  switch (n->hdr.code) {
    case PSN_SETACTIVE:
      st->log->push_back(st->name + " setactive");
      return TRUE;
    case PSN_KILLACTIVE:
      st->log->push_back(st->name + " kill");
      // A dialog procedure's own return value only says that the message was handled; the sheet
      // reads the actual answer from DWLP_MSGRESULT. Without this line the veto would be lost.
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, st->leave_answer);
      return TRUE;
    case PSN_APPLY:
      // The number logged tells the buttons apart: the tests expect 1 when OK applies the page and
      // 0 when Apply does.
      st->log->push_back(st->name + " apply " + std::to_string(n->lParam));
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, st->apply_answer);
      return TRUE;
    case PSN_RESET:
      st->log->push_back(st->name + " reset");
      return TRUE;
    default:
      return FALSE;
  }
}

// The template keeps an ordinary dialog style; the first sheet test checks that the sheet turns
// such a page into a child without caption. The one tab stop is the edit that takes the first
// focus.
template_writer_t page_template(const std::string& title, short cx = 160, short cy = 80) {
  template_writer_t t(title, system_dialog_style, cx, cy);
  t.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 80, 12, id_edit,
         "");
  return t;
}

class sheet_test : public dialog_test {
 protected:
  // Three pages "Alpha", "Beta" (tab label "Second" from its title) and "Gamma".
  sheet_test() {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
      templates.push_back(page_template(name));
      states.push_back(page_state_t{name, &log, &destroyed});
    }
    // A second loop, because the pages store addresses of elements in states and pointers from
    // templates. Both vectors have to be full by now, as a later push_back could move the
    // elements.
    for (std::size_t i = 0; i < 3; ++i) {
      PROPSHEETPAGEA p{};
      p.dwSize = 52;
      p.dwFlags = PSP_DLGINDIRECT;
      p.pResource = templates[i].get();
      p.pfnDlgProc = page_proc;
      p.lParam = reinterpret_cast<LPARAM>(&states[i]);
      pages.push_back(p);
    }
    // Only the tab label changes; the log still calls this page "Beta", after its state's name.
    pages[1].dwFlags |= PSP_USETITLE;
    pages[1].pszTitle = "Second";
    header.dwSize = 52;
    // Without PSH_NOAPPLYNOW the sheet has an Apply button, so the tests that need one overwrite
    // these flags before show().
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.pszCaption = "Settings";
    header.nPages = 3;
    // The header borrows the array, so pages must not grow from here on.
    header.ppsp = pages.data();
  }

  // Blocks until the sheet closes, so the kit's answer has to be queued with expect_modal first.
  // The result is 1 when changes were saved and 0 when they were not.
  INT_PTR show() {
    header.hwndParent = owner();
    return PropertySheetA(&header);
  }

  static HWND current(HWND sheet) {
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  // Goes by the page window and not by the tab control's selection, so a test can check the two
  // against each other.
  static int current_index(HWND sheet) {
    return static_cast<int>(
        SendMessageA(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(current(sheet)), 0));
  }
  // Clicks a tab as the user would.
  void click_tab(HWND sheet, int index) {
    HWND tab = GetDlgItem(sheet, IDC_TABCONTROL);
    RECT r{};
    // The rectangle comes back in the tab control's client coordinates, which is also what the
    // click is given. A tab spanning 40 to 100 would be clicked at x = 70.
    SendMessageA(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    kit.click(tab, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    dialog_pump(sheet);
  }
  static std::string tab_text(HWND sheet, int index) {
    char buf[64] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf;
    // The limit includes the terminating null, so at most 63 characters come back.
    item.cchTextMax = sizeof buf;
    SendMessageA(GetDlgItem(sheet, IDC_TABCONTROL), TCM_GETITEMA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    return buf;
  }

  std::vector<std::string> log;
  std::vector<std::string> destroyed;  // in any order
  // Owns the template bytes that pages points into, so it has to outlive every show().
  std::vector<template_writer_t> templates;
  std::vector<page_state_t> states;
  std::vector<PROPSHEETPAGEA> pages;
  PROPSHEETHEADERA header{};
};

// Starts on Beta, tries to leave it twice under a veto, then moves to Gamma and presses OK, all
// inside the callback while show() is blocked.
TEST_F(sheet_test,
       pages_are_created_when_first_shown_a_vetoed_change_keeps_the_page_and_ok_applies_every_created_page) {
  header.nStartPage = 1;
  kit.expect_modal(
      "property_sheet", "^Settings$", "",
      {0, {}, [&](HWND sheet) {
         EXPECT_FALSE(IsWindowEnabled(owner()));
         EXPECT_EQ(text_of(sheet), "Settings");
         EXPECT_EQ(tab_text(sheet, 0), "Alpha");
         EXPECT_EQ(tab_text(sheet, 1), "Second");
         EXPECT_EQ(GetDlgItem(sheet, ID_APPLY_NOW), nullptr);  // PSH_NOAPPLYNOW
         HWND beta = current(sheet);
         ASSERT_NE(beta, nullptr);
         EXPECT_EQ(current_index(sheet), 1);
         // a child of the sheet without caption, inside the tab control's display area
         EXPECT_EQ(GetParent(beta), sheet);
         auto style = static_cast<DWORD>(GetWindowLongA(beta, GWL_STYLE));
         EXPECT_TRUE(style & WS_CHILD);
         // WS_CAPTION is made of more than one bit, and this fails if even one of them or WS_POPUP
         // is left.
         EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION));
         RECT tab{}, page{};
         GetWindowRect(GetDlgItem(sheet, IDC_TABCONTROL), &tab);
         GetWindowRect(beta, &page);
         RECT both{};
         // The intersection equals the page's rectangle only if the page lies wholly within the
         // tab control.
         IntersectRect(&both, &tab, &page);
         EXPECT_TRUE(EqualRect(&both, &page));
         EXPECT_TRUE(IsChild(beta, GetFocus()));

         states[1].leave_answer = TRUE;
         click_tab(sheet, 0);
         EXPECT_EQ(current(sheet), beta);
         // A click selects the tab in the control, so after a veto the selection has to agree with
         // the page that stayed, index 1.
         EXPECT_EQ(SendMessageA(GetDlgItem(sheet, IDC_TABCONTROL), TCM_GETCURSEL, 0, 0), 1);
         EXPECT_FALSE(SendMessageA(sheet, PSM_SETCURSEL, 2, 0));  // the same veto holds for the message

         states[1].leave_answer = FALSE;
         click_tab(sheet, 2);
         EXPECT_EQ(current_index(sheet), 2);
         EXPECT_FALSE(IsWindowVisible(beta));
         EXPECT_TRUE(IsWindowVisible(current(sheet)));
         kit.click(GetDlgItem(sheet, IDOK), POINT{5, 5});
       }});
  EXPECT_EQ(show(), 1);
  // Beta is asked to leave three times: for the refused click, the refused message and the click
  // that succeeds. OK then asks only the current page, Gamma, before it applies the created pages
  // in page order.
  EXPECT_EQ(log, (std::vector<std::string>{"Beta init", "Beta setactive", "Beta kill", "Beta kill",
                                           "Beta kill", "Gamma init", "Gamma setactive", "Gamma kill",
                                           "Beta apply 1", "Gamma apply 1"}));
  std::sort(destroyed.begin(), destroyed.end());
  EXPECT_EQ(destroyed, (std::vector<std::string>{"Beta", "Gamma"}));  // Alpha was never shown
  EXPECT_TRUE(IsWindowEnabled(owner()));
  EXPECT_EQ(FindWindowA(nullptr, "Settings"), nullptr);
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(sheet_test, a_refused_apply_keeps_the_sheet_open_on_the_refusing_or_the_current_page) {
  // The inits come first because the pages are premature. "Alpha kill" is the move to page 2 and
  // "Gamma kill" the first OK; Alpha then refuses, so Beta and Gamma aren't asked to apply.
  const std::vector<std::string> opening{"Alpha init", "Beta init",       "Gamma init", "Alpha setactive",
                                         "Alpha kill", "Gamma setactive", "Gamma kill", "Alpha apply 1"};
  struct case_t {
    LRESULT refusal;
    int page_after;
    std::vector<std::string> then;  // after the refusal, until the corrected OK closes the sheet
  };
  // PSNRET_INVALID brings Alpha back, hence its setactive, and the second OK asks Alpha to leave.
  // PSNRET_INVALID_NOCHANGEPAGE stays on page 2, so the second OK starts with Gamma's kill. Either
  // way the apply round starts again from the first page.
  const std::vector<case_t> cases{
      {PSNRET_INVALID,
       0,
       {"Alpha setactive", "Alpha kill", "Alpha apply 1", "Beta apply 1", "Gamma apply 1"}},
      {PSNRET_INVALID_NOCHANGEPAGE, 2, {"Gamma kill", "Alpha apply 1", "Beta apply 1", "Gamma apply 1"}},
  };
  for (auto& p : pages) p.dwFlags |= PSP_PREMATURE;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    log.clear();
    destroyed.clear();
    // Set anew for each case, because the callback of the round before left it at PSNRET_NOERROR.
    states[0].apply_answer = c.refusal;
    kit.expect_modal("property_sheet", "Settings", "",
                     {0, {}, [&](HWND sheet) {
                        EXPECT_EQ(current_index(sheet), 0);
                        EXPECT_TRUE(SendMessageA(sheet, PSM_SETCURSEL, 2, 0));
                        // Sent, so the refusal has been dealt with when the checks below look at
                        // the sheet.
                        SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
                        EXPECT_TRUE(IsWindow(sheet));
                        EXPECT_EQ(current_index(sheet), c.page_after);
                        EXPECT_TRUE(IsWindowVisible(current(sheet)));
                        states[0].apply_answer = PSNRET_NOERROR;  // corrected, OK closes it
                        SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
                      }});
    EXPECT_EQ(show(), 1);
    // premature pages exist from the start; the first refusal ends the round
    std::vector<std::string> expected = opening;
    expected.insert(expected.end(), c.then.begin(), c.then.end());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(destroyed.size(), 3u);
  }
}

TEST_F(sheet_test, cancel_resets_the_created_pages_by_button_escape_close_or_a_bare_answer) {
  // A case closes the sheet either through action or, where that is null, by the bare code the kit
  // answers with; expected is what PropertySheetA should then return.
  struct case_t {
    const char* how;
    std::function<void(HWND)> action;
    INT_PTR code;
    INT_PTR expected;
  };
  std::vector<case_t> cases{
      {"button",
       [&](HWND s) {
         kit.click(GetDlgItem(s, IDCANCEL), POINT{5, 5});
       },
       0, 0},
      {"escape", [&](HWND) { kit.press(VK_ESCAPE); }, 0, 0},
      {"close", [&](HWND s) { PostMessageA(s, WM_CLOSE, 0, 0); }, 0, 0},
      {"enter", [&](HWND) { kit.press(VK_RETURN); }, 0, 1},  // Enter in a page's edit is OK
      {"answer cancel", nullptr, IDCANCEL, 0},
      {"answer ok", nullptr, IDOK, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    log.clear();
    kit.expect_modal("property_sheet", "Settings", "", {c.code, {}, c.action});
    EXPECT_EQ(show(), c.expected);
    std::vector<std::string> expected{"Alpha init", "Alpha setactive"};
    // Saving asks the page to leave and then applies it; cancelling sends only the reset, so a
    // page has no chance to veto Cancel.
    if (c.expected)
      expected.insert(expected.end(), {"Alpha kill", "Alpha apply 1"});
    else
      expected.push_back("Alpha reset");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(destroyed, std::vector<std::string>{"Alpha"});
    // The fixture lasts through all cases; without this the second round would find "Alpha" twice.
    destroyed.clear();
  }
}

TEST_F(sheet_test, apply_follows_changed_pages_and_a_sheet_cancelled_after_apply_reports_the_saved_changes) {
  // Drops PSH_NOAPPLYNOW, so that the Apply button exists.
  header.dwFlags = PSH_PROPSHEETPAGE;
  kit.expect_modal("property_sheet", "Settings", "",
                   {0, {}, [&](HWND sheet) {
                      HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
                      ASSERT_NE(apply, nullptr);
                      EXPECT_FALSE(IsWindowEnabled(apply));
                      HWND alpha = current(sheet);
                      SendMessageA(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(alpha), 0);
                      EXPECT_TRUE(IsWindowEnabled(apply));
                      SendMessageA(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(alpha), 0);
                      EXPECT_FALSE(IsWindowEnabled(apply));
                      // Marked as changed again, since a disabled Apply button would not take the
                      // click.
                      SendMessageA(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(alpha), 0);
                      kit.click(apply, POINT{5, 5});
                      dialog_pump(sheet);
                      EXPECT_TRUE(IsWindow(sheet));
                      EXPECT_FALSE(IsWindowEnabled(apply));
                      SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                    }});
  // Cancel closed the sheet, yet the result is 1, because the earlier Apply had already saved
  // something. The page still gets its reset.
  EXPECT_EQ(show(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"Alpha init", "Alpha setactive", "Alpha kill", "Alpha apply 0",
                                           "Alpha reset"}));
}

TEST_F(sheet_test,
       a_page_receives_the_sheets_copy_of_its_description_and_the_start_page_falls_back_to_the_first) {
  // Valid start pages are 0 to 2, so 7 is out of range.
  header.nStartPage = 7;
  kit.expect_modal("property_sheet", "Settings", "", {0, {}, [&](HWND sheet) {
                                                        EXPECT_EQ(current_index(sheet), 0);
                                                        PROPSHEETPAGEA* copy = states[0].init_page;
                                                        ASSERT_NE(copy, nullptr);
                                                        EXPECT_NE(copy, &pages[0]);
                                                        EXPECT_EQ(copy->lParam, pages[0].lParam);
                                                        // Cancel still reaches the page's state after this,
                                                        // since page_proc took the pointer into its user
                                                        // data at WM_INITDIALOG.
                                                        copy->lParam =
                                                            0;  // a page may keep its own value there
                                                        SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                                                      }});
  EXPECT_EQ(show(), 0);
  EXPECT_EQ(pages[0].lParam, reinterpret_cast<LPARAM>(&states[0]));  // the caller's array is left alone
}

TEST_F(sheet_test, tab_runs_through_the_page_then_the_buttons_and_the_tabs_and_back_into_the_page) {
  enum : WORD { id_check = 101 };
  // Adding an item can change the template's storage, so the page's pointer is taken again below.
  // The check box comes after the edit in the template and so follows it in the tab order.
  templates[0] = page_template("Alpha");
  templates[0].item(0x80, "", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 10, 30, 80, 12, id_check, "Check");
  pages[0].pResource = templates[0].get();
  header.dwFlags = PSH_PROPSHEETPAGE;
  kit.expect_modal("property_sheet", "Settings", "",
                   {0, {}, [&](HWND sheet) {
                      HWND page = current(sheet);
                      // This style lets the dialog manager step into the page's own controls
                      // instead of treating the page as a single stop.
                      EXPECT_TRUE(GetWindowLongA(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
                      // A disabled Apply button would be skipped, and the walk would be one stop
                      // short.
                      SendMessageA(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);  // Apply takes part
                      HWND edit = GetDlgItem(page, id_edit), check = GetDlgItem(page, id_check);
                      HWND ok = GetDlgItem(sheet, IDOK), cancel = GetDlgItem(sheet, IDCANCEL);
                      HWND apply = GetDlgItem(sheet, ID_APPLY_NOW), tab = GetDlgItem(sheet, IDC_TABCONTROL);
                      EXPECT_EQ(GetFocus(), edit);
                      // Records the focus after each of six Tab presses, which is one full round:
                      // two controls in the page, three buttons and the tab control. Both walks
                      // therefore start and end on the edit.
                      auto walk = [&](bool shift) {
                        std::vector<HWND> seen;
                        for (int i = 0; i < 6; ++i) {
                          // Shift stays down until the Tab has been pumped, so that it still
                          // counts as held when the sheet handles the key.
                          if (shift) kit.key_down(VK_SHIFT);
                          kit.press(VK_TAB);
                          dialog_pump(sheet);
                          if (shift) kit.key_up(VK_SHIFT);
                          seen.push_back(GetFocus());
                        }
                        return seen;
                      };
                      EXPECT_EQ(walk(false), (std::vector<HWND>{check, ok, cancel, apply, tab, edit}));
                      EXPECT_EQ(walk(true), (std::vector<HWND>{tab, apply, cancel, ok, check, edit}));
                      // on the sheet's controls, Escape still cancels
                      SetFocus(tab);
                      kit.press(VK_ESCAPE);
                    }});
  EXPECT_EQ(show(), 0);
  EXPECT_EQ(log.back(), "Alpha reset");
}

TEST_F(sheet_test, ctrl_keys_and_the_tab_controls_arrows_switch_pages_with_the_same_veto) {
  kit.expect_modal("property_sheet", "Settings", "",
                   {0, {}, [&](HWND sheet) {
                      // pumped as the sheet's own loop does, through PSM_ISDIALOGMESSAGE
                      auto pump = [&] {
                        MSG m;
                        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                          if (!SendMessageA(sheet, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&m))) {
                            TranslateMessage(&m);
                            DispatchMessageA(&m);
                          }
                      };
                      // Presses vk with the held keys down, lets the sheet process the input and
                      // returns the page it ends on, so the checks below form one path: 0, 1, 2,
                      // 0, 2, 1.
                      auto chord = [&](std::initializer_list<int> held, int vk) {
                        for (int k : held) kit.key_down(k);
                        kit.press(vk);
                        for (int k : held) kit.key_up(k);
                        pump();
                        return current_index(sheet);
                      };
                      EXPECT_EQ(current_index(sheet), 0);
                      EXPECT_EQ(chord({VK_CONTROL}, VK_TAB), 1);
                      EXPECT_EQ(chord({VK_CONTROL}, VK_NEXT), 2);
                      EXPECT_EQ(chord({VK_CONTROL}, VK_TAB), 0);  // wraps round
                      EXPECT_EQ(chord({VK_CONTROL, VK_SHIFT}, VK_TAB), 2);
                      EXPECT_EQ(chord({VK_CONTROL}, VK_PRIOR), 1);
                      states[1].leave_answer = TRUE;  // the page refuses to be left
                      // Page 1 vetoes the step to page 2, so the index stays where it was.
                      EXPECT_EQ(chord({VK_CONTROL}, VK_TAB), 1);
                      states[1].leave_answer = FALSE;
                      // with the focus on the tab control, the arrows move along the pages
                      SetFocus(GetDlgItem(sheet, IDC_TABCONTROL));
                      // From page 1 the right arrow leads to 2 and the left arrow back to 1; in
                      // the page's edit the same keys would only move the caret.
                      EXPECT_EQ(chord({}, VK_RIGHT), 2);
                      EXPECT_EQ(chord({}, VK_LEFT), 1);
                      kit.press(VK_ESCAPE);
                    }});
  EXPECT_EQ(show(), 0);
}

TEST_F(sheet_test, a_sheet_that_cannot_be_built_returns_minus_one_and_shows_nothing) {
  // These bytes outlive the loop below, because the last case points a page straight into them.
  template_writer_t extended("X");
  std::vector<BYTE> ext_bytes = extended.bytes();
  ext_bytes[0] = 0x01;
  ext_bytes[1] = 0x00;
  ext_bytes[2] = 0xFF;
  ext_bytes[3] = 0xFF;  // 0xFFFF0001: the extended form
  // Copies of a valid page, one more than the limit, so that only the count can be the reason for
  // the refusal.
  std::vector<PROPSHEETPAGEA> many(MAXPROPPAGES + 1, pages[0]);

  // Each change breaks one thing in an otherwise valid header or page array.
  struct case_t {
    const char* what;
    std::function<void(PROPSHEETHEADERA&, std::vector<PROPSHEETPAGEA>&)> change;
  };
  std::vector<case_t> cases{
      {"no pages", [](PROPSHEETHEADERA& h, auto&) { h.nPages = 0; }},
      {"pages by handle", [](PROPSHEETHEADERA& h, auto&) { h.dwFlags &= ~PSH_PROPSHEETPAGE; }},
      {"modeless", [](PROPSHEETHEADERA& h, auto&) { h.dwFlags |= PSH_MODELESS; }},
      {"too many pages",
       [&](PROPSHEETHEADERA& h, auto&) {
         h.ppsp = many.data();
         h.nPages = static_cast<UINT>(many.size());
       }},
      {"resource page", [](PROPSHEETHEADERA&, auto& p) { p[2].dwFlags &= ~PSP_DLGINDIRECT; }},
      {"missing template", [](PROPSHEETHEADERA&, auto& p) { p[1].pResource = nullptr; }},
      {"extended template",
       [&](PROPSHEETHEADERA&, auto& p) {
         p[2].pResource = reinterpret_cast<const DLGTEMPLATE*>(ext_bytes.data());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh copies for every case, so that one case's damage doesn't carry over into the next or
    // into the fixture.
    std::vector<PROPSHEETPAGEA> copy = pages;
    PROPSHEETHEADERA h = header;
    h.hwndParent = owner();
    // Has to come before change, because the case with too many pages replaces this pointer with
    // its own array.
    h.ppsp = copy.data();
    c.change(h, copy);
    // No modal answer is queued in this test, as the call should fail before a sheet is shown.
    EXPECT_EQ(PropertySheetA(&h), -1);
    EXPECT_NE(GetLastError(), 0u);
  }
  EXPECT_EQ(PropertySheetA(nullptr), -1);
  // An empty log shows that no page got as far as WM_INITDIALOG, even where only a later page was
  // at fault.
  EXPECT_TRUE(log.empty());
  // A running sheet disables its owner, so a failed call must not leave it that way.
  EXPECT_TRUE(IsWindowEnabled(owner()));
}

}  // namespace
