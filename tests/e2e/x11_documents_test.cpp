// The shipped program on a copy of the sample project under a private X server, driven by X input
// as a user drives it: the gain's script edited in the user's editor (the editor stand-in) from
// the popup menu, its save coming back as one undo step; pages exported from the Page menu and
// extracted into numbered page files that read back as those pages; the "Signal flow" page
// printed to a PDF from the File menu; an unchanged project giving way in its frame to another
// opened from the File menu; a project with a design the fuzzer made opened from the File menu of
// a changed project in the instance started for it; a damaged archive opened from the File menu
// told about once, leaving the project in front, and a project open in another instance chosen
// again coming to the front; a project whose design is damaged inside its archive told about once
// and not saved over; the user's own copies beside the project named by no box and kept by Ctrl+S.
// (Saves killed at chosen moments: x11_recovery_test.cpp.)
#include "x11_documents.h"
#include "x11_titles.h"

#include "app/document.h"
#include "ox/archive.h"
#include "ox/files.h"
#include "project/folders.h"
#include "plat/controls.h"
#include "plat/testkit_env.h"
#include "plat/testkit_namespace.h"
#include "win/factory.h"
#include "win/status_bar.h"

#include "odb3/restore.h"
#include "odb3/store.h"
#include "quorin/brevik/script_cipher.h"
#include "stored_document.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::properties_dialog_t;
using e2e::x11_client_t;
using e2e::x11_documents_test;

// 4,096 bytes of a generator seeded so: a design no reader makes sense of.
std::string random_bytes(unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(4096, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A process this test did not start (the program started it), found by its parent and a text of
// its command line and watched by a pid file descriptor until it ends: never signalled.
class started_process_t {
public:
  // The parent's child whose command line holds the text; null when there is none (yet).
  static std::unique_ptr<started_process_t> of(pid_t parent, const std::string& text) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      try {  // a process that ends meanwhile cannot be read
        const std::string status = e2e::read_output(entry.path().string() + "/status");
        if (status.find("\nPPid:\t" + std::to_string(parent) + "\n") == std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        plat::unique_fd_t fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        // Read after the descriptor is held: the pid is still this process's.
        if (fd && e2e::read_output(entry.path().string() + "/cmdline").find(text) != std::string::npos)
          return std::unique_ptr<started_process_t>(new started_process_t(std::move(fd)));
      } catch (const std::exception&) {
      }
    }
    return nullptr;
  }
  // Whether it ended within the time.
  bool ended(int seconds) {
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, seconds * 1000) == 1;
  }

private:
  explicit started_process_t(plat::unique_fd_t fd) : fd_(std::move(fd)) {}
  plat::unique_fd_t fd_;
};


// Each properties dialog of the program closed unchanged, by Escape and by its Cancel button,
// changes nothing: leaving the program afterwards asks nothing. Project Properties also on a project
// without its settings record, as a design made elsewhere may come: closed unchanged, it makes
// none. (Plug-ins' property pages, the device's, are no way of the shipped program.)
TEST_F(x11_documents_test, a_properties_dialog_closed_unchanged_records_nothing) {
  const std::vector<properties_dialog_t> dialogs{
      {XK_f, XK_t, 0, "Project Proper&ties...", "dialog", "Project Properties"},
      {XK_p, XK_o, 3, "Page Pr&operties...", "dialog", "Page Properties"},
      {XK_f, XK_p, 0, "&Preferences...", "property_sheet", "User Preferences"},
      {XK_f, XK_t, 0, "Project Proper&ties...", "dialog", "Project Properties", true},
  };
  const std::map<std::string, POINT> cancel = cancel_buttons(dialogs);
  ASSERT_FALSE(HasFailure());
  for (const properties_dialog_t& d : dialogs) {
    SCOPED_TRACE(std::string(d.title) + (d.without_settings ? " without a settings record" : ""));
    if (d.without_settings) {
      edit_project([] {
        for (odb3::instance_t* s : odb3::get_context()->find_all("settings")) {
          for (odb3::instance_t* a : odb3::get_context()->find_all("device_argument"))
            if (a->get_instance("parent") == s) a->remove();
          s->remove();
        }
      });
      headless(unpacked_design(project),
               [] { EXPECT_TRUE(odb3::get_context()->find_all("settings").empty()); });
    }
    start();
    show_page("Overview");
    for (const bool by_escape : {true, false}) {
      const Window dialog = dialog_from_menu(d.menu, d.entry, d.title);
      ASSERT_NE(dialog, 0u);
      // The click on Cancel is read once the dialog goes, waited for next (the window it would ping
      // goes with it).
      if (by_escape)
        x.press(dialog, XK_Escape);
      else
        x.pointer_click(dialog, cancel.at(d.title));
      ASSERT_TRUE(e2e::wait_for([&] { return x.find(d.title) == 0; }, 60))
          << "the dialog stayed after " << (by_escape ? "Escape" : "Cancel");
    }
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);
    Window ask = 0;
    ASSERT_TRUE(e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0 || !varnu->running(); }, 60));
    if (ask) {
      ADD_FAILURE() << "closing asks to save after the dialog was cancelled";
      EXPECT_TRUE(recorded().answered_ping(ask)) << "the question takes no keys";
      x.press(ask, XK_n);
    }
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  }
}

