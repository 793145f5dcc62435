// The clipboard and window commands on the command bench: states, one step for cut and paste and
// none for the copies, what cut may delete, failed writes, refused files, the system clipboard's
// text and picture, refresh and the page properties.
#include "command_bench_fixture.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/settings.h"
#include "ox/files.h"
#include "cmd/command.h"
#include "doc/clipboard.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/store.h"
#include "plat/commdlg.h"
#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "pref/preferences.h"

namespace doc_test {
namespace {

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the file is complete when the caller goes on. The folder must already exist.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Adds to the bench a "label" class, whose instances carry a text and a name, and the helpers that
// create items, count them and reach the system clipboard.
class clipboard_commands_test : public bench_test_t {
protected:
  // The class is declared before a test body runs, so add() can create labels in any of them. Both
  // members default to an empty string.
  clipboard_commands_test() {
    odb3::class_t* label = bench.db.create_subclass_by_name("label", doc::object_base::class_name);
    label->add_member_string("text", "", 0);
    label->add_member_string("name", "", 0);
  }

  // Changes made before the test proper, outside the history.
  template <class F>
  void setup(F&& change) {
    bench.db.begin_operation("setup");
    change();
    bench.db.commit_operation();
    // This comes after the commit, so that the first undo in a test takes back the command under
    // test and not the setup.
    bench.db.flush_undo();
    bench.settle();
  }
  // Puts an item on page[0] and returns it. It opens no operation of its own, so callers run it
  // inside setup(). The text is set for labels alone, the name for any class when it is not empty,
  // and insert() comes last, once the members are filled in.
  odb3::instance_t* add(const std::string& cls, double l, double t, double r, double b, const std::string& flags,
                        const std::string& text = "", const std::string& name = "") {
    odb3::instance_t* i = bench.db.create_instance(cls);
    i->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
    i->set(doc::object_base::rc_add_left, odb3::value_t(l));
    i->set(doc::object_base::rc_add_top, odb3::value_t(t));
    i->set(doc::object_base::rc_add_right, odb3::value_t(r));
    i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
    i->set(doc::object_base::flags, odb3::value_t(flags));
    if (cls == "label") i->set("text", odb3::value_t(text));
    if (!name.empty()) i->set("name", odb3::value_t(name));
    i->insert();
    return i;
  }
  // The devices on the first page named so.
  int devices(const std::string& name) {
    int n = 0;
    // The lookup by parent leaves out the panel, which is a device on page[1]. After a cut of d[0]
    // the count for "d0" is 0, and a paste brings it to 1.
    for (odb3::instance_t* i : bench.db.find_equal_to_instance(doc::object_base::class_name, "parent", bench.page[0]))
      n += i->get_class_name() == "device" && i->get_string("name") == name;
    return n;
  }
  // Searches the whole document, not one page, and keeps exact class matches. In the untouched
  // bench "box" gives two instances, the boxes in the group.
  std::vector<odb3::instance_t*> of_class(const std::string& cls) {
    std::vector<odb3::instance_t*> out;
    for (odb3::instance_t* i : bench.db.find_all(doc::object_base::class_name))
      if (i->get_class_name() == cls) out.push_back(i);
    return out;
  }
  // The two bracketed results tell a failed open from an absent text when a comparison fails. The
  // data belongs to the clipboard, so it is copied into the string and unlocked, but not freed.
  static std::string clipboard_text() {
    if (!OpenClipboard(nullptr)) return "<not open>";
    HANDLE data = GetClipboardData(CF_TEXT);
    std::string text = data ? static_cast<const char*>(GlobalLock(data)) : "<none>";
    if (data) GlobalUnlock(data);
    CloseClipboard();
    return text;
  }
  // The extra byte carries the terminating zero that CF_TEXT needs: "before" takes 7 bytes. After
  // SetClipboardData succeeds the clipboard owns the block, so it is not freed here. An ASSERT
  // that fails leaves this helper, not the calling test.
  static void set_clipboard_text(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    ASSERT_TRUE(SetClipboardData(CF_TEXT, block));
    CloseClipboard();
  }
  std::string console_of_run(const std::string& name, const cmd::args_t& args = {}) {
    return console_of([&] { bench.run(name, args); });
  }
};

TEST_F(clipboard_commands_test, states_follow_the_selection) {
  // The order of the entries fixes the meaning of each digit below: copy, cut, file, text, wmf,
  // paste, from, props. In "11101111" the one entry off is the fourth, text, because the group has
  // neither a text nor a name.
  const std::string entries =
      "<item text='copy' function='copy'/><item text='cut' function='cut'/>"
      "<item text='file' function='copy_to_file'/><item text='text' function='copy_text'/>"
      "<item text='wmf' function='copy_wmf'/><item text='paste' function='paste'/>"
      "<item text='from' function='paste_from_file'/><item text='props' function='window_properties'/>";
  struct row_t {
    const char* what;
    std::vector<odb3::instance_t*> selected;
    const char* enabled;  // one digit per entry above
  } rows[] = {
      {"nothing", {}, "00001111"},
      {"a device", {bench.d[0]}, "11111111"},
      {"a locked box in a group", {bench.m[0]}, "00011111"},  // not on the page, not movable; named
      {"a wire", {bench.w}, "00001111"},
      {"a named port", {bench.p[0]}, "00011111"},
      {"the group", {bench.g}, "11101111"},
      {"the group and its box", {bench.g, bench.m[1]}, "11111111"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    bench.select(row.selected);
    std::string got;
    // Comparing the whole string also catches a lost or an extra menu entry, since the length
    // would differ.
    for (const entry_t& e : bench.menu(entries)) got += e.enabled ? '1' : '0';
    EXPECT_EQ(got, row.enabled);
  }
  // A locked top-level item can be copied, not cut.
  setup([&] { bench.d[0]->set(doc::object_base::flags, odb3::value_t(std::string("m_ove s_ize"))); });
  // The new flags no longer contain the word "move" that d[0] was built with, so cut goes off
  // while copy stays on.
  bench.select({bench.d[0]});
  EXPECT_TRUE(bench.state("copy").enabled);
  EXPECT_FALSE(bench.state("cut").enabled);
}

TEST_F(clipboard_commands_test, cut_and_paste_are_one_step_each_and_the_copies_none) {
  bench.select({bench.d[0]});
  expect_no_change([&] { bench.run("copy"); });
  // Kept for comparison with what cut writes: the same selection must give the same bytes.
  const std::string copied = read_file(doc::clipboard_file_path());
  ASSERT_FALSE(copied.empty());

  // The helper leaves the change redone, so the checks after it see the document with the items
  // cut. The port goes with its device although only the device was selected.
  expect_one_step("cut", [&] { bench.run("cut"); });
  EXPECT_FALSE(bench.d[0]->inserted);
  EXPECT_FALSE(bench.p[0]->inserted);
  EXPECT_TRUE(bench.d[1]->inserted);
  EXPECT_EQ(read_file(doc::clipboard_file_path()), copied);  // the file keeps the cut items

  // This first paste runs outside the helper, so that its selection can be looked at before an
  // undo and redo have touched it. It is then undone, and the second paste starts from a page
  // without d0.
  bench.run("paste");
  EXPECT_EQ(devices("d0"), 1);
  ASSERT_EQ(bench.selection().size(), 2u);  // the pasted device and its port
  EXPECT_EQ(bench.selection()[0]->get_string("name"), "d0");
  bench.undo();
  EXPECT_EQ(devices("d0"), 0);
  expect_one_step("paste", [&] { bench.run("paste"); });
  EXPECT_EQ(devices("d0"), 1);
}

TEST_F(clipboard_commands_test, cut_deletes_only_what_the_file_holds) {
  // A movable box inside the group, selected without its group, is not a page item: it is not
  // written, so it must not go.
  setup([&] { bench.m[0]->set(doc::object_base::flags, odb3::value_t(std::string("move"))); });
  // Both items are movable, so the flags alone would let both go. What sets them apart is the
  // parent: d[0] lies on the page, m[0] in the group.
  bench.select({bench.d[0], bench.m[0]});
  expect_one_step("cut", [&] { bench.run("cut"); });
  EXPECT_FALSE(bench.d[0]->inserted);
  EXPECT_TRUE(bench.m[0]->inserted);

  // Nothing written: nothing deleted, no step, the file as it was.
  const std::string file = read_file(doc::clipboard_file_path());
  // With only the group's box selected, cut has nothing to write. The file saved from the first
  // cut must survive, not be replaced by an empty one.
  bench.select({bench.m[0]});
  expect_no_change([&] { bench.run("cut"); });
  EXPECT_TRUE(bench.m[0]->inserted);
  EXPECT_EQ(read_file(doc::clipboard_file_path()), file);
}

TEST_F(clipboard_commands_test, a_failed_write_aborts_the_cut_and_releases_the_mutex) {
  // The file first receives d[1], while the failing commands work on d[0]. A write that got
  // through would therefore change the bytes compared below.
  bench.select({bench.d[1]});
  bench.run("copy");
  const std::string path = doc::clipboard_file_path();
  const std::string file = read_file(path);
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);  // read-only: the store refuses it

  // A cursor unlike the wait cursor is set beforehand, so that a command which fails to restore it
  // shows up in GetCursor().
  const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
  SetCursor(cross);
  bench.select({bench.d[0]});
  for (const char* command : {"cut", "copy"}) {
    SCOPED_TRACE(command);
    std::string console;
    expect_no_change([&] { console = console_of_run(command); });
    // The console line names the command that failed, for instance "from command 'cut'", so each
    // pass of the loop checks its own name.
    EXPECT_NE(console.find(std::string("from command '") + command + "'"), std::string::npos) << console;
    EXPECT_TRUE(bench.d[0]->inserted);
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_EQ(read_file(path), file);
    // Free for everyone else: another thread takes it at once.
    std::atomic<bool> taken{false};
    // The zero timeout makes the attempt give up at once if the mutex is still held. The exception
    // is caught inside the thread, because one that leaves a thread function ends the program.
    std::thread other([&] {
      pref::mutex_t mutex(doc::clipboard_mutex().name());
      try {
        pref::mutex_t::scoped_lock_t lock(mutex, 0);
        taken = true;
      } catch (const std::exception&) {
      }
    });
    other.join();
    EXPECT_TRUE(taken);
  }
  chmod(path.c_str(), 0600);
}

TEST_F(clipboard_commands_test, the_wait_cursor_comes_back_on_every_path) {
  const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
  bench.select({bench.d[0]});
  struct row_t {
    const char* command;
    bool fails;
  } rows[] = {{"paste", true},  // no clipboard file yet
              {"copy", false},
              {"cut", false},
              {"paste", false}};
  // The order of the rows matters: the first paste finds no file, copy writes one, cut takes d[0]
  // away and the last paste brings it back. That paste also leaves its items selected, so copy and
  // cut have something to work on in the second loop.
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.command);
    SetCursor(cross);
    const std::string console = console_of_run(row.command);
    // One comparison covers both cases: an error line must appear when the row fails and must be
    // absent when it does not.
    EXPECT_EQ(console.find("from command") != std::string::npos, row.fails) << console;
    EXPECT_EQ(GetCursor(), cross);
  }
  // The mutex held elsewhere: the wait runs out, and the cursor still comes back.
  app::personality.items().set(pref::lock_timeout_item, "20");
  // A handshake between the threads: 0 at the start, 1 once the holder has the mutex, 2 when it
  // may let go. Waiting for 1 makes sure that the commands below meet a held mutex.
  std::atomic<int> state{0};
  std::thread holder([&] {
    pref::mutex_t mutex(doc::clipboard_mutex().name());
    pref::mutex_t::scoped_lock_t lock(mutex);
    state = 1;
    while (state != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (state != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const char* command : {"copy", "cut", "paste"}) {
    SCOPED_TRACE(command);
    SetCursor(cross);
    // The holder keeps the mutex through the whole loop, so each command can end only by its
    // timeout. It must then report the clipboard and leave document and history alone.
    expect_no_change([&] { EXPECT_NE(console_of_run(command).find("clipboard"), std::string::npos); });
    EXPECT_EQ(GetCursor(), cross);
  }
  // Set before the join, since the holder loops until it sees 2 and the join would otherwise wait
  // forever.
  state = 2;
  holder.join();
}

TEST_F(clipboard_commands_test, item_files_go_where_the_argument_says) {
  const std::string file = kit.folder() + "/group.dat";
  bench.select({bench.g});
  // With a path given no dialog is expected, and the document clipboard file must not appear as a
  // side effect.
  expect_no_change([&] { bench.run("copy_to_file", {{"argument", file}}); });
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(doc::clipboard_file_path()));

  // Counted after the copy, which adds nothing: 2 boxes. Pasting the group brings its two boxes
  // along, giving 4, and the paste through the dialog further down gives 6.
  const std::size_t boxes = of_class("box").size();
  expect_one_step("paste", [&] { bench.run("paste_from_file", {{"argument", file}}); });
  EXPECT_EQ(of_class("box").size(), boxes + 2);

  // No argument: the user names the file; cancelling the dialog does nothing at all.
  std::filesystem::remove(file);
  const std::string chosen = kit.folder() + "/chosen.vit";
  bench.select({bench.g});
  // The answer is queued before the command runs, because the dialog is modal and the command
  // returns only after it has closed.
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(chosen));
  expect_no_change([&] { bench.run("copy_to_file", {}); });
  ASSERT_TRUE(std::filesystem::exists(chosen));
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept(chosen));
  expect_one_step("paste", [&] { bench.run("paste_from_file", {}); });
  EXPECT_EQ(of_class("box").size(), boxes + 4);
  // An empty argument counts as none, so both commands open their dialog here too. The empty kind
  // in the expected answer lets one line serve the save and the open dialog.
  for (const char* command : {"copy_to_file", "paste_from_file"}) {
    kit.expect_modal("", "", "", plat::commdlg::cancel());
    expect_no_change([&] { bench.run(command, {{"argument", ""}}); });
  }
  // No answer left over means that each of the four expected dialogs really opened.
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(clipboard_commands_test, damaged_missing_and_foreign_files_change_nothing) {
  bench.select({bench.d[0]});
  const std::string good = kit.folder() + "/good.dat";
  bench.run("copy_to_file", {{"argument", good}});
  const std::string bytes = read_file(good);
  // Makes sure that there is enough content for half of it to be a truncated file and not an empty
  // one.
  ASSERT_GT(bytes.size(), 16u);

  // Written by a document with a class this one does not know.
  const std::string foreign = kit.folder() + "/foreign.dat";
  {
    odb3::context_t other;
    // The other document knows the bench's classes as well, so "alien" is the one class in its
    // file that the reading document lacks.
    command_bench_t::declare_classes(&other);
    other.create_subclass_by_name("alien", doc::object_base::class_name);
    other.begin_operation("make");
    odb3::instance_t* page = other.create_instance(doc::page_base::class_name);
    page->set(doc::page_base::parent, odb3::value_t(other.root));
    page->insert();
    odb3::instance_t* alien = other.create_instance("alien");
    alien->set(doc::object_base::parent, odb3::value_t(page));
    alien->insert();
    other.commit_operation();
    odb3::instance_set_t set{alien};
    odb3::store_bin_t store(&other, foreign);
    store.set_root(page);
    store.add_instances(set);
    store.store();
  }
  // The last record's start changed: the records before it alone would paste.
  const std::size_t last = bytes.rfind("}{") + 1;
  // Adding 1 to the position of "}{" gives the index of the brace that opens the last record.
  // Without a match rfind returns npos, which wraps to 0 when 1 is added, and this check stops the
  // test.
  ASSERT_GT(last, 1u);
  std::string damaged = bytes;
  damaged[last] = 'X';
  struct row_t {
    const char* what;
    std::string path;
    // Rows with an empty text pass the search for it, because find("") succeeds at position 0.
    // Only the row with the changed record pins the offset and the file size.
    std::string told;  // in the console line, when more than the command's name
  } rows[] = {
      {"missing", kit.folder() + "/missing.dat", ""},
      {"empty", kit.folder() + "/empty.dat", ""},
      {"cut short", kit.folder() + "/short.dat", ""},
      {"a record start changed", kit.folder() + "/damaged.dat",
       "exception file contains corrupt or invalid data at offset " + std::to_string(last) + " of " +
           std::to_string(bytes.size()) + " bytes: "},
      {"text", kit.folder() + "/text.dat", ""},
      {"foreign class", foreign, ""},
      {"a folder", kit.folder(), ""},
  };
  // No command has written the clipboard file yet, so its folder may not exist, and copy_file
  // below does not create folders.
  std::filesystem::create_directories(std::filesystem::path(doc::clipboard_file_path()).parent_path());
  // These indices follow the order of the rows above: 1 empty, 2 cut short, 3 changed record, 4
  // text. Moving a row means changing them too.
  write_file(rows[1].path, "");
  write_file(rows[2].path, bytes.substr(0, bytes.size() / 2));
  write_file(rows[3].path, damaged);
  write_file(rows[4].path, "<?xml version='1.0'?><not_a_store/>");
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::string console;
    expect_no_change([&] { console = console_of_run("paste_from_file", {{"argument", row.path}}); });
    EXPECT_NE(console.find("from command 'paste_from_file'"), std::string::npos) << console;
    EXPECT_NE(console.find(row.told), std::string::npos) << console;
    // The document clipboard file damaged the same way.
    std::filesystem::remove(doc::clipboard_file_path());
    // The rows "missing" and "a folder" copy nothing, so paste meets an absent file there. The old
    // file has to be removed first, as copy_file fails when its target exists.
    if (std::filesystem::is_regular_file(row.path)) std::filesystem::copy_file(row.path, doc::clipboard_file_path());
    expect_no_change([&] { console = console_of_run("paste"); });
    EXPECT_NE(console.find("from command 'paste'"), std::string::npos) << console;
    EXPECT_NE(console.find(row.told), std::string::npos) << console;
  }
}

