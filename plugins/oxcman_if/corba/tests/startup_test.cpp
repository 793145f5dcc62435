// The local address choice, the endpoint, the address dialog and the network daemon's launch.
#include "ox/corba/dialog.h"
#include "ox/corba/orb.h"
#include "ox/corba/startup.h"

#include "ox/corba_config.h"
#include "ox/dlg/choices.h"
#include "ox/files.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/debug.h"
#include "plat/dialog.h"
#include "plat/iphlp.h"
#include "plat/kernel.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

using ox::corba::address_map_t;
using adapters_t = std::vector<plat::net::adapter_t>;

// Checks how the ORB's listening address is chosen from the network adapters and the stored
// configuration, and how the network daemon is launched and stopped. Each test puts a made-up
// adapter table in place, may store an earlier choice, and then asks endpoint_make for the text. A
// stored signature equal to that of the present adapters means nothing changed; otherwise the
// address is chosen afresh, by dialog where allowed. Expected dialogs and message boxes must be
// announced to the session before the call that opens them. The daemon tests replace the program
// with a script that records its arguments.
class startup_test : public ::testing::Test {
protected:
  // The table is set for the whole process, so it is taken back here before another test runs.
  ~startup_test() override { plat::net::set_adapter_table(nullptr); }

  // With a nonzero error, reading the adapters fails with that code even though a table is given.
  void adapters(const adapters_t& table, DWORD fetch_error = 0) { plat::net::set_adapter_table(&table, fetch_error); }
  // Writes what an earlier run would have left behind. A signature of 1 matches no table used here
  // and so stands for changed adapters.
  void store(const std::string& ip, std::uint32_t signature) {
    ox::corba_config_t config;
    config.ip = ip;
    config.signature = signature;
    config.write();
  }
  bool stored() const { return ox::file_exists(ox::corba_config_path()); }
  // A port of -1 leaves the port out of the text, while any other port given here is added to
  // every address.
  std::string endpoint(bool allow_dialog, int port = -1) {
    std::string text;
    EXPECT_TRUE(ox::corba::endpoint_make(nullptr, text, port, allow_dialog));
    return text;
  }

