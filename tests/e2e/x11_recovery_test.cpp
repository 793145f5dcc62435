// Saves of the shipped program killed with kill -9 at a chosen moment, and what later starts make of
// what they left: a recovery box only where a save with work did not finish, its design opened in a
// window of its own and discarded, and the clean-ups between.
#include "x11_documents.h"
#include "x11_titles.h"

#include "ox/archive.h"
#include "ox/files.h"
#include "project/folders.h"
#include "plat/testkit_namespace.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;
using e2e::x11_documents_test;

// ---- Saves killed with kill -9 at a chosen moment, and what later starts make of what they left
// The program runs with the stop_at library preloaded, which stops it (SIGSTOP) at the moment
// named; the test then kills it. The box_log library, preloaded too, notes what each of its boxes
// says. Each case works on a copy of the sample of its own, "p<N>.vpa".
class x11_recovery_test : public x11_documents_test {
 protected:
  // The program on the archive, to be stopped at the moment ("<when>:<suffix>", stop_at.cpp) when
  // one is given.
  void start_on(const std::string& archive, const std::string& moment = {}) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> words{"OX_COMMON_APPDATA_DIR=" + data, "XDG_DOCUMENTS_DIR=" + documents,
                                   "OX_OUTSIDE_PLUGIN_LOG=" + outside_log, "OX_BOX_LOG=" + box_log,
                                   std::string("LD_PRELOAD=") + E2E_BOX_LOG + (moment.empty() ? "" : " " E2E_STOP_AT),
                                   // The libraries come before the sanitizers' runtime in a sanitized build.
                                   std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    if (!moment.empty()) words.push_back("OX_STOP_AT=" + moment);
    varnu = shipped_fixture_t::start_on(archive, x, frame, "varnu" + std::to_string(++starts), words);
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(varnu->running()) << varnu->output();
  }

  // A box of the program's, found by its title, ready for keys, and what it says.
  struct box_t {
    std::string title;
    Window window = 0;
    std::string text;
  };
  // The next box so titled, once it shows and takes keys (it answers a ping from its modal loop),
  // with its words as the program gave them (the box log's last of that title); none, and a
  // failure, when none shows within the time or the program ended.
  box_t next_box(const std::string& title, int seconds = 120) {
    box_t box;
    box.title = title;
    if (!e2e::wait_for([&] { return (box.window = x.find(title)) != 0 || !varnu->running(); }, seconds) || !box.window) {
      ADD_FAILURE() << "no box " << title << ": " << x.shown_windows() << varnu->output();
      return box;
    }
    EXPECT_TRUE(recorded().answered_ping(box.window)) << "the box " << title << " takes no keys";
    // One box of a title shows at a time, and the log has it before it shows: the last so titled.
    for (const auto& [logged, text] : logged_boxes())
      if (logged == title) box.text = text;
    return box;
  }
  // The box answered with the key, once it went.
  void answer(const box_t& box, KeySym key) {
    ASSERT_NE(box.window, 0u);
    x.press(box.window, key);
    ASSERT_TRUE(e2e::wait_for([&] { return x.find(box.title) != box.window; }, 60)) << "the box " << box.title << " stayed";
  }
  // Every box the programs of the case showed, in order: its title and its text.
  std::vector<std::pair<std::string, std::string>> logged_boxes() const {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string all = fs::exists(box_log) ? e2e::read_output(box_log) : std::string();
    for (std::size_t at = 0, end; (end = all.find('\x1e', at)) != std::string::npos; at = end + 1) {
      const std::string entry = all.substr(at, end - at);
      const std::size_t split = entry.find('\x1f');
      out.emplace_back(entry.substr(0, split), split == std::string::npos ? "" : entry.substr(split + 1));
    }
    return out;
  }

  // A copy of the sample for one case.
  std::string copy_of_sample(int n) {
    const std::string archive = kit.folder() + "/p" + std::to_string(n) + ".vpa";
    fs::copy_file(OX_SAMPLE_PROJECT, archive, fs::copy_options::overwrite_existing);
    return archive;
  }

  // The change a user makes: the Overview page's items copied onto the Controls page. Where a save
  // landed before, the pages are found as the archive now shows them.
  void copy_overview_onto_controls() {
    const std::string now = e2e::read_output(archive_of_frame);
    if (places_seen.empty()) places_seen = e2e::read_output(project);
    if (now != places_seen) {
      const std::string design = unpacked_design(archive_of_frame);
      places.clear();
      for (const char* title : {"Overview", "Signal flow", "Controls"}) places.emplace(title, place_of(design, title));
      places_seen = now;
    }
    show_page("Overview");
    x.chord(frame, XK_Control_L, XK_a);
    x.chord(frame, XK_Control_L, XK_c);
    show_page("Controls");
    const RECT page = places.at("Controls").view.shown;
    const std::vector<std::uint32_t> before = x.pixels(frame, page);
    x.chord(frame, XK_Control_L, XK_v);
    ASSERT_TRUE(x.wait_changed(frame, page, before)) << "nothing was pasted";
  }

