// Preferences shared between instances: the bounded wait for the shared mutex, and a save that
// makes another running instance reload, never the saver.
#include "shell_fixture.h"

#include "pref/preferences.h"
#include "win/factory.h"
#include "plat/testkit_files.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

using shell_test::fixture_t;

using plat::testkit::read_file;

class pref_test : public fixture_t {
protected:
  // The file holds a single item, and the tests tell by its value which state they see. The stream
  // closes with the statement, so the file is complete when load() reads it.
  std::string write_prefs(const std::string& name, const std::string& color) {
    const std::string path = kit.folder() + "/" + name;
    std::ofstream(path) << "<root><preferences><item name='color' value='" << color << "'/></preferences></root>";
    return path;
  }
};

// Holds the preferences mutex on a thread of its own until told to let go.
class holder_t {
public:
  // Returns only once the thread has the lock, so a test can count on the mutex being taken.
  holder_t() {
    std::promise<void> held;
    auto ready = held.get_future();
    thread_ = std::thread([this, &held] {
      pref::mutex_t mutex(pref::preferences_mutex_name);
      pref::mutex_t::scoped_lock_t lock(mutex);
      held.set_value();
      // Mutex and lock are locals of this thread, so they are let go when this wait ends and the
      // function returns.
      release_.get_future().wait();
    });
    ready.wait();
  }
  // Call it once, before destruction: a second set_value throws, and without the first the join
  // would wait for ever.
  void release() { release_.set_value(); }
  ~holder_t() { thread_.join(); }

private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST_F(pref_test, a_wait_for_the_mutex_that_runs_out_fails_and_changes_nothing) {
  const std::string path = write_prefs("preferences.xml", "1");
  app::preferences.load(path);
  app::personality.items().set(pref::lock_timeout_item, "100");
  const std::string on_disk = read_file(path);
  // Memory now holds "2" and the file "1", so the checks below can tell whether a failed call
  // touched either.
  app::preferences.items().set("color", "2");
  {
    holder_t holder;
    const std::string expected = "timed out after 100 ms waiting for the mutex 'kivgui_pref_mutex'";
    try {
      app::preferences.save();
      FAIL() << "saved while another instance held the mutex";
    } catch (const ox::exception_t& e) {
      EXPECT_EQ(std::string(e.what()), "preferences not saved to '" + path + "': " + expected);
    }
    EXPECT_THROW(app::preferences.reload(), ox::exception_t);
    // The file is valid and holds "3", so the exception comes from the mutex, and the "2" below
    // shows that nothing was loaded.
    EXPECT_THROW(app::preferences.load(write_prefs("other.xml", "3")), ox::exception_t);
    EXPECT_THROW(app::preferences.save_as(path), ox::exception_t);
    EXPECT_EQ(read_file(path), on_disk);
    EXPECT_EQ(app::preferences.items().get("color", ""), "2");

    // A save that starts while the other instance still holds the mutex waits for it.
    app::personality.items().set(pref::lock_timeout_item, "10000");
    // The save needs a thread of its own, because this one has to let the holder go.
    auto saving = std::async(std::launch::async, [] { app::preferences.save(); });
    EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    holder.release();
    // get() rethrows an exception of the save, which would fail the test.
    saving.get();
  }
  // The reload discards this "0". A "2" afterwards can only come from the file, so the delayed
  // save did write it.
  app::preferences.items().set("color", "0");
  app::preferences.reload();
  EXPECT_EQ(app::preferences.items().get("color", ""), "2");
}

int own_reloads = 0;

class prefs_frame_t : public win::window_t {
public:
  prefs_frame_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::prefs_frame"; }
  LRESULT on_prefs_changed() override {
    ++own_reloads;
    return 0;
  }
};
win::window_t* make_prefs_frame(win::window_spec_t* request) {
  request->style = WS_OVERLAPPEDWINDOW;
  return new prefs_frame_t;
}
// Registers during static initialization, before a test runs, so the layout can name the class.
const win::factory_registrar_t prefs_frame_class("test::prefs_frame", &make_prefs_frame);

// Blocks until the peer writes a line or closes its output, which also keeps the two processes in
// step.
std::string next_line(FILE* in) {
  char line[256] = {};
  if (!std::fgets(line, sizeof line, in)) return "(end)";
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(pref_test, a_save_makes_the_other_instances_reload_and_save_as_tells_nobody) {
  own_reloads = 0;
  const std::string path = write_prefs("preferences.xml", "1");
  app::preferences.load(path);
  const std::string layout = kit.folder() + "/layout.xml";
  std::ofstream(layout) << "<layout><window class='test::prefs_frame' title='saver' id='main_frame'/></layout>";
  // The saver needs a window of the notified class itself; otherwise a count of 0 would prove
  // nothing.
  HWND own = win::load_windows(layout);
  ASSERT_NE(own, nullptr);

  const std::string command = std::string(VARNU_CORE_PEER) + " instance '" + path + "' oxw::prefs_frame";
  FILE* peer = ::popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  // Saving before the peer is ready could let the notification go by unseen.
  ASSERT_EQ(next_line(peer), "ready");
  app::preferences.items().set("color", "2");
  app::preferences.save_as(kit.folder() + "/copy.xml");  // would make the peer reload "1"
  app::preferences.save();
  EXPECT_EQ(next_line(peer), "reloaded 2 other=0");  // the peer's window of another class heard nothing
  EXPECT_EQ(::pclose(peer), 0);
  // A notification still queued for this window would be delivered only here, so the count is
  // checked afterwards.
  kit.pump_until_idle();
  EXPECT_EQ(own_reloads, 0);
  DestroyWindow(own);
}

}  // namespace
