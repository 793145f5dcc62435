// The fake host: references into the shell's test plug-in, misses, host commands, the interface
// objects it hands out, timers, and fake_varnu as a second process.
#include "fake_host/drawing.h"
#include "fake_host/host.h"

#include "app/settings.h"
#include "fun/interfaces.h"
#include "fun/manager.h"

#include "odb3/class.h"
#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "plat/dialog.h"
#include "plat/testkit.h"
#include "plat/testkit_child.h"
#include "plat/unique_fd.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using fake_host::host_t;
using fake_host::string_map_t;

// Gives each test a fresh host in the kit's folder. The kit is declared first because the host is
// built from its folder and has to be destroyed before it. Whatever the kit complains of becomes a
// test failure.
class fake_host_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  host_t host{kit.folder(), {KIV_PROBE_DIR}};
};

TEST_F(fake_host_test, runs_plugin_functions_with_the_event_it_prepares) {
  string_map_t environment{{"in", "x"}};
  string_map_t results;
  fun::event_t event;
  event.environment = environment;
  event.argument = "arg";
  // Called through execute rather than run, because run offers no way to set the event's argument.
  host.execute("@DLL:kiv_probe.dll:members", event);
  EXPECT_TRUE(event.result);
  // The plug-in joins the environment's "in" and the argument: "x" and "arg" give "x/arg".
  EXPECT_EQ(event.results["out"], "x/arg");
  EXPECT_EQ(event.environment["touched"], "yes");

  // The objects the event hands out come from the host.
  ASSERT_TRUE(host.run("@DLL:kiv_probe.dll:objects", environment, &results));
  EXPECT_EQ(results["application"], "object");
  EXPECT_EQ(results["window"], "object");
  EXPECT_EQ(results["context"], "object");
  EXPECT_EQ(results["page"], "object");
  EXPECT_EQ(results["odb3_context"], "set");
}