  // Ctrl+S; once the program stopped at its moment, kill -9.
  void save_killed_at_its_moment() {
    x.chord(frame, XK_Control_L, XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return stopped(); }, 120)) << "the save never came to the moment: " << varnu->output();
    kill();
  }

  void kill() {
    ASSERT_TRUE(varnu->signal(SIGKILL));
    ASSERT_TRUE(e2e::wait_for([&] { return !varnu->running(); }, 60));
  }

  // Whether the program is stopped (by the library).
  bool stopped() {
    const std::string stat = e2e::read_output("/proc/" + std::to_string(varnu->pid()) + "/stat");
    const std::size_t end = stat.rfind(')');
    return varnu->running() && end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'T';
  }

  // Ctrl+S of the changed project, over once the archive changed and the File menu opens again.
  void save() {
    const std::string before = e2e::read_output(archive_of_frame);
    x.chord(frame, XK_Control_L, XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_output(archive_of_frame) != before; }, 60)) << "not saved";
    ASSERT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu after Ctrl+S: " << x.shown_windows();
    x.press(frame, XK_Escape);
  }

  // The program's folders for the archive "<stem>.vpa": its project folder and those set aside.
  std::vector<std::string> folders_of(const std::string& archive) const {
    const std::string stem = fs::path(archive).stem().string() + ".";
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(projects()))
      if (entry.is_directory() && entry.path().filename().string().rfind(stem, 0) == 0)
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Whether the start-up on the archive showed the recovery box ("Project Open"), which is
  // answered Cancel (Return) when it did. The start-up is over once the frame's menu opens: a box
  // after the open keeps the frame disabled meanwhile.
  void expect_box_at_the_open(e2e::x11_titles_t& titles, bool expected) {
    if (expected) {
      EXPECT_TRUE(answer_box("Project Open")) << "no box: " << x.shown_windows() << varnu->output();
      return;
    }
    const bool started = open_drawn_menu(frame, XK_f);
    if (started) x.press(frame, XK_Escape);
    if (titles.seen("Project Open")) {
      ADD_FAILURE() << "a box at the open";
      answer_box("Project Open");
    } else {
      EXPECT_TRUE(started) << "no File menu: " << x.shown_windows();
    }
  }

  // Answers the boxes of the open that just started, `count` of them, each once it shows, with the
  // key (Return: Cancel); then no other shows: the frame's menu opens, which a box keeps disabled.
  void answer_boxes_at_the_open(std::size_t count, KeySym answer = XK_Return) {
    for (std::size_t i = 0; i < count; ++i) {
      Window box = 0;
      ASSERT_TRUE(e2e::wait_for([&] { return (box = x.find("Project Open")) != 0 || !varnu->running(); }, 120) && box)
          << "box " << i + 1 << " of " << count << " did not show: " << x.shown_windows() << varnu->output();
      ASSERT_TRUE(recorded().answered_ping(box)) << "box " << i + 1 << " takes no keys";
      x.press(box, answer);
      ASSERT_TRUE(e2e::wait_for([&] { return x.find("Project Open") != box; }, 60)) << "box " << i + 1 << " stayed";
    }
    const bool started = open_drawn_menu(frame, XK_f);
    if (started) x.press(frame, XK_Escape);
    EXPECT_TRUE(started) << "no File menu: " << x.shown_windows();
    EXPECT_EQ(x.find("Project Open"), 0u) << "one box more than the " << count << " expected";
  }

  std::string projects() const { return data + "/Corvale/Varnu/projects/"; }
  // The save records in the program's project folders' base.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(projects()))
      if (entry.path().extension() == ".save") out.push_back(entry.path().filename().string());
    return out;
  }

  // The objects on the page of that title in the design.
  static std::size_t objects_on(const std::string& design_title) {
    std::size_t count = 0;
    for (odb3::instance_t* o : odb3::get_context()->find_all("object_base"))
      if (e2e::describe(o->get_instance("parent")) == design_title) ++count;
    return count;
  }

  std::string archive_of_frame;
  std::string places_seen;  // the archive's bytes that `places` were found on
  int starts = 0;
  const std::string box_log = kit.folder() + "/boxes.log";
};