TEST_F(clipboard_commands_test, copy_text_takes_every_item_with_text_in_page_order) {
  odb3::instance_t *alpha, *same[2], *far, *plain;
  setup([&] {
    alpha = add("label", 100, 100, 120, 110, "move", "alpha", "A");  // the text wins over the name
    same[0] = add("label", 200, 200, 210, 210, "move", "same 1");
    same[1] = add("label", 200, 200, 210, 210, "move", "same 2");  // same top-left: kept too
    far = add("label", 0, 1e9, 10, 1e9 + 10, "move", "far");
    plain = add("label", 0, 300, 10, 310, "move", "");  // an empty text is still a line
  });
  set_clipboard_text("before");
  // The selection order is deliberately mixed, so the result cannot simply echo it.
  bench.select({far, same[1], bench.w, alpha, plain, same[0], bench.d[0], bench.d[1]});
  expect_no_change([&] { bench.run("copy_text"); });
  // The lines run by top edge: d1 at 5, d0 at 10, alpha at 100, the two at 200, plain at 300, far
  // at 1e9. Devices have no text and give their names, the wire gives no line, and plain leaves
  // the empty line before "far". Each line ends in CR LF, the last one included.
  EXPECT_EQ(clipboard_text(), "d1\r\nd0\r\nalpha\r\nsame 1\r\nsame 2\r\n\r\nfar\r\n");

  // Nothing with a text or a name: the clipboard keeps what it had.
  set_clipboard_text("kept");
  bench.select({bench.w, bench.g});
  EXPECT_FALSE(bench.state("copy_text").enabled);
  // Runs by name although the menu entry is disabled, so the command itself must cope with a
  // selection that offers no text.
  bench.run("copy_text");
  EXPECT_EQ(clipboard_text(), "kept");
}