TEST_F(fake_host_test, misses_leave_the_event_as_it_was) {
  // Has to be set up before the run, since a DLL that cannot be loaded brings up this message box.
  // One answer is given for two misses: only the absent DLL asks, the missing function in a loaded
  // one does not.
  kit.expect_message_box("^Plugin Error$", "^Failed to load plugin DLL absent_plugin.dll : ", IDOK);
  string_map_t environment{{"k", "v"}};
  EXPECT_FALSE(host.run("@DLL:absent_plugin.dll:run", environment));
  EXPECT_FALSE(host.run("@DLL:kiv_probe.dll:no_such_function", environment));
  EXPECT_EQ(environment, (string_map_t{{"k", "v"}}));
  // An answer left over would mean that the box never came up.
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(fake_host_test, records_host_commands_and_runs_the_working_ones) {
  string_map_t environment{{"page_class", "page"}};
  // A @KIV reference names a host command; it arrives in on_command with the environment as its
  // arguments.
  host.run("@KIV:app_insert_page", environment);
  environment = {{"args", "/open=\"a b.zip\""}};
  // No launch program is set here, so the line is recorded and no process starts.
  host.run("@KIV:launch_instance", environment);
  // Emptied because run writes the environment back, and the launch arguments would otherwise be
  // passed to the next command.
  environment = {};
  host.run("@KIV:repaint", environment);

  ASSERT_EQ(host.commands().size(), 3u);
  EXPECT_EQ(host.commands()[0].name, "app_insert_page");
  EXPECT_EQ(host.commands()[2].name, "repaint");
  // The search by the base class finds the derived "page" as well.
  ASSERT_EQ(host.context().find_all("page_base").size(), 1u);
  EXPECT_EQ(host.context().find_all("page_base")[0]->get_instance("parent"), host.context().root);
  EXPECT_EQ(host.launches(), (std::vector<std::string>{"/open=\"a b.zip\""}));

  // An unknown class is reported on the console and changes nothing.
  environment = {{"page_class", "no_class"}};
  // create_instance throws for the unknown class; the command aborts its operation and the message
  // goes to the console, not to this test.
  host.run("@KIV:app_insert_page", environment);
  EXPECT_NE(host.console().find("command app_insert_page failed"), std::string::npos);
  EXPECT_EQ(host.context().find_all("page_base").size(), 1u);
}

TEST_F(fake_host_test, raw_files_save_and_restore_the_document) {
  const std::string file = kit.folder() + "/design.qdm";
  string_map_t environment{{"page_class", "page"}};
  host.run("@KIV:app_insert_page", environment);
  host.run("@KIV:app_insert_page", environment);
  environment = {{"file_name", file}};
  host.run("@KIV:file_save_raw", environment);
  ASSERT_TRUE(std::filesystem::exists(file));

  // The document is emptied first, so the pages found after the load can only have come from the
  // file.
  host.context().begin_operation("clear");
  host.context().remove_all();
  host.context().commit_operation();
  EXPECT_TRUE(host.context().find_all("page_base").empty());
  host.run("@KIV:file_open_raw", environment);
  // Two pages, not four: the load replaces the document instead of adding to it.
  EXPECT_EQ(host.context().find_all("page_base").size(), 2u);
  // Equal counts mean that a freshly loaded document has no unsaved changes.
  EXPECT_EQ(host.saved_undo_count(), host.context().get_undo_count());
}

TEST_F(fake_host_test, application_object_serves_settings_windows_and_timers) {
  kiv::ref_t<kiv::application_if> application = fun::interface_source().application();
  ASSERT_TRUE(application);
  EXPECT_EQ(application->program_folder, kit.folder() + "/program/");
  EXPECT_TRUE(std::filesystem::is_directory(application->data_folder));

  // Each getter makes a new object, yet the value lasts, because the object writes through to the
  // global settings.
  application->get_environment()->set("project_name", "demo");
  EXPECT_EQ(app::environment.items().get("project_name", ""), "demo");
  // The list pointer leads into the settings themselves, so push_back needs no set after it.
  application->get_personality()->get_list("on_save_functions")->push_back("@KIV:repaint");
  EXPECT_EQ(app::personality.list("on_save_functions").size(), 1u);
  application->get_preferences()->get_map("recent")->set("recent_file_0", "a.zip");
  application->get_preferences()->save();
  application->get_preferences()->save();
  // Two saves through two separate objects, counted together in the host. Saving the environment
  // or the personality would not count.
  EXPECT_EQ(host.preference_saves(), 2);

  EXPECT_EQ(application->get_window("main_frame")->hwnd, host.main_frame());
  // The reference is not empty for an unknown name; only its handle is null.
  EXPECT_EQ(application->get_window("nothing")->hwnd, nullptr);
  application->get_window("status_bar")->configure("|cell|text|icon|tip");
  EXPECT_EQ(host.status_texts(), (std::vector<std::string>{"|cell|text|icon|tip"}));

  application->print("a");
  application->print_line("b");
  // print adds no line break and print_line adds one, so "a" and "b" end up on the same line.
  EXPECT_EQ(host.console(), "ab\n");

  // Ids are handed out from 0 in order of creation. This timer is never fired, so its long period
  // costs nothing.
  EXPECT_EQ(application->set_timer("@DLL:kiv_probe.dll:count", 100), 0);
  EXPECT_EQ(application->set_timer("@KIV:repaint", 50), 1);
  EXPECT_TRUE(host.fire_timer(1));
  application->kill_timer(1);
  // A killed timer keeps its id but refuses to fire, which is why the single repaint below comes
  // from the first firing.
  EXPECT_FALSE(host.fire_timer(1));
  ASSERT_EQ(host.commands().size(), 1u);
  EXPECT_EQ(host.commands()[0].name, "repaint");
}

TEST_F(fake_host_test, window_commands_run_as_app_scripts_and_go_with_their_object) {
  kiv::ref_t<kiv::window_if> frame = fun::interface_source().application()->get_window("main_frame");
  // The script runs the command named after "execute", and page_class travels along in the same
  // arguments to reach it.
  const std::int32_t id = frame->add_command("Insert", "app_script", "execute:@KIV:app_insert_page;page_class:page;");
  // Read before the command is sent, to be compared with the count after it.
  const std::int32_t undo_count = host.context().get_undo_count();
  // Sent, not posted: frame_proc, the script and the nested page command have all finished when
  // this returns, so no message loop is needed.
  frame->send_command(id);
  EXPECT_EQ(host.context().find_all("page_base").size(), 1u);
  EXPECT_EQ(host.context().get_undo_count(), undo_count + 1);  // one undoable step, the command's own
  // The script itself and the page command it ran, in that order, as a command is recorded before
  // it is carried out.
  ASSERT_EQ(host.commands().size(), 2u);
  EXPECT_EQ(host.commands()[0].args.at("execute"), "@KIV:app_insert_page");

  frame = {};  // the last release takes the command away
  // Drops the two commands recorded above, so that a single entry after this would betray a
  // command still registered.
  host.clear_commands();
  SendMessageA(host.main_frame(), WM_COMMAND, static_cast<WPARAM>(id), 0);
  EXPECT_TRUE(host.commands().empty());
}

TEST_F(fake_host_test, documents_and_instances_over_the_object_database) {
  kiv::ref_t<kiv::context_if> context = fun::interface_source().context(&host.context());
  context->begin_operation("add");
  kiv::instance_ref_t argument = context->create_instance("device_argument");
  argument->set_string("ruid", "oxcman_poll_rate");
  argument->set_int("value", 250);
  // The parent is given before the insertion, and both lie inside the operation, so they are
  // undone together.
  argument->set_instance("parent", context->get_root());
  argument->insert();
  context->commit_operation();

  EXPECT_TRUE(context->is_modified());
  kiv::instance_vector_t found = context->find_equal_to_string("device_argument", "ruid", "oxcman_poll_rate");
  ASSERT_EQ(found.size(), 1u);
  // The value was set as the integer 250 and is read back as text.
  EXPECT_EQ(found[0]->get_string("value"), "250");
  // Interface objects are wrappers, so identity is checked on the database instance beneath them.
  EXPECT_EQ(found[0]->get_instance("parent")->get_odb3_instance(), host.context().root);
  EXPECT_TRUE(found[0]->is_kind_of("object"));
  EXPECT_THROW(context->create_instance("no_class"), std::exception);
  EXPECT_THROW(context->find_all("no_table"), std::exception);

  // An object over no instance answers only is_valid and the raw pointers.
  kiv::instance_ref_t empty = fun::interface_source().instance(nullptr);
  EXPECT_FALSE(empty->is_valid());
  EXPECT_THROW(empty->get_string("name"), std::exception);

  // Instances made and never inserted are freed with the host (the leak checker sees to it).
  context->create_instance("page");
}

// A page class whose insertion fails after the instance entered the document: the rollback of
// the operation then frees it.
class failing_insert_t : public odb3::handles_instance_change_notifications_t {
public:
  // Throws when the page is already in the document, so its insert count is above 0 and
  // app_insert_page leaves the freeing to the rollback.
  void instance_inserted(odb3::instance_t*) override { throw ox::exception_t("refused"); }
  void instance_removed(odb3::instance_t*) override {}
  void instance_changed(odb3::instance_t*, const std::string&, const odb3::value_t&, const odb3::value_t&,
                        std::uint32_t) override {}
  void dump(odb3::text_lines_t& lines) override { lines.push_back("failing_insert_t"); }
};

void add_fragile_page(odb3::context_t& context) {
  // Static, because the class keeps a plain pointer to the monitor and may outlast both the host
  // and this call.
  static failing_insert_t refuse;
  // The context is shared by successive hosts and may still have the class from an earlier case;
  // making it again would add a second one or a second monitor.
  if (!context.get_class("fragile_page", false))
    context.create_subclass("fragile_page", context.get_class("page"))->add_monitor(&refuse);
}

// Each case ends with the host, whose clean-up must not touch what the context freed (the
// sanitizer build sees to it), and leaves no page behind.
TEST(fake_host_failures, instances_the_context_freed_are_left_to_it) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  struct case_t {
    const char* name;
    std::function<void(host_t&, kiv::context_if&)> run;
  };
  // The cases differ in who owns the page when the host goes: a host command's rollback, the
  // rollback after a failed insert through an object, the rollback after the raw pointer was
  // taken, and the host itself for a page that was never inserted.
  const case_t cases[] = {
      {"insert_page refused",
       [](host_t& host, kiv::context_if&) {
         string_map_t environment{{"page_class", "fragile_page"}};
         host.run("@KIV:app_insert_page", environment);
         EXPECT_NE(host.console().find("command app_insert_page failed"), std::string::npos);
       }},
      {"insert refused, operation aborted",
       [](host_t&, kiv::context_if& context) {
         context.begin_operation("add");
         kiv::instance_ref_t page = context.create_instance("fragile_page");
         // The exception is caught here with the operation still open; the abort that follows
         // takes the page out and frees it.
         EXPECT_THROW(page->insert(), std::exception);
         context.abort_operation();
       }},
      {"inserted through the raw pointer, operation aborted",
       [](host_t&, kiv::context_if& context) {
         context.begin_operation("add");
         kiv::instance_ref_t page = context.create_instance("page");
         // Taking the raw pointer makes the host give up its claim. Otherwise its clean-up would
         // look at a page that the abort has already freed.
         page->get_odb3_pointer()->insert();
         context.abort_operation();
       }},
      {"made and never inserted",
       [](host_t&, kiv::context_if& context) { context.create_instance("page"); }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Built and destroyed in each round, because a second live host is refused and the clean-up in
    // the destructor is part of what is tested.
    host_t host{kit.folder(), {KIV_PROBE_DIR}};
    add_fragile_page(host.context());
    // Declared after the host, so it is released before the host and its source are gone.
    kiv::ref_t<kiv::context_if> context = fun::interface_source().context(&host.context());
    c.run(host, *context);
    EXPECT_TRUE(host.context().find_all("page_base").empty());
  }
}

TEST_F(fake_host_test, drawing_records_operations_and_runs_draw_references) {
  // No instance is needed, as the probe draws from the bounds alone. They start at 10,20 and
  // measure 30 by 40, so the opposite corner is 40,60, where the expected line ends.
  fake_host::drawing_t drawing(nullptr, kiv::rect_t{10, 20, 30, 40});
  drawing.draw("@DLL:kiv_probe.dll:box");
  // The first entry is the draw call itself; the rest are what the plug-in drew on the same
  // object.
  EXPECT_EQ(drawing.lines, (std::vector<std::string>{"draw @DLL:kiv_probe.dll:box", "set_brush 255",
                                                     "fill_rectangle 0 0 1 1 relative", "draw_line 10 20 40 60"}));
  EXPECT_EQ(drawing.attributes["drawn"], "box");
}

// fake_varnu as another instance: started, found by its title, brought to the front, closed.
class child_t {
public:
  explicit child_t(const std::vector<std::string>& args) {
    // The child reads from the first pipe and writes to the second; this side keeps the opposite
    // ends. The child's ends close here when the constructor returns, so that a read can see the
    // end of output once the child has gone.
    plat::pipe_ends_t in = plat::make_pipe(), out = plat::make_pipe();
    if (!in || !out) throw std::runtime_error("pipe");
    process_ = plat::testkit::child_t(plat::testkit::spawn_t{args, {}, in.read.get(), out.write.get()});
    if (process_.pid() < 0) throw std::runtime_error("spawn");
    in_ = std::move(in.write);
    out_ = std::move(out.read);
  }
  ~child_t() {
    // Closing the pipes first gives the child the end of its input before it is stopped.
    in_.reset();
    out_.reset();
    process_.stop();
  }
  // The next line of output, waiting at most 20 s of real time.
  std::string line() {
    for (;;) {
      // Looks in the buffer before reading, since one read may bring several lines: "front" and
      // "closed" arriving together are handed out by two calls, and half a line waits for its
      // rest.
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string l = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return l;
      }
      pollfd p{out_.get(), POLLIN, 0};
      // A silent child gives a marker text instead of blocking the test, so the failed comparison
      // shows what happened.
      if (poll(&p, 1, 20000) <= 0) return "(timed out)";
      char chunk[256];
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      if (n <= 0) return "(closed)";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The result is dropped on purpose; a lost command shows up as a missing reply in line.
  void send(const std::string& text) { (void)!::write(in_.get(), text.data(), text.size()); }
  int wait() { return process_.wait(); }

private:
  plat::testkit::child_t process_;
  plat::unique_fd_t in_, out_;
  std::string buffer_;
};

TEST_F(fake_host_test, fake_varnu_is_found_by_title_brought_forward_and_quits) {
  // The child runs a host of its own and gets a separate folder, so the two do not share files.
  child_t child({FAKE_VARNU, "/title=fake varnu under test", "/host_folder=" + kit.folder() + "/child"});
  // Waiting for this line makes sure that the window exists before it is looked for by title.
  ASSERT_EQ(child.line(), "fake_varnu: started fake varnu under test");
  HWND other = FindWindowA(nullptr, "fake varnu under test");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(SetForegroundWindow(other));
  // Shows that the request crossed into the other process, since the child itself reports it.
  EXPECT_EQ(child.line(), "fake_varnu: front");
  child.send("quit\n");
  EXPECT_EQ(child.line(), "fake_varnu: closed");
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(fake_host_test, launch_instance_starts_the_program_it_is_given) {
  // With a program set, launch_instance starts a real process as well as recording the line.
  host.set_launch_program(FAKE_VARNU);
  string_map_t environment{{"args", "/title=launched_instance /host_folder=" + kit.folder() + "/launched"}};
  host.run("@KIV:launch_instance", environment);
  HWND launched = nullptr;
  // The host keeps no handle or pipe to the new process, so its window title is the only sign of
  // it. 200 tries of 100 ms allow it about 20 s.
  for (int i = 0; i < 200 && !launched; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    launched = FindWindowA(nullptr, "launched_instance");
  }
  ASSERT_NE(launched, nullptr);
  // Posted, so this test does not wait on the other process. The loop below gives the window the
  // same 20 s to vanish, so that it does not linger into later tests.
  EXPECT_TRUE(PostMessageA(launched, WM_CLOSE, 0, 0));
  for (int i = 0; i < 200 && FindWindowA(nullptr, "launched_instance"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(FindWindowA(nullptr, "launched_instance"), nullptr);
}

}  // namespace