// A start after the program was killed opens the project without a recovery box where no save with
// work was left unfinished, whatever came to the archive since: killed without a save (a crash, a
// logout), killed after a save that finished, with a colleague's newer copy put over the archive
// since in both; and an unchanged project's save killed while libzip writes. A changed project's
// save killed there is named.
TEST_F(x11_recovery_test, a_start_after_a_kill_names_only_a_save_with_work_that_did_not_finish) {
  // A colleague's copy of the project, with a design the sample does not hold.
  edit_project([] {
    for (odb3::instance_t* a : odb3::get_context()->find_all("device_argument")) a->remove();
  });
  const std::string newer = kit.folder() + "/newer.vpa";
  fs::copy_file(project, newer);
  enum class save_t { none, finished, killed };
  struct row_t {
    const char* what;
    bool change;
    save_t save;
    bool replaced, named;
  };
  const std::vector<row_t> rows = {
      {"no save, a newer copy over the archive since", true, save_t::none, true, false},
      {"a save that finished, a newer copy over the archive since", true, save_t::finished, true, false},
      {"an unchanged project's save killed while libzip writes", false, save_t::killed, false, false},
      {"a changed project's save killed while libzip writes", true, save_t::killed, false, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    archive_of_frame = copy_of_sample(static_cast<int>(&row - rows.data()));
    const std::string name = fs::path(archive_of_frame).filename().string();
    start_on(archive_of_frame, row.save == save_t::killed ? "before-rename:.tmp/" + name : "");
    if (row.change) copy_overview_onto_controls();
    if (row.save == save_t::finished) save();
    if (row.save == save_t::killed)
      save_killed_at_its_moment();
    else
      kill();
    if (HasFatalFailure()) return;
    if (row.replaced) fs::copy_file(newer, archive_of_frame, fs::copy_options::overwrite_existing);

    e2e::x11_titles_t titles{server.name()};
    ASSERT_TRUE(titles.recording()) << "the X server records nothing";
    start_on(archive_of_frame);
    expect_box_at_the_open(titles, row.named);
    exit_without_saving(true);
  }
}

// The way back from the box: Yes opens the kept design in a window of its own, titled with the whole
// path of the project whose work it is, from which the user copies its page into the project and
// which saves it again. While that window shows it, the project's next open names it no more (nor
// could discard it under the window); once it is closed, the next open names it again, saying that
// the project was saved since and the design saved again in its window, and No discards its folder.
TEST_F(x11_recovery_test, a_kept_design_opens_in_a_window_of_its_own_and_goes_when_discarded) {
  archive_of_frame = copy_of_sample(0);
  start_on(archive_of_frame, "before-rename:.tmp/p0.vpa");
  copy_overview_onto_controls();
  save_killed_at_its_moment();
  if (HasFatalFailure()) return;
  const std::vector<std::string> left = folders_of(archive_of_frame);
  ASSERT_EQ(left.size(), 1u);
  // Where the next open sets it aside.
  const std::string kept_folder = projects() + left.front() + ".old0/";
  std::size_t in_archive = 0, in_kept = 0;
  headless(unpacked_design(archive_of_frame), [&] { in_archive = objects_on("Controls"); });
  headless(projects() + left.front() + "/data.qdm", [&] { in_kept = objects_on("Controls"); });
  ASSERT_GT(in_kept, in_archive) << "the kept design holds nothing the archive lacks";

  start_on(archive_of_frame);
  const box_t offered = next_box("Project Open");
  EXPECT_NE(offered.text.find(" did not finish. The design it was writing is kept in " + kept_folder +
                              " and may hold work that " + archive_of_frame + " lacks.\n\nYes opens that design in "
                              "a window of its own, where you can copy its pages into this project. No discards it "
                              "and the work it holds, for good."),
            std::string::npos)
      << offered.text;
  answer(offered, XK_y);
  ASSERT_TRUE(fs::exists(kept_folder + "data.qdm")) << "not set aside as " << kept_folder;
  // The kept design, outside any project, in an instance of its own, ready: it read the design (its
  // output is the program's: a second reader's line) and its start-up is over.
  const std::string kept_title = "Varnu [kept design of " + archive_of_frame + "]";
  const auto read_twice = [&] {
    const std::string out = varnu->output(), line = "Project file was written by";
    const std::size_t first = out.find(line);
    return first != std::string::npos && out.find(line, first + 1) != std::string::npos;
  };
  std::string unready = "not looked at";
  ASSERT_TRUE(e2e::wait_for([&] { return (unready = e2e::project_unready(kept_title, read_twice)).empty(); }, 120))
      << unready << "\n" << x.shown_windows();
  Window kept = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (kept = x.find(kept_title)) != 0; }, 60)) << x.shown_windows();
  // Its lower pane shows "Controls" first, as the frame does; a click where it is empty gives it the
  // keyboard.
  click_read(x, kept, places.at("Controls").view.at(700, 200));
  x.chord(kept, XK_Control_L, XK_a);
  x.chord(kept, XK_Control_L, XK_c);
  // The project's frame brought over it, as a window manager does for the frame clicked.
  XRaiseWindow(x.display(), frame);
  XSync(x.display(), False);
  show_page("Controls");
  const RECT page = places.at("Controls").view.shown;
  const std::vector<std::uint32_t> before = x.pixels(frame, page);
  x.chord(frame, XK_Control_L, XK_v);
  ASSERT_TRUE(x.wait_changed(frame, page, before)) << "nothing was pasted";
  save();
  std::size_t saved_count = 0;
  headless(unpacked_design(archive_of_frame), [&] { saved_count = objects_on("Controls"); });
  EXPECT_EQ(saved_count, in_archive + in_kept);
  exit_without_saving(true);

  // The project again, the kept design still open in its window: no box, and it stays.
  start_on(archive_of_frame);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  EXPECT_TRUE(fs::exists(kept_folder + "data.qdm")) << "discarded under its window";

  // The kept design emptied in its window and saved there (Ctrl+S writes its own file); the window
  // then closes asking nothing.
  const std::string design = e2e::read_output(kept_folder + "data.qdm");
  XRaiseWindow(x.display(), kept);
  XSync(x.display(), False);
  click_read(x, kept, places.at("Controls").view.at(700, 200));
  x.chord(kept, XK_Control_L, XK_a);
  x.press(kept, XK_Delete);
  x.chord(kept, XK_Control_L, XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_output(kept_folder + "data.qdm") != design; }, 60))
      << "not saved in its window";
  ASSERT_TRUE(x.open_menu(kept, XK_f));
  x.press(kept, XK_x);
  EXPECT_TRUE(e2e::wait_for([&] { return x.find(kept_title) == 0; }, 60)) << x.shown_windows();
  EXPECT_TRUE(fs::exists(kept_folder + "data.qdm")) << "opening it discarded it";

  start_on(archive_of_frame);
  const box_t again = next_box("Project Open");
  EXPECT_NE(again.text.find("The design it was writing is kept in " + kept_folder + ", where it was saved again on "),
            std::string::npos)
      << again.text;
  EXPECT_NE(again.text.find(" and " + archive_of_frame + " was saved on "), std::string::npos) << again.text;
  EXPECT_NE(again.text.find(", after that save began: the design may hold work that was not copied into it since."),
            std::string::npos)
      << again.text;
  EXPECT_EQ(again.text.find(" lacks."), std::string::npos) << again.text;
  answer(again, XK_n);
  answer_boxes_at_the_open(0);
  EXPECT_FALSE(fs::exists(kept_folder)) << "No kept " << kept_folder;
  exit_without_saving(true);
  EXPECT_EQ(folders_of(archive_of_frame), std::vector<std::string>{});
}