// Right click on the gain's script, Edit Script Text...: the user's editor ($VISUAL, the stand-in)
// opens a file of the editor folder holding the script's plain text and saves a new text over it.
// The program stores it in the control, tells that it waits for a connection, and one Ctrl+Z takes
// it back: the project saved after each holds the new text, then the old one as the text to send.
TEST_F(x11_documents_test, a_script_edited_in_the_users_editor_comes_back_as_one_undo_step) {
  const std::string editor_log = kit.folder() + "/editor.log",
                    original = "# gain of the sample\ngain.level = -6\n",
                    edited = "# gain of the sample\ngain.level = -12\n";
  start({std::string("VISUAL=") + E2E_EDITOR_STANDIN, "OX_EDITOR_STANDIN_LOG=" + editor_log,
         "OX_EDITOR_STANDIN_SAVE=" + edited, "OX_EDITOR_STANDIN_DELAY=1500"});
  show_page("Signal flow");
  // The right click is read once the program shows its popup menu, waited for next.
  x.pointer_click(frame, places.at("Signal flow").view.at(500, 220), Button3);
  ASSERT_TRUE(e2e::wait_for(
      [] {
        const HWND menu = FindWindowA("#menu_popup", nullptr);
        return menu && IsWindowVisible(menu);
      },
      60))
      << "no popup menu";
  x.press(frame, XK_s);  // Edit &Script Text...

  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_output(editor_log).find('\n') != std::string::npos; }, 60))
      << "no editor started: " << varnu->output();
  const std::string opened = e2e::read_output(editor_log);
  EXPECT_EQ(opened.rfind("opened " + config + "/Corvale/Varnu/ExternalStringEditor/Varnu_2_", 0), 0u)
      << opened;
  EXPECT_NE(
      opened.find(".py " + std::to_string(original.size()) + ": # gain of the sample\\ngain.level = -6\\n\n"),
      std::string::npos)
      << opened;

  // The save comes back; not connected, the program says the change waits.
  ASSERT_TRUE(answer_box(" Live Python Editor", 60)) << "the save did not come back: " << varnu->output();
  ASSERT_TRUE(e2e::wait_for([&] { return x.find(" Live Python Editor") == 0; }, 60));
  EXPECT_EQ(saved_script(), std::pair(edited, edited));

  x.chord(frame, XK_Control_L, XK_z);
  EXPECT_EQ(saved_script().second, original);
  exit_without_saving();
}