  // Whatever the session reports through this callback becomes a failure of the running test.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

const adapters_t two{{"eth1", {"9.0.0.1"}}, {"eth0", {"10.0.0.5", "0.0.0.0"}}};

TEST_F(startup_test, signature_is_the_crc_register_over_the_map) {
  // An empty map returns the register's start value. The usual CRC-32 inverts at the end and would
  // give 0, so a library routine cannot be swapped in without making every stored signature look
  // changed.
  EXPECT_EQ(ox::corba::adapters_signature({}), 0xFFFFFFFFu);
  EXPECT_EQ(ox::corba::adapters_signature({{"10.0.0.5", "eth0"}}), 0x8381e792u);
  EXPECT_EQ(ox::corba::adapters_signature({{"9.0.0.1", "eth1"}, {"10.0.0.5", "eth0"}}), 0x02bc5f6eu);
}

TEST_F(startup_test, one_address_is_taken_and_stored) {
  adapters({{"eth0", {"0.0.0.0", "10.0.0.5"}}, {"wlan0", {"0.0.0.0"}}});
  // One usable address leaves nothing to ask, so no dialog opens although it is allowed. The
  // loopback address is added behind it for clients on this computer.
  EXPECT_EQ(endpoint(true), "iiop://10.0.0.5,127.0.0.1");
  ox::corba_config_t config;
  EXPECT_EQ(config.ip, "10.0.0.5");
  EXPECT_EQ(config.signature, 0x8381e792u);
  EXPECT_EQ(endpoint(true, 4100), "iiop://10.0.0.5:4100,127.0.0.1:4100");
}

TEST_F(startup_test, no_address_listens_on_the_loopback_address_and_writes_nothing) {
  adapters({{"eth0", {"0.0.0.0"}}});
  EXPECT_EQ(endpoint(true), "iiop://127.0.0.1");
  // Without a usable address there is no choice worth keeping, so no configuration file may
  // appear.
  EXPECT_FALSE(stored());
  adapters({});
  EXPECT_EQ(endpoint(true, 7), "iiop://127.0.0.1:7");
  EXPECT_FALSE(stored());
}

TEST_F(startup_test, unchanged_adapters_keep_the_stored_address_without_asking) {
  adapters(two);
  store("172.16.0.9", 0x02bc5f6eu);  // no longer present, still used
  EXPECT_EQ(endpoint(true), "iiop://172.16.0.9,127.0.0.1");
}

TEST_F(startup_test, without_dialog_the_lowest_text_is_taken_unless_stored_is_present) {
  adapters(two);
  EXPECT_EQ(endpoint(false), "iiop://10.0.0.5,127.0.0.1");  // text order: "10." before "9."
  store("9.0.0.1", 1);
  EXPECT_EQ(endpoint(false), "iiop://9.0.0.1,127.0.0.1");
  // The address stayed the same but the signature was brought up to date, so the next start sees
  // unchanged adapters.
  EXPECT_EQ(ox::corba_config_t().signature, 0x02bc5f6eu);
}

TEST_F(startup_test, changed_adapters_ask_with_the_stored_address_preselected) {
  adapters(two);
  store("9.0.0.1", 1);
  std::vector<std::string> labels;
  plat::wnd::modal_answer_t pick;
  // Runs while the dialog is open. It reads the list, checks the preselection and answers by
  // choosing the other entry, so the result can only come from the selection and not from the
  // stored address.
  pick.action = [&](HWND dialog) {
    HWND list = FindWindowExA(dialog, nullptr, "ComboBox", nullptr);
    ASSERT_NE(list, nullptr);
    const auto count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (WPARAM i = 0; i < static_cast<WPARAM>(count); ++i) {
      char text[100] = {};
      SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      labels.push_back(text);
    }
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    SendMessageA(list, CB_SETCURSEL, 0, 0);
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  };
  // endpoint_make does not return until its dialog is closed, so the answer has to be waiting
  // before the call.
  kit.expect_modal("dialog", "^Select Communications Address$", "", pick);
  EXPECT_EQ(endpoint(true), "iiop://10.0.0.5,127.0.0.1");
  EXPECT_EQ(labels, (std::vector<std::string>{"10.0.0.5 [eth0]", "9.0.0.1 [eth1]"}));
  EXPECT_EQ(ox::corba_config_t().ip, "10.0.0.5");
}

TEST_F(startup_test, cancel_keeps_the_address_and_stores_the_signature) {
  adapters(two);
  plat::wnd::modal_answer_t cancel;
  cancel.code = IDCANCEL;
  kit.expect_modal("dialog", "^Select Communications Address$", "", cancel);
  EXPECT_EQ(endpoint(true), "iiop://127.0.0.1");  // first use: nothing chosen
  ox::corba_config_t config;
  EXPECT_EQ(config.ip, "");
  EXPECT_EQ(config.signature, 0x02bc5f6eu);
  // The signature now matches, but no address was ever chosen, so the dialog must come back
  // instead of settling on the loopback address.
  kit.expect_modal("dialog", "^Select Communications Address$", "", cancel);  // asked again
  EXPECT_EQ(endpoint(true), "iiop://127.0.0.1");
  // An answer left over would mean that one of the two dialogs did not open.
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(startup_test, adapter_failures_are_shown_and_count_as_no_adapter) {
  // Two different codes share the first text. The third also shows its symbolic name, and any
  // other code shows the system's message for it.
  const std::pair<DWORD, const char*> cases[] = {{ERROR_NOT_SUPPORTED, "^ERROR_INVALID_PARAMETER$"},
                                                 {ERROR_INVALID_PARAMETER, "^ERROR_INVALID_PARAMETER$"},
                                                 {ERROR_INSUFFICIENT_BUFFER, "^ERROR_INSUFFICIENT_BUFFER$"},
                                                 {ERROR_ACCESS_DENIED, "^Access is denied"}};
  for (const auto& [code, text] : cases) {
    adapters(two, code);
    kit.expect_message_box("^CORBA CONFIG ERROR$", text, IDOK);
    // The table holds two usable addresses, yet a failed read gives the same endpoint as a
    // computer without adapters.
    EXPECT_EQ(endpoint(true), "iiop://127.0.0.1") << code;
    EXPECT_TRUE(kit.unused_answers().empty()) << code;
  }
}

TEST_F(startup_test, dialog_lists_every_address_and_preselects_the_first_when_unknown) {
  const address_map_t map{{"10.0.0.5", "a very long adapter description of many words"}, {"9.0.0.1", "eth1"}};
  ox::corba::dialog_t plain("172.16.0.9", map, ox::corba::address_selector_t::message, false);
  ASSERT_EQ(plain.list->entries().size(), 2u);
  EXPECT_TRUE(plain.list->is_selected(plain.list->entries()[0].get()));
  EXPECT_EQ(plain.message->x_, 7);
  EXPECT_EQ(plain.message->y_, 7);
  EXPECT_GE(plain.list->width_, 200);
  ox::corba::dialog_t notes("9.0.0.1", map, "pick", true);
  EXPECT_TRUE(notes.list->is_selected(notes.list->entries()[1].get()));
  // The last argument adds three items, and the list has to move down to make room for them.
  EXPECT_EQ(notes.items().size(), plain.items().size() + 3);
  EXPECT_GT(notes.list->y_, plain.list->y_);
  plat::wnd::modal_answer_t ok;
  ok.code = IDOK;
  kit.expect_modal("dialog", "^T$", "", ok);
  EXPECT_TRUE(notes.show(nullptr, "T"));
  // The result is the bare address without the adapter name that the list shows beside it.
  EXPECT_EQ(notes.result(), "9.0.0.1");
}

// A daemon stand-in that records its command lines.
class daemon_test : public startup_test {
protected:
  // The session is a member of the base class and so exists before this folder is made in it. The
  // closing slash matters, because file names are appended directly.
  daemon_test() : folder(kit.folder() + "/program/") {
    ox::create_directories(folder);
  }
  // The script appends its arguments as one line per launch, so the file shows both what was
  // called and in which order.
  void recorder() {
    const std::string path = folder + "keldad";
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << folder << "calls'\n";
    chmod(path.c_str(), 0755);
  }
  // The script runs in another process, so its lines may arrive late. The file is read up to 200
  // times, 10 ms apart, about two seconds in all. Counting line ends keeps a half-written line
  // from passing, and when time runs out the text so far is returned for the caller's comparison
  // to reject.
  std::string calls(std::size_t lines) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(folder + "calls");
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  std::string folder;
};

TEST_F(daemon_test, started_once_and_stopped_once) {
  recorder();
  const std::string self = std::to_string(GetCurrentProcessId());  // the daemon ends with it
  std::string debug;
  // The sink writes into a local string, so the previous one has to be back before the test ends.
  plat::debug_sink_t previous = plat::set_debug_sink([&](const char* text) { debug += text; });
  {
    ox::corba::discovery_daemon_t daemon(folder);
    daemon.start();
    // The second start must launch nothing. An extra line that arrives late is still caught by the
    // exact comparison after the stop.
    daemon.start();
    EXPECT_TRUE(daemon.started());
    EXPECT_EQ(calls(1), "-d -f " + folder + "keldad.cfg.xml --parent " + self + "\n");
  }  // unload stops it
  plat::set_debug_sink(previous);
  EXPECT_EQ(calls(2), "-d -f " + folder + "keldad.cfg.xml --parent " + self + "\n-k -f " + folder +
                          "keldad.cfg.xml --parent " + self + "\n");
  EXPECT_EQ(debug,
            "KIVGUI - Starting new instance of KELDAD with args '-d'\r\n"
            "KIVGUI - Starting new instance of KELDAD with args '-k'\r\n");
}

TEST_F(daemon_test, missing_program_is_reported_and_never_stopped) {
  testing::internal::CaptureStdout();
  {
    ox::corba::discovery_daemon_t daemon(folder);
    daemon.start();
    EXPECT_FALSE(daemon.started());
    // With the program now in place, a stop command would leave a trace. The missing calls file
    // below proves that the destructor launched nothing for a daemon that never started.
    recorder();  // appears later: a later start tries again
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // allows more text behind it.
  EXPECT_EQ(out.rfind("failed to launch discovery: The system cannot find the file specified.", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_FALSE(ox::file_exists(folder + "calls"));
}

// The whole start-up, in a process of its own since it makes the ORB.
TEST(startup, makes_the_orb_and_goes_on_without_a_daemon) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The only address is the loopback one, so the start-up has a single choice and no dialog can
  // hold up the child process.
  const adapters_t one{{"eth0", {"127.0.0.1"}}};
  // The start-up makes the ORB but leaves it unstarted, and a daemon that cannot be launched does
  // not stop it. The result string lives outside the session's block, so it can still be printed
  // after the session is gone.
  EXPECT_EXIT(
      {
        std::string seen;
        {
          plat::testkit::session_t kit;  // gone before _Exit, which runs no destructor
          plat::net::set_adapter_table(&one);
          ox::corba::startup(false, true, true);
          ox::corba::orb_t& orb = ox::corba::orb_t::get();
          seen = std::string(orb.started() ? "started" : "not started") + ";" +
                 (ox::corba::discovery_daemon_t::get().started() ? "daemon" : "no daemon");
        }
        std::cerr << seen << std::endl;
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "not started;no daemon");
}

}  // namespace