// A kept design belongs to the archive its save wrote: another project of the same file name in
// another folder opens without a box (whose No could discard it), and the design is still offered
// at its own project's open.
TEST_F(x11_recovery_test, a_kept_design_is_offered_at_its_own_projects_open_and_not_at_a_namesakes) {
  for (const char* folder : {"/a", "/b"}) {
    fs::create_directories(kit.folder() + folder);
    fs::copy_file(OX_SAMPLE_PROJECT, kit.folder() + folder + "/show.vpa");
  }
  const std::string a = kit.folder() + "/a/show.vpa", b = kit.folder() + "/b/show.vpa";
  archive_of_frame = a;
  start_on(a, "before-rename:.tmp/show.vpa");
  copy_overview_onto_controls();
  save_killed_at_its_moment();
  if (HasFatalFailure()) return;
  const std::vector<std::string> left = folders_of(a);
  ASSERT_EQ(left.size(), 1u);
  const std::string design = e2e::read_output(projects() + left.front() + "/data.qdm");

  archive_of_frame = b;
  start_on(b);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  ASSERT_TRUE(fs::exists(projects() + left.front() + "/data.qdm")) << "the namesake's open took it";
  archive_of_frame = a;
  start_on(a);
  answer_boxes_at_the_open(1);
  exit_without_saving(true);
  EXPECT_EQ(e2e::read_output(projects() + left.front() + ".old0/data.qdm"), design);
}

// A save killed right after its new archive took the archive's place landed: the next open names
// nothing, and neither does the open after the next save; no record of it stays. The file renamed
// (mv) before the next open: no box says that save did not finish. Another project's open cannot
// tell where it went (its box says so), and the renamed file's open names nothing and takes what
// the save left.
TEST_F(x11_recovery_test, a_save_killed_once_its_archive_is_in_place_stays_landed) {
  archive_of_frame = copy_of_sample(0);
  start_on(archive_of_frame, "after-rename:" + archive_of_frame);
  copy_overview_onto_controls();
  save_killed_at_its_moment();
  if (HasFatalFailure()) return;
  for (const char* after : {"the kill", "the next save"}) {
    SCOPED_TRACE(std::string("the open after ") + after);
    start_on(archive_of_frame);
    answer_boxes_at_the_open(0);
    if (std::string(after) == "the kill") {
      copy_overview_onto_controls();
      save();
    }
    exit_without_saving(true);
    EXPECT_EQ(records(), std::vector<std::string>{});
    EXPECT_EQ(folders_of(archive_of_frame), std::vector<std::string>{});
  }

  SCOPED_TRACE("the file renamed after the kill");
  const std::string landed = copy_of_sample(1), renamed = kit.folder() + "/renamed1.vpa", other = copy_of_sample(2);
  archive_of_frame = landed;
  start_on(landed, "after-rename:" + landed);
  copy_overview_onto_controls();
  save_killed_at_its_moment();
  if (HasFatalFailure()) return;
  ASSERT_EQ(e2e::command_output("mv '" + landed + "' '" + renamed + "'"), "");
  archive_of_frame = other;
  start_on(other);
  const box_t elsewhere = next_box("Project Open");
  EXPECT_EQ(elsewhere.text.find("did not finish"), std::string::npos) << elsewhere.text;
  EXPECT_NE(elsewhere.text.find("A save of " + landed + " began on "), std::string::npos) << elsewhere.text;
  EXPECT_NE(elsewhere.text.find("; whether it finished is not known."), std::string::npos) << elsewhere.text;
  answer(elsewhere, XK_Return);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  archive_of_frame = renamed;
  start_on(renamed);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(folders_of(landed), std::vector<std::string>{});
  EXPECT_EQ(ox::save_leftovers(landed).files, std::vector<std::string>{});
  for (const auto& [title, text] : logged_boxes()) EXPECT_EQ(text.find("did not finish"), std::string::npos) << text;
}

// A changed project's save killed once its record was written, before it wrote the design: the
// folder holds the archive's design, and the next open names nothing.
TEST_F(x11_recovery_test, a_save_killed_before_it_wrote_the_design_names_nothing) {
  archive_of_frame = copy_of_sample(0);
  start_on(archive_of_frame, "after-rename:.save");
  copy_overview_onto_controls();
  save_killed_at_its_moment();
  if (HasFatalFailure()) return;
  start_on(archive_of_frame);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  EXPECT_EQ(folders_of(archive_of_frame), std::vector<std::string>{});
}