// "Overview" and "Signal flow" exported under "lobby" through the Export Page dialog, then
// Extract Exported Pages: the project folder holds lobby.001.page.dat and lobby.002.page.dat,
// numbered in title order, each read back by the document reader as its page with its devices;
// the media plug-in was asked to extract the images once, after the last page.
TEST_F(x11_documents_test, pages_exported_and_extracted_from_the_page_menu_read_back) {
  start();
  const std::string folder = project_folder();
  ASSERT_FALSE(folder.empty());
  for (const char* title : {"Overview", "Signal flow"}) {
    SCOPED_TRACE(title);
    show_page(title);
    Window dialog = dialog_from_menu(XK_p, XK_e, "Export Page");
    ASSERT_NE(dialog, 0u);
    x.press(dialog, XK_space);  // the check box has the focus: exported under the group typed
    x.press(dialog, XK_Tab);
    x.type(dialog, "lobby");
    x.press(dialog, XK_Return);
    ASSERT_TRUE(e2e::wait_for([&] { return x.find("Export Page") == 0; }, 60)) << "the dialog stayed";
  }
  ASSERT_TRUE(x.open_menu(frame, XK_p)) << "no Page menu";
  x.press(frame, XK_x);
  ASSERT_TRUE(e2e::wait_for(
      [&] { return e2e::read_output(outside_log).find("extract_images") != std::string::npos; }, 60))
      << "no extraction: " << varnu->output();

  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().string().ends_with(".page.dat")) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"lobby.001.page.dat", "lobby.002.page.dat"}));
  const std::string log = e2e::read_output(outside_log);
  const std::size_t extracted = log.find("media extract_images ");
  ASSERT_NE(extracted, std::string::npos) << log;
  EXPECT_EQ(log.find("media extract_images ", extracted + 1), std::string::npos) << log;
  EXPECT_NE(log.find(" file_name=" + folder + "lobby.002.page.dat ", extracted), std::string::npos) << log;

  // Read back as the document reader reads them (before the program leaves: the project folder
  // goes with it): each file is one page with what is on it.
  std::map<std::string, std::string> pages;
  headless("", [&] {
    odb3::context_t* c = odb3::get_context();
    for (const char* file : {"lobby.001.page.dat", "lobby.002.page.dat"}) {
      odb3::instance_set_t restored;
      ASSERT_NO_THROW(odb3::restore_file(restored, c->root, c, folder + file, odb3::format_binary)) << file;
      // Read, not inserted: they are ours to free.
      const std::vector<std::unique_ptr<odb3::instance_t>> owned(restored.begin(), restored.end());
      std::string title;
      std::set<std::string> devices;
      for (odb3::instance_t* i : restored) {
        if (i->is_kind_of("page_base")) title += i->get_string("title");
        if (i->is_kind_of("device")) devices.insert(i->get_string("text"));
      }
      for (const std::string& d : devices) title += " " + d;
      pages[file] = title;
    }
  });
  EXPECT_EQ(pages, (std::map<std::string, std::string>{
                       {"lobby.001.page.dat", "Overview Left Right"},
                       {"lobby.002.page.dat", "Signal flow Fader Gain Input Output"}}));
  exit_without_saving();
}

// Export Page's OK, Extract Exported Pages and Validate Wiring each say in the status bar's message
// cell what they did: a new text there after each.
TEST_F(x11_documents_test, export_extract_and_validate_wiring_tell_what_they_did) {
  RECT cell{};
  headless(unpacked_design(project), [&] {
    auto* bar = dynamic_cast<win::status_bar_t*>(win::find_window_by_handle(win::find_window_by_name("status_bar")));
    ASSERT_NE(bar, nullptr);
    RECT part{};
    ASSERT_TRUE(SendMessageA(bar->control(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part)));
    const POINT corner = e2e::within_top_level(bar->control(), {part.left, part.top});
    cell = {corner.x + 2, corner.y + 2, corner.x + (part.right - part.left) - 2, corner.y + (part.bottom - part.top) - 2};
  });
  ASSERT_GT(cell.right, cell.left);
  start();
  show_page("Overview");
  std::vector<std::uint32_t> shown = x.pixels(frame, cell);
  EXPECT_FALSE(e2e::varied(shown)) << "the message cell says something already";
  // The cell shows a text other than before.
  const auto told = [&](const char* what) {
    const bool changed = e2e::wait_for(
        [&] {
          const std::vector<std::uint32_t> now = x.pixels(frame, cell);
          return e2e::varied(now) && now != shown;
        },
        60);
    EXPECT_TRUE(changed) << what << " told nothing";
    shown = x.pixels(frame, cell);
    return changed;
  };

  const Window dialog = dialog_from_menu(XK_p, XK_e, "Export Page");
  ASSERT_NE(dialog, 0u);
  x.press(dialog, XK_space);  // exported under the group typed
  x.press(dialog, XK_Tab);
  x.type(dialog, "lobby");
  x.press(dialog, XK_Return);
  ASSERT_TRUE(told("Export Page"));
  ASSERT_TRUE(x.open_menu(frame, XK_p)) << "no Page menu";
  x.press(frame, XK_x);  // E&xtract Exported Pages
  ASSERT_TRUE(told("Extract Exported Pages"));
  ASSERT_TRUE(x.open_menu(frame, XK_a)) << "no Arrange menu";
  x.press(frame, XK_v);  // &Validate Wiring
  told("Validate Wiring");
  exit_without_saving();
}