// Red pixels (the selection outlines) in the columns [from, to).
int red_pixels(HDC dc, int from, int to, int height) {
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = from; x < to; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      // The limits leave room for outlines blended while the picture is scaled. White has green
      // and blue at 255 and is not counted, and neither is black, whose red is 0.
      n += GetRValue(c) > 160 && GetGValue(c) < 100 && GetBValue(c) < 100;
    }
  return n;
}

TEST_F(clipboard_commands_test, copy_wmf_puts_a_picture_of_the_page_on_the_clipboard) {
  set_clipboard_text("before");
  bench.select({bench.d[0], bench.d[1]});
  expect_no_change([&] { bench.run("copy_wmf"); });
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The text put there before is gone, so the command emptied the clipboard instead of adding a
  // format to it.
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  auto picture = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  ASSERT_TRUE(picture);
  // The picture spans the drawn part of the page: d0 at x 10..20 on the left, d1 at 30..40 on
  // the right, the wire between them.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 300, 150);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, 300, 150};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  // A metafile paints only what was recorded, so the bitmap needs a known background first.
  FillRect(dc, &all, white);
  DeleteObject(white);
  // Played before CloseClipboard, because the handle belongs to the clipboard. For the same reason
  // it is not deleted here.
  EXPECT_TRUE(PlayEnhMetaFile(dc, picture, &all));
  CloseClipboard();
  // Page x 10 to 40 stretches over 300 pixels, about 10 per unit: d0 falls on columns 0 to 100 and
  // d1 on 200 to 300. Red in both bands shows that both outlines are in the picture and in their
  // places.
  EXPECT_GT(red_pixels(dc, 0, 100, 150), 0);
  EXPECT_GT(red_pixels(dc, 200, 300, 150), 0);
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);

  // Extents far beyond what a picture can hold: still a picture, nothing breaks.
  setup([&] {
    // The second label is 2e12 wide, far past the 32-bit coordinates of GDI, which end near 2.1e9.
    add("label", 1e9, 1e9, 1e9 + 10, 1e9 + 10, "move", "far");
    add("label", -1e12, -1e12, 1e12, 1e12, "move", "huge");
  });
  expect_no_change([&] { bench.run("copy_wmf"); });
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));
  CloseClipboard();
}