// Whatever lies at a kept folder's record name (a folder, a link, garbage), the design is an
// orphan: whose work it holds is not known. Another project's open, and its own project's moved
// since (mv), each offer it saying what lies there; nothing is written through the link. A new file
// at the project's old path sets the folder aside: its box says what lay at the record's name then,
// and where, not what the program's own record of the move holds.
TEST_F(x11_recovery_test, whatever_lies_at_the_records_name_the_project_opens_and_its_design_is_offered) {
  const std::string target = kit.folder() + "/elsewhere", other = copy_of_sample(9);
  fs::create_directories(kit.folder() + "/moved");
  struct row_t {
    const char* what;
    std::function<void(const std::string& at)> make;
    const char* odd;  // what the box says lies there
  };
  const std::vector<row_t> rows = {
      {"a folder", [](const std::string& at) { fs::create_directory(at); std::ofstream(at + "/x") << "x"; }, "is a folder"},
      {"a link to a file", [&](const std::string& at) { fs::create_symlink(target, at); }, "is a link"},
      {"garbage", [](const std::string& at) { std::ofstream(at) << "\x01\x02 garbage"; }, "is cut short"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(target) << "not the program's";
    archive_of_frame = copy_of_sample(static_cast<int>(&row - rows.data()));
    const std::string name = fs::path(archive_of_frame).filename().string(), saved_as = archive_of_frame,
                      moved = kit.folder() + "/moved/" + name;
    start_on(archive_of_frame, "before-rename:.tmp/" + name);
    copy_overview_onto_controls();
    save_killed_at_its_moment();
    if (HasFatalFailure()) return;
    const std::vector<std::string> left = folders_of(archive_of_frame);
    ASSERT_EQ(left.size(), 1u);
    const std::string record = projects() + "." + left.front() + ".save";
    fs::remove(record);
    row.make(record);
    ASSERT_EQ(e2e::command_output("mv '" + saved_as + "' '" + moved + "'"), "");

    // Its box at each open; the last open discards it (No, then Yes to the plain question).
    std::string kept = projects() + left.front() + "/";
    std::string said = "its record, " + record + ", " + row.odd;
    std::vector<std::string> opens{other, moved};
    const bool blocked = std::string(row.what) == "a folder";
    if (blocked) opens.insert(opens.begin() + 1, saved_as);
    for (const std::string& opened : opens) {
      SCOPED_TRACE("at the open of " + opened);
      if (opened == saved_as) {
        // Another project where the moved one was: the folder in the way is set aside with a record
        // that says what lay at its record's name, which the box tells as it was.
        fs::copy_file(OX_SAMPLE_PROJECT, saved_as);
        kept = projects() + left.front() + ".old0/";
        said = "before the folder was moved, its record, " + record + ", was a folder";
      }
      archive_of_frame = opened;
      start_on(opened);
      const box_t box = next_box("Project Open");
      EXPECT_EQ(box.text.rfind("A design is kept in " + kept + ", but the record of the save that left it cannot be "
                               "trusted: " + said + ". Whose work the design holds, and whether that save finished, "
                               "is not known.\n\nYes opens that design in a window of its own, from which its pages "
                               "can be copied into any project.", 0),
                0u)
          << box.text;
      EXPECT_TRUE(fs::exists(kept + "data.qdm"));
      EXPECT_EQ(e2e::read_output(target), "not the program's");
      if (opened != moved) {
        answer(box, XK_Return);
      } else {
        answer(box, XK_n);
        answer(next_box("Discard Kept Design"), XK_y);
      }
      answer_boxes_at_the_open(0);
      exit_without_saving(true);
    }
    EXPECT_FALSE(fs::exists(kept)) << "not discarded";
    fs::remove_all(record);
  }
}

// Saves killed at every moment of a save, with changes and without, each followed by the next
// start's open: every open names the designs that saves with changes left whole and unsaved (their
// design written, their archive not in place), and nothing else stays of the program's in its
// folders or beside the archive. The moments are the renames and links a save makes, in order:
// its record begun (killed as it is written, and after), its design written and noted, libzip's
// file written and in its folder, the old archive's second name, the new archive noted whole (as
// that is written, and after) and put in place, the backup named.
class x11_recovery_moments_test : public x11_recovery_test {};

TEST_F(x11_recovery_moments_test, killed_saves_at_every_moment_leave_nothing_that_no_open_names_or_removes) {
  struct moment_t {
    std::string when;  // of stop_at, "<when>:<suffix>[#<n>]"
    bool kept;         // with changes, the folder holds work that no archive holds
  };
  archive_of_frame = copy_of_sample(0);
  const std::vector<moment_t> moments = {
      {"before-rename:.save", false},         {"after-rename:.save", false},
      {"before-rename:/data.qdm", false},
      {"after-rename:/data.qdm", true},       {"after-rename:.save#2", true},
      {"before-rename:.tmp/p0.vpa", true},    {"after-rename:.tmp/p0.vpa", true},
      {"after-link:.tmp/p0.vpa.bak", true},   {"before-rename:.save#3", true},
      {"after-rename:.save#3", true},
      {"after-rename:" + archive_of_frame, false},
      {"after-rename:/p0.vpa.bak", false},
  };
  std::size_t kept = 0;
  for (const bool change : {true, false}) {
    for (const moment_t& moment : moments) {
      const std::string& when = moment.when;
      SCOPED_TRACE(when + (change ? ", with changes" : ", without"));
      start_on(archive_of_frame, when);
      answer_boxes_at_the_open(kept);
      if (HasFatalFailure()) return;
      if (change) copy_overview_onto_controls();
      save_killed_at_its_moment();
      if (HasFatalFailure()) return;
      kept += change && moment.kept;
    }
  }
  ASSERT_EQ(kept, 7u);
  // The open after the last kill names each kept design; what else is there is the project's own.
  start_on(archive_of_frame);
  answer_boxes_at_the_open(kept);
  const std::string own =
      fs::path(ox::strip_trailing_backslash(project::project_folder_in(projects(), archive_of_frame).folder))
          .filename()
          .string();
  std::vector<std::string> stray;
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(projects())) {
    const std::string name = entry.path().filename().string();
    static const std::regex kept_one(R"(\.?p0\.\d+\.old\d+(\.save|\.project)?)");
    if (name == own || name == "." + own + ".project") continue;
    if (std::regex_match(name, kept_one)) {
      folders += entry.is_directory();
      continue;
    }
    stray.push_back(name);
  }
  EXPECT_EQ(folders, kept);
  EXPECT_EQ(stray, std::vector<std::string>{}) << "of the program's, and named by no box";
  EXPECT_EQ(ox::save_leftovers(archive_of_frame).files, std::vector<std::string>{});
  exit_without_saving(true);
  // No discards them; then nothing is left at all.
  start_on(archive_of_frame);
  answer_boxes_at_the_open(kept, XK_n);
  exit_without_saving(true);
  EXPECT_EQ(std::distance(fs::directory_iterator(projects()), fs::directory_iterator()), 0)
      << "left in " << projects();
}