// File > Print... on "Signal flow": the output file typed into the Print dialog, Enter prints; the
// PDF's text names the page's devices, and not the other page's.
TEST_F(x11_documents_test, the_signal_flow_page_prints_to_pdf_from_the_file_menu) {
  start();
  show_page("Signal flow");
  const std::string pdf = documents + "/signal_flow.pdf";
  Window dialog = dialog_from_menu(XK_f, XK_r, "Print");
  ASSERT_NE(dialog, 0u);
  x.chord(dialog, XK_Alt_L, XK_f);  // "Output &file:", its text selected: the path typed replaces it
  x.type(dialog, pdf);
  x.press(dialog, XK_Return);
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Print") == 0; }, 60)) << "the dialog stayed";
  ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(pdf); }, 60)) << varnu->output();  // whole once there
  const std::string text = e2e::command_output("pdftotext '" + pdf + "' -");
  for (const char* device : {"Input", "Gain", "Output", "Fader"})
    EXPECT_NE(text.find(device), std::string::npos) << device << " in " << text;
  EXPECT_EQ(text.find("Left"), std::string::npos) << text;
  exit_without_saving();
}

// A new home folder whose desktop names "$HOME/Documents", not made yet: File > Print... and Enter
// print to the default output, print.pdf there, making the folder.
TEST_F(x11_documents_test, printing_to_the_default_output_makes_the_documents_folder_the_desktop_names) {
  const std::string home = kit.folder() + "/home";
  fs::create_directories(home);
  fs::create_directories(config);
  std::ofstream(config + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
  start({"HOME=" + home, "XDG_DOCUMENTS_DIR"});
  show_page("Signal flow");
  const Window dialog = dialog_from_menu(XK_f, XK_r, "Print");
  ASSERT_NE(dialog, 0u);
  x.press(dialog, XK_Return);
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Print") == 0; }, 60)) << "the dialog stayed";
  const std::string pdf = home + "/Documents/print.pdf";
  ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(pdf); }, 60)) << varnu->output();
  EXPECT_NE(e2e::command_output("pdftotext '" + pdf + "' -").find("Gain"), std::string::npos);
  exit_without_saving();
}

// Started on the sample, or with no project (untitled), and nothing changed: another project opened
// with File > Open comes into the same frame in place of the first, whose working folder goes, and
// no instance is started for it; leaving then asks nothing. (With changes, the project goes to an
// instance started for it: the far-numbers scenario below.)
TEST_F(x11_documents_test, an_unchanged_project_gives_way_to_another_opened_from_the_file_menu) {
  const std::string other = kit.folder() + "/other.vpa";
  fs::copy_file(project, other);
  const auto opened_documents = [&] {
    const std::string out = varnu->output(), line = "Project file was written by";
    std::size_t n = 0;
    for (std::size_t at = 0; (at = out.find(line, at)) != std::string::npos; at += line.size()) ++n;
    return n;
  };
  for (const bool untitled : {false, true}) {
    SCOPED_TRACE(untitled ? "started untitled" : "started on the sample");
    if (untitled) {
      varnu = std::make_unique<e2e::program_t>(
          VARNU_PROGRAM, server.name(), std::vector<std::string>{}, kit.folder() + "/untitled.txt",
          std::vector<std::string>{"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + config,
                                   "OX_COMMON_APPDATA_DIR=" + data, "XDG_DOCUMENTS_DIR=" + documents});
      ASSERT_EQ(e2e::wait_project_ready(*varnu, "Varnu [untitled0]",
                                        e2e::design_written(data + "/Corvale/Varnu/projects/untitled0")),
                "")
          << varnu->output() << x.shown_windows();
      ASSERT_NE(frame = wait_frame_mapped(x, *varnu, "Varnu [untitled0]"), 0u);
    } else {
      start();
      show_page("Overview");
    }
    const std::string first = untitled ? data + "/Corvale/Varnu/projects/untitled0/" : project_folder();
    ASSERT_TRUE(fs::is_directory(first)) << first;
    const std::size_t documents_before = opened_documents();
    open_from_file_menu(other);
    std::unique_ptr<started_process_t> started;
    ASSERT_TRUE(e2e::wait_for(
        [&] {
          return x.find("Varnu [other]") != 0 || (started = started_process_t::of(varnu->pid(), other)) != nullptr;
        },
        120))
        << x.shown_windows() << varnu->output();
    if (started) {
      ADD_FAILURE() << "an instance was started for the project";
      ASSERT_TRUE(e2e::wait_for([&] { return x.find_all("Varnu [other]").size() == 1; }, 120)) << x.shown_windows();
      PostMessageA(FindWindowA("oxw::app_frame", "Varnu [other]"), WM_CLOSE, 0, 0);
      EXPECT_TRUE(started->ended(120)) << x.shown_windows();
      exit_without_saving();
      continue;
    }
    EXPECT_EQ(x.find("Varnu [other]"), frame) << "not the same frame: " << x.shown_windows();
    EXPECT_TRUE(e2e::wait_for([&] { return opened_documents() > documents_before; }, 60)) << varnu->output();
    EXPECT_TRUE(e2e::wait_for([&] { return !fs::exists(first); }, 60)) << first << " stays";
    EXPECT_EQ(frames_shown(), std::multiset<std::string>{"Varnu [other]"}) << x.shown_windows();

    exit_without_saving(true);  // leaving the project just opened asks nothing
  }
}