TEST_F(clipboard_commands_test, huge_extents_copy_and_paste) {
  odb3::instance_t* far = nullptr;
  setup([&] { far = add("label", 1e9, 1e9, 2e9, 2e9, "move", "far"); });
  bench.select({far});
  bench.run("copy");
  expect_one_step("cut", [&] { bench.run("cut"); });
  expect_one_step("paste", [&] { bench.run("paste"); });
  const std::vector<odb3::instance_t*> labels = of_class("label");
  // The cut took the original away, so the one label left is the pasted one.
  ASSERT_EQ(labels.size(), 1u);
  odb3::instance_t* pasted = labels[0];
  // The width is compared and not the position. 2e9 - 1e9 is exact in a double, so no tolerance is
  // needed.
  EXPECT_EQ(pasted->get_double(doc::object_base::rc_add_right) - pasted->get_double(doc::object_base::rc_add_left),
            1e9);
}

// ---- refresh and page properties

// A viewer whose repaint request fails.
class failing_viewer_t : public doc::viewer_t {
public:
  using doc::viewer_t::viewer_t;
  // Throws before the base class is called, so a failing viewer requests no repaint at all.
  void invalidate_all() override {
    if (fail) throw std::runtime_error("no repaint here");
    doc::viewer_t::invalidate_all();
  }
  // Off at first, so that the window can be created and rebuilt normally before the failure is
  // wanted.
  bool fail = false;
};