// The same kills, with starts that clean up between them: a start without a project, alone in a pid
// namespace of its own, so that it counts itself the only instance. A changed project's save killed
// while libzip writes keeps its folder through every clean-up, named at the next open; an unchanged
// project's save killed after libzip's rename, or after the old archive's second name was made,
// leaves nothing that a clean-up keeps.
class x11_recovery_cleanup_test : public x11_recovery_test {
 protected:
  void start_and_leave_untitled(const plat::testkit::pid_namespace_t& contained) {
    std::vector<std::string> words = contained.words({VARNU_PROGRAM});
    const std::string unshare = words.front();
    words.erase(words.begin());
    varnu = std::make_unique<e2e::program_t>(
        unshare, server.name(), words, kit.folder() + "/untitled" + std::to_string(++starts) + ".txt",
        std::vector<std::string>{"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + config,
                                 "OX_COMMON_APPDATA_DIR=" + data, "XDG_DOCUMENTS_DIR=" + documents});
    ASSERT_EQ(e2e::wait_project_ready(*varnu, "Varnu [untitled0]",
                                      e2e::design_written(data + "/Corvale/Varnu/projects/untitled0")),
              "")
        << varnu->output() << x.shown_windows();
    ASSERT_NE(frame = wait_frame_mapped(x, *varnu, "Varnu [untitled0]"), 0u);
    exit_without_saving(true);
  }
};