// The sample project with a design that the document fuzzer made (devices whose numbers lie far
// apart: an index of them once looked outside its slots while the design was read, and the
// program died), opened with File > Open from the running sample, whose page the user emptied:
// the instance started for it, as the sample has changes, reads the design (telling of the pieces
// it does not know) and shows the project, and the running program has nothing to tell of it.
TEST_F(x11_documents_test, a_design_with_far_device_numbers_opens_in_the_instance_started_for_it) {
  const std::string far = kit.folder() + "/far_numbers.vpa", folder = kit.folder() + "/far_numbers/";
  ox::unpack_archive(project, folder);
  fs::copy_file(std::string(OX_E2E_SOURCE_DIR) + "/fixtures/far_device_numbers.qdm", folder + "data.qdm",
                fs::copy_options::overwrite_existing);
  ASSERT_GT(ox::pack_folder(folder, far), 0);
  start();
  show_page("Overview");
  const RECT page = places.at("Overview").view.shown;
  const std::vector<std::uint32_t> full = x.pixels(frame, page);
  x.chord(frame, XK_Control_L, XK_a);
  x.press(frame, XK_Delete);
  ASSERT_TRUE(x.wait_changed(frame, page, full)) << "the page was not emptied";
  open_from_file_menu(far);
  // The started instance's standard output is the running program's: read the design, it says
  // who wrote it, after the sample's line.
  const auto opened = [&] {
    const std::string out = varnu->output(), line = "Project file was written by";
    const std::size_t first = out.find(line);
    return first != std::string::npos && out.find(line, first + 1) != std::string::npos;
  };
  // The fuzzer's bytes hold pieces the schema does not know: the started instance says so once
  // it has read them, then shows the project. Or the running program tells that it ended.
  Window told = 0, mismatch = 0;
  ASSERT_TRUE(e2e::wait_for(
      [&] { return (told = x.find("Instance Ended")) != 0 || (mismatch = x.find("File Version Mismatch")) != 0; },
      120))
      << x.shown_windows() << varnu->output();
  ASSERT_EQ(told, 0u) << "the running program tells that the instance started for the project ended: "
                      << varnu->output();
  ASSERT_TRUE(recorded().answered_ping(mismatch)) << "the box takes no keys";
  x.press(mismatch, XK_Return);
  ASSERT_TRUE(e2e::wait_for([&] { return (told = x.find("Instance Ended")) != 0 || opened(); }, 120))
      << x.shown_windows() << varnu->output();
  ASSERT_EQ(told, 0u) << "the running program tells that the instance started for the project ended: "
                      << varnu->output();
  ASSERT_TRUE(e2e::wait_for([&] { return x.find("Varnu [far_numbers]") != 0; }, 60)) << x.shown_windows();
  const HWND started = FindWindowA("oxw::app_frame", "Varnu [far_numbers]");
  ASSERT_NE(started, nullptr);
  PostMessageA(started, WM_CLOSE, 0, 0);
  ASSERT_TRUE(e2e::wait_for([&] { return frames_shown() == std::multiset<std::string>{"Varnu [sample]"}; }, 60))
      << x.shown_windows();
  exit_without_saving();
}