TEST_F(clipboard_commands_test, refresh_marks_every_viewer_stale_and_logs_a_failure) {
  auto* failing = new failing_viewer_t(&bench.db, bench.page[2]);
  ASSERT_TRUE(failing->create(bench.frame, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, 100, nullptr));
  auto* later = new doc::viewer_t(&bench.db, bench.page[2]);
  ASSERT_TRUE(later->create(bench.frame, "", WS_CHILD | WS_VISIBLE, 0, 100, 300, 100, 100, nullptr));
  // Brings every viewer up to date first. Without this the stale marks expected later could be
  // left over from the creation.
  for (doc::viewer_t* v : doc::all_viewers()) v->rebuild_if_needed();
  failing->fail = true;

  auto& registry = app::get_command_registry();
  ASSERT_TRUE(registry.count("refresh"));
  cmd::item_t item("", "refresh", {});
  registry.at("refresh")->update(item, bench.frame);
  bool handled = false;
  // The command is called straight from the registry, because bench.run() settles the windows
  // afterwards, and the repaint would clear the stale marks before they are checked.
  const std::string console = console_of([&] { handled = registry.at("refresh")->execute(item, bench.frame); });
  EXPECT_TRUE(handled);
  EXPECT_NE(console.find("refresh: no repaint here"), std::string::npos) << console;
  // The failing viewer is in this list too, so it must be marked stale although its repaint
  // request threw.
  for (doc::viewer_t* v : doc::all_viewers()) EXPECT_TRUE(v->is_stale());
  // Switched off before settling, so that a repaint request made there does not throw.
  failing->fail = false;
  bench.settle();
  EXPECT_FALSE(later->is_stale());  // repainted, hence rebuilt
}