TEST_F(x11_recovery_cleanup_test, a_folder_stays_through_the_clean_ups_only_while_a_save_with_work_is_unfinished) {
  const plat::testkit::pid_namespace_t contained = plat::testkit::pid_namespace();
  if (!contained) {
    if (plat::testkit::contained_required())
      FAIL() << contained.why_not << ", and OX_REQUIRE_CONTAINED requires a pid namespace";
    GTEST_SKIP() << contained.why_not << ": a start cleans up only where it counts itself alone"
                 << " (OX_REQUIRE_CONTAINED=1 requires a pid namespace)";
  }
  struct row_t {
    const char* what;
    bool change;
    const char* moment;  // of the save's files in its folder: "<when>:<name>"
    bool kept;
  };
  const std::vector<row_t> rows = {
      {"a changed project's save killed while libzip writes", true, "before-rename:", true},
      {"an unchanged project's save killed after libzip's rename", false, "after-rename:", false},
      {"an unchanged project's save killed after the old archive's second name", false, "after-link:", false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    archive_of_frame = copy_of_sample(static_cast<int>(&row - rows.data()));
    const std::string name = fs::path(archive_of_frame).filename().string();
    start_on(archive_of_frame,
             row.moment + std::string(".tmp/") + name + (std::string(row.moment) == "after-link:" ? ".bak" : ""));
    if (row.change) copy_overview_onto_controls();
    save_killed_at_its_moment();
    if (HasFatalFailure()) return;
    const std::vector<std::string> left = folders_of(archive_of_frame);
    ASSERT_EQ(left.size(), 1u);
    const std::string design = e2e::read_output(data + "/Corvale/Varnu/projects/" + left.front() + "/data.qdm");

    start_and_leave_untitled(contained);
    EXPECT_EQ(folders_of(archive_of_frame), row.kept ? left : std::vector<std::string>{}) << "after a clean-up";

    e2e::x11_titles_t titles{server.name()};
    ASSERT_TRUE(titles.recording()) << "the X server records nothing";
    start_on(archive_of_frame);
    expect_box_at_the_open(titles, row.kept);
    exit_without_saving(true);
    start_and_leave_untitled(contained);
    const std::vector<std::string> kept = folders_of(archive_of_frame);
    if (row.kept) {
      ASSERT_EQ(kept.size(), 1u) << "the clean-up took the kept folder";
      EXPECT_EQ(e2e::read_output(data + "/Corvale/Varnu/projects/" + kept.front() + "/data.qdm"), design);
    } else {
      EXPECT_EQ(kept, std::vector<std::string>{}) << "a folder that no box names and the clean-up keeps";
    }
  }
}

// ---- A kept design belongs to the file its project's archive was, wherever that is now
// Projects moved with the real tools (mv, ln -sfn, a folder renamed and back) between a killed save
// and the opens after it: the program is judged by what its boxes say and what the files hold.
class x11_kept_designs_test : public x11_recovery_test {
 protected:
  // A copy of the sample at the path, its folders made.
  static std::string sample_at(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(OX_SAMPLE_PROJECT, path, fs::copy_options::overwrite_existing);
    return path;
  }
  // A shell command of the user's (mv, ln), which says nothing when it works.
  static void shell(const std::string& command) { ASSERT_EQ(e2e::command_output(command), "") << command; }
  static std::string quoted(const std::string& path) { return "'" + path + "'"; }

  // A changed project's save of the archive killed as libzip writes its new archive beside the old
  // (or, `whole`, once that is whole and the old archive has its second name): the folder it left,
  // with the design it holds.
  std::pair<std::string, std::string> killed_save(const std::string& archive, bool whole = false) {
    archive_of_frame = archive;
    const std::string name = fs::path(archive).filename().string();
    start_on(archive, whole ? "after-link:.tmp/" + name + ".bak" : "before-rename:.tmp/" + name);
    copy_overview_onto_controls();
    save_killed_at_its_moment();
    const std::vector<std::string> left = folders_of(archive);
    EXPECT_EQ(left.size(), 1u);
    if (left.size() != 1) return {};
    return {projects() + left.front() + "/", e2e::read_output(projects() + left.front() + "/data.qdm")};
  }

  // The open of the archive, its boxes answered so, then left.
  void open_and_leave(const std::string& archive, std::size_t boxes = 0) {
    archive_of_frame = archive;
    start_on(archive);
    answer_boxes_at_the_open(boxes);
    exit_without_saving(true);
  }
};

// Another project comes to the path the project had: a link switched to the next show (ln -sfn), a
// folder renamed with another project made at its old path, a file moved with another of its name
// put where it was. The other project opens with no box, whose No could take what it does not
// hold; the project whose work it is, where it is now, is offered it as its own.
TEST_F(x11_kept_designs_test, a_kept_design_is_offered_where_its_project_went_and_not_to_another_at_its_path) {
  const std::string root = kit.folder() + "/k/";
  struct row_t {
    const char* what;
    std::string saved, other_at, moved_to;  // opened for the save; the other project's; the project's now
    std::function<void()> move;
  };
  const std::vector<row_t> rows = {
      {"a link switched", root + "current/l.vpa", root + "current/l.vpa", root + "shows/a/l.vpa",
       [&] { shell("ln -sfn " + quoted(root + "shows/b") + " " + quoted(root + "current")); }},
      {"a folder renamed, another project at its old path", root + "w/r.vpa", root + "w/r.vpa", root + "w2/r.vpa",
       [&] {
         shell("mv " + quoted(root + "w") + " " + quoted(root + "w2"));
         sample_at(root + "w/r.vpa");
       }},
      {"a file moved, another of its name where it was", root + "d/m.vpa", root + "d/m.vpa", root + "e/m.vpa",
       [&] {
         fs::create_directories(root + "e");
         shell("mv " + quoted(root + "d/m.vpa") + " " + quoted(root + "e/m.vpa"));
         sample_at(root + "d/m.vpa");
       }},
  };
  sample_at(root + "shows/a/l.vpa");
  sample_at(root + "shows/b/l.vpa");
  shell("ln -sfn " + quoted(root + "shows/a") + " " + quoted(root + "current"));
  sample_at(root + "w/r.vpa");
  sample_at(root + "d/m.vpa");
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    const auto [kept, design] = killed_save(row.saved);
    if (HasFatalFailure() || kept.empty()) return;
    row.move();
    open_and_leave(row.other_at);
    const auto holds_design = [&] {
      for (const std::string& folder : folders_of(row.saved))
        if (e2e::read_output(projects() + folder + "/data.qdm") == design) return true;
      return false;
    };
    EXPECT_TRUE(holds_design()) << "the other project's open took it";
    archive_of_frame = row.moved_to;
    start_on(row.moved_to);
    const box_t box = next_box("Project Open");
    EXPECT_NE(box.text.find(" and may hold work that " + row.moved_to + " lacks. That save was of the project when it "
                            "was at " + row.saved + ".\n\nYes opens that design in a window of its own, where you "
                            "can copy its pages into this project."),
              std::string::npos)
        << box.text;
    answer(box, XK_Return);
    answer_boxes_at_the_open(0);
    exit_without_saving(true);
    EXPECT_TRUE(holds_design()) << "its project's open took it";
    // Discarded at its project's open, it leaves nothing for the next row's boxes.
    archive_of_frame = row.moved_to;
    start_on(row.moved_to);
    answer_boxes_at_the_open(1, XK_n);
    exit_without_saving(true);
  }
}

