// One project file in a folder two people save to, under a private X server: two instances of the
// shipped program on it, each with data and configuration folders of its own as two users have
// (the single-open guard keys on the project's working folder, which lies in the user's data
// folder, so neither is told of the other). Each deletes a device and saves: a save over the file
// that the other saved since asks first, and each answer (Cancel, overwrite, save elsewhere) does
// what it says, leaving nothing of its own beside the file when it saves nothing.
#include "x11_shipped.h"

#include "doc/viewer.h"
#include "win/idle.h"

#include <X11/Xatom.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;

class x11_shared_project_test : public e2e::shipped_fixture_t {
protected:
  // One user's program on the shared project.
  struct user_t {
    std::string name;
    std::unique_ptr<e2e::program_t> program;
    Window frame = 0;  // its X window
    HWND hwnd = nullptr;  // the same frame as this process sees it
  };

  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(kit.folder() + "/shared");
    fs::copy_file(project, shared);
    // The page as it is drawn without each device the users delete, deleted as they do it.
    flow = place_of(unpacked_design(shared), "Signal flow", [&] {
      for (const auto& [name, at] : {std::pair{"Output", POINT{470, 110}}, std::pair{"Input", POINT{70, 110}}}) {
        for (doc::viewer_t* v : doc::all_viewers())
          if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Signal flow") {
            const doc::pointd_t p = v->page_to_window({double(at.x), double(at.y)});
            kit.click(v->hwnd(), {static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
            kit.pump_until_idle();
            kit.press(VK_DELETE);
          }
        kit.pump_until_idle();
        win::run_idle_actions();
        kit.pump_until_idle();
        ASSERT_EQ(named("device", name), nullptr) << name << " not deleted";
        without[name] = e2e::picture_of(app::main_frame_window);
        odb3::get_context()->undo();
        kit.pump_until_idle();
      }
      app::mark_document_saved();
    });
  }