TEST_F(clipboard_commands_test, page_properties_ok_is_one_step_and_cancel_none) {
  // The dialog lists the media plug-in's images: the test plug-in stands in for it.
  const std::filesystem::path plugins = std::filesystem::path(kit.folder()) / "plugins";
  std::filesystem::create_directories(plugins);
  std::filesystem::copy_file(KIV_PROBE, plugins / "media.so");
  // The path is given relative to the module folder, so the copy in the session's folder is the
  // one looked up.
  app::personality.list("dll_path").assign({std::filesystem::relative(plugins, ox::module_folder()).string()});
  auto answer_with = [&](int button) {
    plat::wnd::modal_answer_t answer;
    // The button is captured by value, since the action runs when the dialog opens, after
    // answer_with has returned.
    answer.action = [button](HWND dialog) {
      HWND style = FindWindowExA(dialog, nullptr, "COMBOBOX", nullptr);
      SendMessageA(style, CB_SETCURSEL, 0, 0);
      // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand, as a
      // user's choice would send it.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(style), CBN_SELCHANGE), reinterpret_cast<LPARAM>(style));
      SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
    };
    kit.expect_modal("dialog", "^Page Properties$", "", answer);
  };
  // Starts from 2 so that choosing the first entry is a real change. With 0 already set, OK would
  // have nothing to record.
  setup([&] { bench.page[0]->set("draw_style", odb3::value_t(2)); });
  // Cancel goes first, while the style is still 2: the entry chosen in the dialog must not reach
  // the page.
  answer_with(IDCANCEL);
  expect_no_change([&] { bench.run("window_properties"); });
  answer_with(IDOK);
  expect_one_step("Set Window Properties", [&] { bench.run("window_properties"); });
  // Read after the helper's redo, so the value chosen in the dialog has also survived an undo and
  // redo.
  EXPECT_EQ(bench.page[0]->get_int("draw_style"), 0);
}

}  // namespace
}  // namespace doc_test