// The project's folder away (a disk not mounted: the folder renamed, mv) after a killed save. Another
// project's open offers the design as the work of the project that was there, which is not found;
// while that box shows, a third open names it not; No asks, and No to that keeps it, with what the
// save left beside the archive. Yes at the next such open shows it in a window of its own, titled
// with the project's whole path. The folder back, the project opens though its folder's place is
// held by that window, the design not offered meanwhile; the window closed, the project's open
// offers the design, which holds the work the save was writing.
TEST_F(x11_kept_designs_test, a_kept_design_whose_project_is_away_is_kept_until_discarded_plainly) {
  const std::string w = kit.folder() + "/w/", away = kit.folder() + "/w_away/", a = w + "p.vpa";
  const std::string z = sample_at(kit.folder() + "/z/q.vpa"), y = sample_at(kit.folder() + "/y/r.vpa");
  sample_at(a);
  const auto [kept, design] = killed_save(a, true);
  if (HasFatalFailure() || kept.empty()) return;
  ASSERT_EQ(ox::save_leftovers(a).whole.size(), 1u) << "the save left its new archive whole beside the archive";
  shell("mv " + quoted(ox::strip_trailing_backslash(w)) + " " + quoted(ox::strip_trailing_backslash(away)));

  archive_of_frame = z;
  start_on(z);
  const box_t orphan = next_box("Project Open");
  const std::string whose = "The design it was writing is kept in " + kept + ". It is the work of the project that was "
                            "at " + a + ", which is not found: " + a + " is not there now (moved, renamed or deleted, "
                            "or on a disk or in a folder that is away). The design may hold work that no project here "
                            "holds.\n\nYes opens that design in a window of its own, from which its pages can be copied "
                            "into any project. No asks before discarding it. Cancel keeps it until the next open.";
  EXPECT_NE(orphan.text.find(whose), std::string::npos) << orphan.text;
  EXPECT_EQ(orphan.text.find("this project"), std::string::npos) << orphan.text;
  {
    // Another open meanwhile: the box holds the design, which that open names not.
    std::unique_ptr<e2e::program_t> first = std::move(varnu);
    const Window first_frame = frame;
    const std::size_t shown = logged_boxes().size();
    archive_of_frame = y;
    start_on(y);
    // Its start-up over (its menu opens, which a box would keep disabled), no box of its own.
    EXPECT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu: " << x.shown_windows();
    x.press(frame, XK_Escape);
    EXPECT_EQ(logged_boxes().size(), shown) << logged_boxes().back().second;
    exit_without_saving(true);
    varnu = std::move(first);
    frame = first_frame;
  }
  answer(orphan, XK_n);
  const box_t plainly = next_box("Discard Kept Design");
  EXPECT_EQ(plainly.text, "Discard the design kept in " + kept + "?\n\nIt holds the work of the project that was at " + a +
                              ", which may be found again, and it may be the only copy of that work: discarded, the "
                              "design and its work are gone for good.");
  answer(plainly, XK_n);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  EXPECT_TRUE(e2e::read_output(kept + "data.qdm") == design) << "No discarded it";
  EXPECT_EQ(ox::save_leftovers(away + "p.vpa").whole.size(), 1u) << "what the save left beside the archive went";

  // Cancel keeps it too.
  start_on(z);
  answer(next_box("Project Open"), XK_Escape);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  EXPECT_TRUE(e2e::read_output(kept + "data.qdm") == design) << "Cancel discarded it";
  EXPECT_EQ(ox::save_leftovers(away + "p.vpa").whole.size(), 1u) << "what the save left beside the archive went";

  // Yes: the design in a window of its own, ready.
  start_on(z);
  answer(next_box("Project Open"), XK_y);
  const std::string kept_title = "Varnu [kept design of " + a + "]";
  std::string unready = "not looked at";
  ASSERT_TRUE(e2e::wait_for(
      [&] { return (unready = e2e::project_unready(kept_title, [] { return true; })).empty(); }, 120))
      << unready << "\n" << x.shown_windows();
  ASSERT_TRUE(e2e::wait_for([&] { return x.find(kept_title) != 0; }, 60)) << x.shown_windows();
  answer_boxes_at_the_open(0);
  exit_without_saving(true);

  // The folder back: the project opens beside the folder its window holds, which no box names.
  shell("mv " + quoted(ox::strip_trailing_backslash(away)) + " " + quoted(ox::strip_trailing_backslash(w)));
  open_and_leave(a);
  for (const auto& [title, text] : logged_boxes()) EXPECT_NE(title, "Parse Cmd Line") << text;
  EXPECT_TRUE(e2e::read_output(kept + "data.qdm") == design) << "the project's open took it";

  const HWND window = FindWindowA("oxw::app_frame", kept_title.c_str());
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(e2e::wait_for([&] { return x.find(kept_title) == 0; }, 60)) << x.shown_windows();
  archive_of_frame = a;
  start_on(a);
  const box_t own = next_box("Project Open");
  EXPECT_NE(own.text.find(" and may hold work that " + a + " lacks."), std::string::npos) << own.text;
  answer(own, XK_Return);
  answer_boxes_at_the_open(0);
  exit_without_saving(true);
  const std::vector<std::string> left = folders_of(a);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(e2e::read_output(projects() + left.front() + "/data.qdm") == design) << "not the save's work";
}

// A kill while No discards a kept design (right after its record went, as its folder is emptied,
// and right after its folder went) leaves nothing for good: the next open takes what is left, names
// nothing (the design discarded is not offered again), and no record or marker stays without its
// folder.
TEST_F(x11_kept_designs_test, a_kill_while_no_discards_a_kept_design_leaves_nothing_for_good) {
  const std::string a = sample_at(kit.folder() + "/p.vpa");
  const std::string own =
      fs::path(ox::strip_trailing_backslash(project::project_folder_in(projects(), a).folder)).filename().string();
  for (const std::string& moment :
       {"after-unlink:/." + own + ".old0.save", std::string("before-unlinkat:data.qdm"), "after-rmdir:/" + own + ".old0"}) {
    SCOPED_TRACE(moment);
    const auto [kept, design] = killed_save(a);
    if (HasFatalFailure() || kept.empty()) return;
    start_on(a, moment);
    // Stopped as it discards: the box may stay on the screen.
    x.press(next_box("Project Open").window, XK_n);
    ASSERT_TRUE(e2e::wait_for([&] { return stopped(); }, 120)) << "the discard never came to the moment";
    kill();
    open_and_leave(a);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(projects())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in " << projects();
  }
}

}  // namespace