  // The user's program on the shared project, in front once it shows it.
  void start(user_t& user) {
    const std::string home = kit.folder() + "/" + user.name;
    for (const char* folder : {"/data", "/config", "/documents"}) fs::create_directories(home + folder);
    Window any = 0;
    user.program = start_on(shared, x, any, user.name,
                            {"OX_COMMON_APPDATA_DIR=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
                             "XDG_DOCUMENTS_DIR=" + home + "/documents"});
    ASSERT_TRUE(user.program->running()) << user.program->output();
    ASSERT_TRUE(e2e::wait_for([&] { return (user.frame = frame_of(user.program->pid())) != 0; }, 60))
        << x.shown_windows();
    for (HWND w = FindWindowExA(nullptr, nullptr, "oxw::app_frame", nullptr); w && !user.hwnd;
         w = FindWindowExA(nullptr, w, "oxw::app_frame", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      if (static_cast<pid_t>(process) == user.program->pid()) user.hwnd = w;
    }
    ASSERT_NE(user.hwnd, nullptr);
    ASSERT_TRUE(e2e::wait_for([&] { return in_front() == user.frame; }, 60)) << x.shown_windows();
  }

  // The program's frame: the X window titled with the project whose _NET_WM_PID is its process.
  Window frame_of(pid_t pid) {
    const Atom pid_atom = XInternAtom(x.display(), "_NET_WM_PID", False);
    for (Window w : x.find_all("Varnu [sample]")) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      long value = 0;
      if (XGetWindowProperty(x.display(), w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        if (format == 32 && count == 1) value = *reinterpret_cast<long*>(data);
        XFree(data);
      }
      if (value == pid) return w;
    }
    return 0;
  }

  // The program frame in front: of the viewable top-level X windows titled with the project, the
  // one stacked highest (floaters of the programs may lie above it).
  Window in_front() {
    Window root = 0, parent = 0, *children = nullptr, top = 0;
    unsigned count = 0;
    if (!XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      char* name = nullptr;
      if (XGetWindowAttributes(x.display(), children[i], &a) && a.map_state == IsViewable &&
          XFetchName(x.display(), children[i], &name) && name) {
        if (std::string(name) == "Varnu [sample]") top = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return top;
  }

  // The user brings the program forward (as the Window menu's instance list does) and deletes the
  // device at the point of "Signal flow": clicked, Delete; waits until its place shows the empty
  // page.
  void delete_device(user_t& user, const std::string& device, double page_x, double page_y) {
    SetForegroundWindow(user.hwnd);
    ASSERT_TRUE(e2e::wait_for([&] { return in_front() == user.frame; }, 60)) << x.shown_windows();
    ASSERT_TRUE(e2e::show_page(x, user.frame, flow)) << user.name << ": \"Signal flow\" not shown";
    const RECT inside = flow.view.around(page_x, page_y, 3);
    const std::vector<std::uint32_t> empty = without.at(device).of(inside);
    ASSERT_NE(flow.page.of(inside), empty) << "no device there";
    // The key follows the click, read by the program: it reaches the viewer the click focused.
    ASSERT_NO_FATAL_FAILURE(click_read(x, user.frame, flow.view.at(page_x, page_y)));
    x.press(user.frame, XK_Delete);
    ASSERT_TRUE(x.wait_shows(user.frame, inside, empty))
        << user.name << ": not deleted: " << e2e::describe(x.pixels(user.frame, inside));
  }

  // File > Save; `answer` is the key given to a question about the file having changed, 0 when
  // none may come. Waits for the project file to change, or for the question.
  void save(user_t& user, KeySym answer) {
    const std::string before = e2e::read_file(shared);
    ASSERT_TRUE(x.open_menu(user.frame, XK_f)) << user.name << ": no File menu";
    x.press(user.frame, XK_s);
    Window asked = 0;
    ASSERT_TRUE(e2e::wait_for(
        [&] { return (asked = x.find("Project Save")) != 0 || e2e::read_file(shared) != before; }, 60))
        << user.name << ": not saved, nothing asked: " << x.shown_windows();
    if (!answer) {
      ASSERT_EQ(asked, 0u) << user.name << ": asked about a file only this program saved";
      return;
    }
    ASSERT_NE(asked, 0u) << user.name << ": the save over the other's work asked nothing";
    ASSERT_TRUE(answers(asked)) << user.name << ": the question does not answer";
    x.press(asked, answer);
    ASSERT_TRUE(e2e::wait_for([&] { return x.find("Project Save") == 0; }, 60)) << "the question stayed";
  }

  // The devices of "Signal flow" in a project file.
  std::set<std::string> devices_in(const std::string& archive) {
    std::set<std::string> out;
    headless(unpacked_design(archive), [&] {
      for (odb3::instance_t* d : odb3::get_context()->find_all("device")) {
        odb3::instance_t* page = d->get_instance("parent");
        if (page && page->has_member("title") && page->get_string("title") == "Signal flow")
          out.insert(d->get_string("text"));
      }
    });
    return out;
  }

  // File > Exit; a question about unsaved changes is answered No.
  void leave(user_t& user) {
    ASSERT_TRUE(x.open_menu(user.frame, XK_f)) << user.name << ": no File menu";
    x.press(user.frame, XK_x);
    Window ask = 0;
    if (e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0 || !user.program->running(); }, 60) && ask) {
      EXPECT_TRUE(answers(ask)) << user.name << ": the question does not answer";
      x.press(ask, XK_n);
    }
    EXPECT_EQ(user.program->wait(120), 0) << user.program->output();
  }

  x11_client_t x{server.name()};
  const std::string shared = kit.folder() + "/shared/sample.vpa";
  place_t flow;
  std::map<std::string, e2e::picture_t> without;  // the frame as drawn without the device
};

// Ann and Bo open the project. Bo deletes the output and saves. Ann deletes the input and saves:
// she is asked, and Cancel saves nothing (no ".tmp" left either). She saves again and overwrites:
// the file holds her work, its ".bak" Bo's. Bo saves again: asked, he saves his work elsewhere, and
// the file keeps Ann's.
TEST_F(x11_shared_project_test, a_save_over_the_file_another_saved_since_asks_first) {
  const std::set<std::string> all{"Fader", "Gain", "Input", "Output"};
  ASSERT_EQ(devices_in(shared), all);
  user_t ann, bo;
  ann.name = "ann";
  bo.name = "bo";
  start(ann);
  if (HasFatalFailure()) return;
  start(bo);
  if (HasFatalFailure()) return;
  ASSERT_NE(ann.frame, bo.frame);

  delete_device(bo, "Output", 470, 110);  // Output, 440,60 to 560,120
  if (HasFatalFailure()) return;
  save(bo, 0);
  if (HasFatalFailure()) return;
  const std::set<std::string> bos{"Fader", "Gain", "Input"}, anns{"Fader", "Gain", "Output"};
  ASSERT_EQ(devices_in(shared), bos);

  delete_device(ann, "Input", 70, 110);  // Input, 40,60 to 160,120
  if (HasFatalFailure()) return;
  const std::string bo_saved = e2e::read_file(shared);
  save(ann, XK_Escape);
  if (HasFatalFailure()) return;
  EXPECT_EQ(e2e::read_file(shared), bo_saved) << "Cancel saved";
  EXPECT_FALSE(fs::exists(shared + ".tmp"));

  save(ann, XK_y);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::read_file(shared + ".bak") == bo_saved; }, 60));
  EXPECT_EQ(devices_in(shared), anns);
  EXPECT_EQ(devices_in(shared + ".bak"), bos);

  // Bo's next save: asked; "No" saves elsewhere, through the Save As dialog.
  const std::string elsewhere = kit.folder() + "/bo.vpa", ann_saved = e2e::read_file(shared);
  SetForegroundWindow(bo.hwnd);
  ASSERT_TRUE(e2e::wait_for([&] { return in_front() == bo.frame; }, 60)) << x.shown_windows();
  save(bo, XK_n);
  if (HasFatalFailure()) return;
  Window dialog = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (dialog = x.find("Save As")) != 0; }, 60)) << x.shown_windows();
  ASSERT_TRUE(answers(dialog)) << "the dialog does not answer";
  x.chord(dialog, XK_Alt_L, XK_n);  // "File &name:"
  x.type(dialog, elsewhere);
  x.press(dialog, XK_Return);
  ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(elsewhere) && x.find("Save As") == 0; }, 60))
      << x.shown_windows() << bo.program->output();
  EXPECT_EQ(e2e::read_file(shared), ann_saved);
  EXPECT_EQ(devices_in(elsewhere), bos);

  leave(bo);
  leave(ann);
  for (const auto& entry : fs::directory_iterator(kit.folder() + "/shared"))
    EXPECT_TRUE(entry.path() == shared || entry.path() == shared + ".bak") << entry.path();
}

}  // namespace
