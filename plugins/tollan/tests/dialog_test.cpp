// The Export Page dialog answered by the test kit: how it opens for a page, what OK stores, what
// Cancel and refused names leave alone.
#include "tollan_fixture.h"

#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/window.h"

#include <strings.h>

namespace tollan_test {
namespace {

// Drives the real dialog through window messages, one table row per case, and compares what it
// showed, what it stored and what it told. Each row creates a page, registers an answer whose
// action runs while the dialog is open, calls the handler and then deletes the page. The helper
// here finds a control by window class; since OK and Cancel are buttons too, a button must also
// have a caption starting with "Export Page". The action records the opening state before it
// changes anything, and the checks on it follow once the handler has returned.
HWND child_of_class(HWND dialog, const char* class_name) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    char caption[64] = {};
    GetWindowTextA(child, caption, sizeof caption);
    if (::strcasecmp(name, class_name) == 0 &&
        (::strcasecmp(class_name, "button") != 0 || std::string(caption).starts_with("Export Page")))
      return child;
  }
  return nullptr;
}

// The dialog as it opened, copied out by the action because its controls can no longer be asked
// after the call.
struct seen_t {
  bool checked = false;
  bool combo_enabled = false;
  std::string text;
  std::vector<std::string> choices;
};

using dialog_test = tollan_test;

TEST_F(dialog_test, opens_as_the_page_is_exported_and_stores_the_choice_on_ok) {
  // The result column is the handler's, so Cancel counts as true and only refused names give
  // false. In "default cleared keeps default" the emptied text falls back to "tessin_group"; in
  // "touch panel default removed" a cookie is created and removed again within one store, leaving
  // none.
  struct row_t {
    const char* label;
    const char* group;      // the page's cookie before; null: none
    const char* dtid;       // of the page's device
    bool opens_checked;
    int set_check;          // -1 leaves the box, 0/1 sets it
    const char* type;       // null leaves the text
    INT_PTR button;
    const char* stored;     // the cookie's group after; null: no cookie
    bool result;
  } rows[] = {
      {"no cookie, OK", nullptr, "", false, -1, nullptr, IDOK, nullptr, true},
      {"default kept", "tessin_group", "", false, -1, nullptr, IDOK, "tessin_group", true},
      {"default cleared keeps default", "tessin_group", "", false, 1, "", IDOK, "tessin_group", true},
      {"lobby unchecked removes", "lobby", "", true, 0, nullptr, IDOK, nullptr, true},
      {"lobby kept", "lobby", "", true, -1, nullptr, IDOK, "lobby", true},
      {"checked with a group exports", nullptr, "", false, 1, "hall", IDOK, "hall", true},
      {"renamed", "lobby", "", true, -1, "hall", IDOK, "hall", true},
      {"cancel changes nothing", "lobby", "", true, 0, "", IDCANCEL, "lobby", true},
      {"touch panel default removed", nullptr, "oxcman tessin", false, 1, "tessin_group", IDOK, nullptr, true},
      {"touch panel group kept", nullptr, "oxcman tessin", false, 1, "lobby", IDOK, "lobby", true},
      {"colon refused", "lobby", "", true, -1, "a:b", IDOK, "lobby", false},
      {"quote refused unchecked", "lobby", "", true, 0, "a\"b", IDOK, "lobby", false},
  };
  // Two pages that stay for all rows: "zone" must be offered each time, while the default group is
  // in use but must not appear among the choices.
  add_page("other", "zone");
  add_page("panel default", "tessin_group");
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.label);
    host.context().begin_operation("device type");
    // All pages hang under the same device, so its dtid is set again for each row.
    owner->set("dtid", odb3::value_t(row.dtid));
    host.context().commit_operation();
    odb3::instance_t* page = add_page("p", row.group);
    seen_t seen;
    plat::wnd::modal_answer_t answer;
    answer.action = [&](HWND dialog) {
      HWND box = child_of_class(dialog, "button");
      HWND combo = child_of_class(dialog, "combobox");
      // A failed assertion leaves only the action, not the test.
      ASSERT_TRUE(box && combo);
      seen.checked = SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
      seen.combo_enabled = IsWindowEnabled(combo);
      char text[64] = {};
      GetWindowTextA(combo, text, sizeof text);
      seen.text = text;
      const int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        char choice[64] = {};
        SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(choice));
        seen.choices.push_back(choice);
      }
      if (row.set_check >= 0) {
        // BM_SETCHECK changes the box without notifying its parent, so the click has to be sent by
        // hand for the combo box to follow.
        SendMessageA(box, BM_SETCHECK, row.set_check ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), BN_CLICKED), reinterpret_cast<LPARAM>(box));
        EXPECT_EQ(IsWindowEnabled(combo) != 0, row.set_check == 1);
      }
      // Done whatever the box says: the row with a refused quote sets its text while the box is
      // unchecked.
      if (row.type) SetWindowTextA(combo, row.type);
      SendMessageA(dialog, WM_COMMAND, row.button, 0);
    };
    kit.expect_modal("dialog", "^Export Page$", "", answer);
    // Only refused names bring up the message box; an answer registered for another row would stay
    // unused and fail the last check.
    if (!row.result) kit.expect_message_box("^Varnu Error$", "^Invalid characters in group name$", IDOK);

    fun::event_t event;
    event.page = page;
    // Status texts pile up over the rows, so the count taken here marks where this row's begin.
    const std::size_t told_before = told().size();
    EXPECT_EQ(call("dialog", event), row.result);
    // A stored choice is told; Cancel and a refusal tell nothing.
    std::vector<std::string> now = told();
    now.erase(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(told_before));
    if (row.button == IDOK && row.result)
      EXPECT_EQ(now, std::vector<std::string>{row.stored ? "Page 'p' exported in group '" + std::string(row.stored) + "'"
                                                         : std::string("Page 'p' is not exported")});
    else
      EXPECT_TRUE(now.empty());
    if (!row.result) {
      EXPECT_EQ(event.environment["error"], "Invalid characters in group name");
    }
    EXPECT_EQ(seen.checked, row.opens_checked);
    EXPECT_EQ(seen.combo_enabled, row.opens_checked);
    // The default group shows as text even though the box opens unchecked.
    EXPECT_EQ(seen.text, row.group ? row.group : "");
    std::sort(seen.choices.begin(), seen.choices.end());
    std::vector<std::string> offered{"zone"};
    // The page's own group is among the choices, unless it is the default one.
    if (row.group && std::string(row.group) != "tessin_group") offered.push_back(row.group);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(seen.choices, offered);

    // Collected as a list, so a second cookie on the same page would fail the comparison too.
    std::vector<std::string> stored;
    for (odb3::instance_t* cookie : host.context().find_all("export_page_cookie"))
      if (cookie->get_instance("parent") == page) stored.push_back(cookie->get_string("group"));
    EXPECT_EQ(stored, row.stored ? std::vector<std::string>{row.stored} : std::vector<std::string>{});

    // The page goes with its cookie; the other pages keep theirs, as the next row's choices show.
    host.context().begin_operation("Delete page");
    page->remove();
    host.context().commit_operation();
  }
  // Each registered dialog and message box must really have appeared.
  EXPECT_TRUE(kit.unused_answers().empty());
}

}  // namespace
}  // namespace tollan_test