// A copy of the sample whose design inside the archive is damaged, started from a shell: random
// bytes, one record start changed (the records before it make a short design of their own), the
// "Signal flow" page's parent set to none (the page and all on it would open, and the next save
// would drop them), or a repeated text by an index no text defines (the text would be empty).
// One box says why it did not open, nothing asks about the version of a design that is not there,
// and Ctrl+S in the frame that stays says in one box that nothing was saved, leaving the archive
// byte for byte as it was.
TEST_F(x11_documents_test, a_project_whose_design_did_not_open_is_not_saved_over) {
  const std::string folder = kit.folder() + "/bad/";
  ox::unpack_archive(project, folder);
  const std::string design = e2e::read_output(folder + "data.qdm");
  const struct {
    const char* what;
    std::function<std::string()> damaged;
  } kinds[] = {
      {"random bytes",
       [] { return random_bytes(109); }},
      {"a record start changed",
       [&] {
         std::string bytes = design;
         const std::size_t at = bytes.find("}{", bytes.size() / 3);
         if (at == std::string::npos) return std::string();
         bytes[at + 1] = 'X';
         return bytes;
       }},
      // The record and what belongs to it would open, and the next save would drop them.
      {"the \"Signal flow\" page's parent set to none",
       [&] {
         for (const test_main::stored_record_t& record : test_main::stored_records(design))
           if (record.class_name == "page" && record.member("parent").value_at == 665 && design[665] == 1)
             return test_main::with_u32(design, 665, 0);
         return std::string();
       }},
      // It would open with the text empty, and the next save would write it so.
      {"a repeated text's index never defined",
       [&] { return design.substr(257, 5) == std::string("@\x04\0\0\0", 5) ? test_main::with_u32(design, 258, 9999) : std::string(); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::string bytes = kind.damaged();
    ASSERT_FALSE(bytes.empty());
    std::ofstream(folder + "data.qdm", std::ios::binary | std::ios::trunc) << bytes;
    const std::string bad = kit.folder() + "/bad.vpa";
    fs::remove(bad);
    ASSERT_GT(ox::pack_folder(folder, bad), 0);
    const std::string before = e2e::read_output(bad);
    e2e::x11_titles_t titles{server.name()};
    ASSERT_TRUE(titles.recording()) << "the X server records nothing";
    varnu = std::make_unique<e2e::program_t>(
        VARNU_PROGRAM, server.name(), std::vector<std::string>{bad}, kit.folder() + "/bad.txt",
        std::vector<std::string>{"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + user_config,
                                 "OX_COMMON_APPDATA_DIR=" + data, "XDG_DOCUMENTS_DIR=" + documents,
                                 "OX_OUTSIDE_PLUGIN_LOG=" + outside_log});
    ASSERT_TRUE(varnu->started());
    ASSERT_TRUE(answer_box("File open failed")) << "no box: " << x.shown_windows() << varnu->output();
    ASSERT_TRUE(e2e::wait_for([&] { return (frame = x.find("Varnu [bad]")) != 0; }, 60)) << x.shown_windows();
    // The start-up is over once the frame's menu opens: a box after the failed open would keep the
    // frame disabled meanwhile.
    ASSERT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu: " << x.shown_windows();
    x.press(frame, XK_Escape);
    ASSERT_TRUE(e2e::wait_for(
        [&] {
          const auto all = stacked();  // the menu, untitled, gone from the front
          return !all.empty() && !all.back().second.empty();
        },
        30))
        << "the menu stayed open: " << x.shown_windows();
    x.chord(frame, XK_Control_L, XK_s);
    ASSERT_TRUE(answer_box("Project Save", 60)) << "Save said nothing: " << x.shown_windows();
    // Keys are taken in order: once the menu opens again, the save is over, with no second box.
    ASSERT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu after Ctrl+S: " << x.shown_windows();
    x.press(frame, XK_Escape);
    EXPECT_EQ(e2e::read_output(bad), before) << "the archive was written over";
    EXPECT_TRUE(titles.seen("File open failed")) << "the record misses the box that was seen";
    for (const char* box : {"Project Out of Date", "File save failed", "Project Error", "Save As"})
      EXPECT_FALSE(titles.seen(box)) << "a second box: " << box;
    exit_without_saving();
    EXPECT_EQ(e2e::read_output(bad), before);
  }
}

// File > Open, from the sample unchanged, of a copy whose design does not open (random bytes, no
// design at all, XML): one box says why, and after it the program runs on, its frame answering
// the keyboard; the sample and the copy stay byte for byte as they were.
TEST_F(x11_documents_test, a_design_that_does_not_open_from_the_file_menu_leaves_the_program_running) {
  const std::string folder = kit.folder() + "/source/", sample = e2e::read_output(project);
  ox::unpack_archive(project, folder);
  const std::string design = e2e::read_output(folder + "data.qdm");
  const struct {
    const char* what;
    std::function<void()> damage;
  } kinds[] = {
      {"random bytes",
       [&] { std::ofstream(folder + "data.qdm", std::ios::binary | std::ios::trunc) << random_bytes(114); }},
      {"no design", [&] { fs::remove(folder + "data.qdm"); }},
      {"XML", [&] { std::ofstream(folder + "data.qdm", std::ios::trunc) << "<?xml version=\"1.0\"?>\n<odb3_flat/>\n"; }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::ofstream(folder + "data.qdm", std::ios::binary | std::ios::trunc) << design;
    kind.damage();
    const std::string copy = kit.folder() + "/copy.vpa";
    fs::remove(copy);
    ASSERT_GT(ox::pack_folder(folder, copy), 0);
    const std::string copied = e2e::read_output(copy);
    start();
    show_page("Overview");
    open_from_file_menu(copy);
    ASSERT_TRUE(answer_box("File open failed")) << "no box: " << x.shown_windows() << varnu->output();
    // The frame's idle work after the box reached what the open had taken away.
    x11_client_t::pause(1500);
    ASSERT_TRUE(varnu->running()) << "the program ended after the box: " << varnu->output();
    ASSERT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu: " << x.shown_windows() << varnu->output();
    x.press(frame, XK_Escape);
    // As a start on the copy leaves it: an empty frame, and leaving asks nothing.
    exit_without_saving(true);
    EXPECT_EQ(e2e::read_output(project), sample) << "the sample was written";
    EXPECT_EQ(e2e::read_output(copy), copied) << "the copy was written";
  }
}

// File > Open of a damaged archive. From the sample unchanged, which opens it itself: one box says
// why and the sample stays. From the sample with changes: one box says why, and the instance
// started for it goes, so the sample stays in front and the Window menu would list it alone.
// Another instance then chooses the sample from its recent projects: the sample's frame comes to
// the front. Both programs' exits leave no working folder.
TEST_F(x11_documents_test, a_failed_open_says_why_once_and_an_open_project_chosen_again_comes_to_the_front) {
  const std::string damaged = kit.folder() + "/damaged.vpa", other = kit.folder() + "/other.vpa";
  std::ofstream(damaged) << "not an archive";
  fs::copy_file(project, other);
  // Every title any window gets: a second box may be gone again before the screen is looked at.
  e2e::x11_titles_t titles{server.name()};
  ASSERT_TRUE(titles.recording()) << "the X server records nothing";
  start();
  show_page("Overview");
  open_from_file_menu(damaged);
  ASSERT_TRUE(answer_box("Project Error")) << x.shown_windows() << varnu->output();
  // The command is over once the frame's menu opens again: a second box would keep the frame
  // disabled meanwhile.
  ASSERT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu: " << x.shown_windows();
  x.press(frame, XK_Escape);
  EXPECT_TRUE(titles.seen("Project Error")) << "the record misses the box that was seen";
  EXPECT_FALSE(titles.seen("Project Load")) << "a second box";
  EXPECT_EQ(started_process_t::of(varnu->pid(), damaged), nullptr) << "an instance was started";
  EXPECT_EQ(x.find("Varnu [sample]"), frame);

  // With changes (the page emptied), an instance is started for it.
  const RECT page = places.at("Overview").view.shown;
  const std::vector<std::uint32_t> full = x.pixels(frame, page);
  x.chord(frame, XK_Control_L, XK_a);
  x.press(frame, XK_Delete);
  ASSERT_TRUE(x.wait_changed(frame, page, full)) << "the page was not emptied";
  open_from_file_menu(damaged);
  std::unique_ptr<started_process_t> started;
  ASSERT_TRUE(e2e::wait_for([&] { return (started = started_process_t::of(varnu->pid(), damaged)) != nullptr; }, 120))
      << "no instance started for " << damaged;
  ASSERT_TRUE(answer_box("Parse Cmd Line")) << x.shown_windows() << varnu->output();
  // Until the started instance has ended: then it says nothing more, and every title it gave a
  // window is known.
  ASSERT_TRUE(started->ended(120)) << "the instance started for the damaged archive stays: " << x.shown_windows();
  EXPECT_TRUE(titles.seen("Parse Cmd Line")) << "the record misses the box that was seen";
  EXPECT_FALSE(titles.seen("File open failed")) << "a second box";
  const std::multiset<std::string> sample_alone{"Varnu [sample]"};
  EXPECT_TRUE(e2e::wait_for([&] { return frames_shown() == sample_alone; }, 60)) << x.shown_windows();
  EXPECT_EQ(x.find("Parse Cmd Line"), 0u);
  EXPECT_EQ(frame_in_front(), "Varnu [sample]");

  // Another instance in front; File, its recent projects (the other, then the sample), the sample.
  Window second_frame = 0;
  auto second = start_on(other, x, second_frame, "second", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(second_frame, 0u);
  ASSERT_TRUE(e2e::wait_for([&] { return frame_in_front() == "Varnu [other]"; }, 60)) << x.shown_windows();
  x.pointer_to(second_frame, {900, 650});  // clear of the menu, whose selection would follow it
  ASSERT_TRUE(open_drawn_menu(second_frame, XK_f)) << "no File menu";
  // Up from below: Exit, Preferences, the two print entries and the four project entries, then
  // the last recent project, the sample. Each key is taken once the selection is drawn moved.
  const Window menu = stacked().back().first;
  XWindowAttributes shown{};
  ASSERT_TRUE(XGetWindowAttributes(x.display(), menu, &shown));
  const RECT whole{0, 0, shown.width, shown.height};
  for (int i = 0; i < 9; ++i) {
    const std::vector<std::uint32_t> before = x.pixels(menu, whole);
    x.press(second_frame, XK_Up);
    ASSERT_TRUE(x.wait_changed(menu, whole, before)) << "Up " << i << " was not taken";
  }
  x.press(second_frame, XK_Return);
  EXPECT_TRUE(e2e::wait_for([&] { return frame_in_front() == "Varnu [sample]"; }, 60))
      << x.shown_windows() << second->output();
  // The instance started for the sample has ended; the frames are the two programs'.
  const std::multiset<std::string> both{"Varnu [other]", "Varnu [sample]"};
  EXPECT_TRUE(e2e::wait_for([&] { return frames_shown() == both; }, 60)) << x.shown_windows();

  // Each program's exit takes its project's working folder: none is left, nor anything beside.
  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [other]"), WM_CLOSE, 0, 0);
  EXPECT_EQ(second->wait(120), 0) << second->output();
  exit_without_saving();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(data + "/Corvale/Varnu/projects"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The user's own copies of the project beside it, named as people name them ("sample.vpa.friday.bak",
// "sample.vpa.before.tmp", six-letter words where a save's name has its mark, a save's own name
// with a word after it): the start names them in no box, and Ctrl+S, which removes what killed
// saves left, leaves each as it was.
TEST_F(x11_documents_test, the_users_own_copies_beside_the_project_are_named_by_no_box_and_kept_by_a_save) {
  // Copies by a save's own name and a word more, as a user names a copy of a save's file.
  const std::string own = ox::create_own_file(project, ".tmp");
  fs::remove(own);
  const std::string own_suffix = own.substr(project.size());
  const std::vector<std::string> copies = {".friday.bak", ".backup.bak", ".monday.bak", ".before.tmp",
                                           ".before.tmp.monday", ".Ab12Cd.bak", ".fridaysunday.tmp",
                                           own_suffix + ".backup", own_suffix + ".monday"};
  const std::string bytes = e2e::read_output(project);
  for (const std::string& copy : copies) fs::copy_file(project, project + copy);
  e2e::x11_titles_t titles{server.name()};
  ASSERT_TRUE(titles.recording()) << "the X server records nothing";
  start();
  // The start-up is over once the frame's menu opens: a box after the open keeps the frame
  // disabled meanwhile.
  const bool started = open_drawn_menu(frame, XK_f);
  ASSERT_FALSE(titles.seen("Project Open")) << "a box at the open";
  ASSERT_TRUE(started) << "no File menu: " << x.shown_windows();
  x.press(frame, XK_Escape);

  show_page("Overview");
  const RECT page = places.at("Overview").view.shown;
  const std::vector<std::uint32_t> full = x.pixels(frame, page);
  x.chord(frame, XK_Control_L, XK_a);
  x.press(frame, XK_Delete);
  ASSERT_TRUE(x.wait_changed(frame, page, full)) << "the page was not emptied";
  x.chord(frame, XK_Control_L, XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_output(project) != bytes; }, 60)) << "not saved";
  // Keys are taken in order: once the menu opens again, the save is over.
  ASSERT_TRUE(open_drawn_menu(frame, XK_f)) << "no File menu after Ctrl+S: " << x.shown_windows();
  x.press(frame, XK_Escape);
  for (const std::string& copy : copies) EXPECT_EQ(e2e::read_output(project + copy), bytes) << copy;
  EXPECT_FALSE(titles.seen("Project Open")) << "a box";
  exit_without_saving(true);
  for (const std::string& copy : copies) EXPECT_EQ(e2e::read_output(project + copy), bytes) << copy;
}

}  // namespace
