// The installation: `cmake --install` into a temporary prefix, the prefix moved elsewhere, and
// from there, through the programs of its bin/, the compiler builds a sample with the installed
// tool chain and Varnu opens a project named relative to the current folder on a private X
// server. Every installed program loads the platform libraries of the installation, not the
// build's; the desktop entry is valid. The README's first use of an installation, its commands
// read from the README's text, runs as written, as another user than the one who installed: that
// needs root, and is a CTest entry of its own (ox_install_two_users).
#include "e2e_peers.h"
#include "e2e_program.h"
#include "needs_root.h"
#include "ox/sha0.h"
#include "plat/window.h"
#include "plat/xvfb.h"

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <oxc.hh>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Exit status of a shell command, its output in the file.
int shell(const std::string& command, const fs::path& output) {
  const int status = std::system((command + " > " + quoted(output.string()) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

class installation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Under /tmp, which every user may enter (the suite's own temporary folder may be private):
    // another user runs the README's commands on it.
    std::string pattern = "/tmp/ox_install_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    const fs::path first = root_ / "first";
    ASSERT_EQ(shell(quoted(OX_CMAKE_COMMAND) + " --install " + quoted(OX_BUILD_DIR) + " --prefix " + quoted(first.string()),
                    root_ / "install.txt"),
              0)
        << plat::testkit::read_file(root_ / "install.txt");
    fs::rename(first, root_ / "moved");
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static fs::path prefix() { return root_ / "moved"; }
  static fs::path program_folder() { return prefix() / "lib" / "varnu"; }
  static fs::path root_;
};

fs::path installation::root_;

TEST_F(installation, holds_the_whole_suite_in_its_program_folder) {
  for (const char* path : {"Varnu", "vorn_compiler", "keldad", "Quillview", "Stavetool", "libplat_core.so",
                           "personality/default.xml", "plugins/project.so", "plugins/oxcman_if.so", "plugins/deployment.so",
                           "plugins/oxcman/icons", "dsp_tools/app21k", "dsp_tools/a21000", "dsp_tools/ld21k",
                           "dsp_tools/dsp/funcs.lib", "dsp_tools/devices/process_invocation_header.xml",
                           "dsp_tools/product/dsp/kernel.lib", "dsp_tools/algorithms/gain.imp.xml", "samples/stage_2n.xml",
                           "samples/failures/overflow.xml", "samples/sample.vpa", "templates/Sample.qdm",
                           "tools/control_server_sim", "tools/panel_peer", "tools/wall_panel_client", "tools/editor_standin"})
    EXPECT_TRUE(fs::exists(program_folder() / path)) << path;
  // Nothing of the suite's own lies loose in the prefix.
  for (const auto& entry : fs::directory_iterator(prefix()))
    EXPECT_TRUE(entry.path().filename() == "lib" || entry.path().filename() == "bin" || entry.path().filename() == "share")
        << entry.path();

  // Each program resolves the platform libraries inside the installation.
  for (const char* program : {"Varnu", "vorn_compiler", "keldad", "Quillview", "plugins/project.so", "tools/panel_peer"}) {
    const fs::path listing = root_ / "ldd.txt";
    ASSERT_EQ(shell("ldd " + quoted((program_folder() / program).string()), listing), 0) << program;
    const std::string text = plat::testkit::read_file(listing);
    static const std::regex platform(R"((libplat_\w+\.so) => (\S+))");
    for (std::sregex_iterator i(text.begin(), text.end(), platform), end; i != end; ++i)
      EXPECT_EQ(fs::weakly_canonical((*i)[2].str()), fs::canonical(program_folder() / (*i)[1].str())) << program;
  }
}

// The README's account of the program folder: every folder it names there ("`plugins/`") is one
// of the installation's program folder.
TEST_F(installation, the_readme_names_the_folders_the_program_folder_holds) {
  const std::string readme = std::regex_replace(plat::testkit::read_file(OX_README), std::regex("\\s+"), " ");
  const std::size_t from = readme.find("Its program folder `<prefix>/lib/varnu/`");
  const std::size_t to = readme.find("`<prefix>/bin/`", from);
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << "the README does not say what it holds";
  const std::string account = readme.substr(from, to - from);
  static const std::regex folder("`([\\w.-]+(?:/[\\w.-]+)*/)`");
  int named = 0;
  for (std::sregex_iterator i(account.begin(), account.end(), folder), end; i != end; ++i, ++named)
    EXPECT_TRUE(fs::is_directory(program_folder() / (*i)[1].str())) << "the README names " << (*i)[1].str();
  EXPECT_GT(named, 0) << account;
}

TEST_F(installation, bin_links_the_programs_and_share_describes_them_to_the_desktop) {
  for (const char* program : {"Varnu", "vorn_compiler"}) {
    const fs::path link = prefix() / "bin" / program;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/varnu") / program);
    EXPECT_EQ(fs::canonical(link), fs::canonical(program_folder() / program));
  }

  const fs::path entry = prefix() / "share/applications/varnu.desktop";
  const std::string text = plat::testkit::read_file(entry);
  for (const char* line : {"\nExec=Varnu %f\n", "\nIcon=varnu\n", "\nMimeType=application/x-varnu-project;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const std::string types = plat::testkit::read_file(prefix() / "share/mime/packages/varnu.xml");
  EXPECT_NE(types.find("<mime-type type=\"application/x-varnu-project\">"), std::string::npos) << types;
  EXPECT_NE(types.find("<glob pattern=\"*.vpa\"/>"), std::string::npos) << types;

  // A 48x48 PNG: the signature, then the header chunk's width and height.
  const std::string icon = plat::testkit::read_file(prefix() / "share/icons/hicolor/48x48/apps/varnu.png");
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\0\x30\0\0\0\x30", 8));

  // Without a display the program says so and ends: it ran through the link, with its libraries.
  EXPECT_EQ(shell("env -u DISPLAY -u OX_PRESENTER " + quoted((prefix() / "bin/Varnu").string()), root_ / "bare.txt"), 1);
  EXPECT_NE(plat::testkit::read_file(root_ / "bare.txt").find("no display"), std::string::npos)
      << plat::testkit::read_file(root_ / "bare.txt");
}

// The desktop entry as desktop-file-validate reads it: no error, warning or hint. Where the tool
// is missing it skips, in an entry of its own (ox_install_validator).
TEST_F(installation, the_desktop_entry_passes_desktop_file_validate) {
  const fs::path entry = prefix() / "share/applications/varnu.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry)) << entry;
  if (!on_path("desktop-file-validate")) {
    if (plat::testkit::xvfb_required()) FAIL() << "desktop-file-validate is missing (scripts/install-deps installs it)";
    GTEST_SKIP() << "desktop-file-validate is missing; the entry is not validated";
  }
  EXPECT_EQ(shell("desktop-file-validate " + quoted(entry.string()), root_ / "validate.txt"), 0)
      << plat::testkit::read_file(root_ / "validate.txt");
  EXPECT_EQ(plat::testkit::read_file(root_ / "validate.txt"), "") << "warnings and hints too";
}

TEST_F(installation, the_compiler_builds_a_sample_with_the_installed_tool_chain) {
  const fs::path samples = program_folder() / "samples";
  const int code = shell("cd " + quoted(samples.string()) + " && " + quoted((prefix() / "bin/vorn_compiler").string()) +
                             " stage_2n.xml " + quoted((root_ / "report.xml").string()) + " " +
                             quoted((root_ / "fatal.xml").string()),
                         root_ / "compile.txt");
  EXPECT_EQ(code, 0) << plat::testkit::read_file(root_ / "compile.txt");
  for (const char* chip : {"A", "F"}) EXPECT_TRUE(fs::exists(samples / "targets" / "stage" / (std::string(chip) + ".exe"))) << chip;
  EXPECT_TRUE(fs::exists(samples / "targets" / "stage" / "configuration.xml"));
}

// As a shell user starts it: `Varnu mine.vpa` in the folder that holds the project.
TEST_F(installation, varnu_opens_a_project_named_from_the_current_folder_and_closes) {
  plat::testkit::xvfb_t server;
  OX_REQUIRE_XVFB(server);
  plat::testkit::session_t kit([](const std::string& m) { ADD_FAILURE() << m; });
  const fs::path work = root_ / "work";
  fs::create_directories(work);
  fs::copy_file(program_folder() / "samples/sample.vpa", work / "mine.vpa");
  const fs::path before = fs::current_path();
  fs::current_path(work);
  e2e::program_t program((prefix() / "bin/Varnu").string(), server.name(), {"mine.vpa"}, (root_ / "varnu.txt").string());
  fs::current_path(before);
  ASSERT_TRUE(program.started());
  HWND frame = nullptr;
  ASSERT_TRUE(e2e::wait_for([&] { return (frame = FindWindowA("oxw::app_frame", "Varnu [mine]")) != nullptr; }, 120))
      << "no main frame with the project appeared\n" << program.output();
  EXPECT_NE(program.output().find("opening project : " + (work / "mine.vpa").string() + "\n"), std::string::npos)
      << program.output();
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.wait(120), 0) << program.output();
}

// The README's first use of an installation.

// The section of the README under the heading, up to the next heading of its level.
std::string section_of(const std::string& readme, const std::string& heading) {
  const std::size_t from = readme.find("\n## " + heading + "\n");
  if (from == std::string::npos) return std::string();
  const std::size_t to = readme.find("\n## ", from + 1);
  return readme.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Its indented code blocks, each as one script with the indentation taken away.
std::vector<std::string> code_blocks(const std::string& section) {
  std::vector<std::string> blocks;
  std::istringstream lines(section);
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    const bool code = line.rfind("    ", 0) == 0;
    if (code && !in_block) blocks.emplace_back();
    if (code) blocks.back() += line.substr(4) + "\n";
    in_block = code;
  }
  return blocks;
}

// The script with its line "prefix=..." naming the test's installation: the one line a user
// changes for another prefix. Empty when it has none.
std::string with_prefix(const std::string& script, const fs::path& prefix) {
  static const std::regex line("^prefix=.*$", std::regex::multiline);
  if (!std::regex_search(script, line)) return std::string();
  return std::regex_replace(script, line, "prefix=" + quoted(prefix.string()));
}

// Who runs the commands: "nobody" when this test runs as root, else the test's own user.
struct runner_t {
  bool other = false;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  const char* tool = nullptr;  // what drops root: setpriv or runuser

  runner_t() {
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    tool = ::access("/usr/bin/setpriv", X_OK) == 0    ? "/usr/bin/setpriv"
           : ::access("/usr/sbin/runuser", X_OK) == 0 ? "/usr/sbin/runuser"
                                                      : nullptr;
    if (!nobody || !tool) return;
    other = true;
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }

  // Runs the script in bash as a terminal of the user starts it: in HOME, a folder of the user's
  // own, with the system's PATH and umask 022, nothing else of the test's environment; stopping at
  // the first command that fails. Its output, standard error too, goes to the file.
  std::unique_ptr<e2e::peer_t> start(const std::string& script, const fs::path& home, const fs::path& output) const {
    std::vector<std::string> words;
    if (other && std::string(tool).ends_with("setpriv"))
      words = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups", "--"};
    else if (other)
      words = {"-u", "nobody", "--"};
    words.insert(words.end(), {"/usr/bin/env", "-i", "HOME=" + home.string(), "USER=" + user(), "LOGNAME=" + user(),
                               "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "/bin/bash", "-ec",
                               "umask 022; cd; " + script});
    if (!other) {
      const std::string program = words.front();
      words.erase(words.begin());
      return std::make_unique<e2e::peer_t>(program, words, output.string());
    }
    return std::make_unique<e2e::peer_t>(tool, words, output.string());
  }

  std::string user() const {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
  }
  // A home folder of the user's own, closed to others.
  bool home_make(const fs::path& home) const {
    return ::mkdir(home.c_str(), 0700) == 0 && ::chown(home.c_str(), uid, gid) == 0;
  }
};

// The test thread in a network of its own, with only a loopback, while the object lives: the
// commands bind the fixed port the README names, which nothing else on the machine may then hold
// or take. Processes it starts meanwhile stay there. Needs root.
class private_network_t {
 public:
  private_network_t() {
    saved_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
      why_ = std::string("no network namespace: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) != 0))
      why_ = std::string("no loopback in the network namespace: ") + std::strerror(errno);
    if (s >= 0) ::close(s);
  }
  ~private_network_t() {
    if (entered_) ::setns(saved_, CLONE_NEWNET);
    if (saved_ >= 0) ::close(saved_);
  }
  private_network_t(const private_network_t&) = delete;
  private_network_t& operator=(const private_network_t&) = delete;

  bool ready() const { return entered_ && why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  int saved_ = -1;
  bool entered_ = false;
  std::string why_;
};

bool port_free(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (s >= 0) ::close(s);
  return free;
}

// Logs on to the root manager published under the key in the repository at the port, as the
// control link does; "ok" with the controls the session may see, else what failed.
std::string log_on(int port, const std::string& key, const std::string& user, const std::string& password) {
  int argc = 0;
  const char* options[][2] = {{"clientCallTimeOutPeriod", "10000"}, {nullptr, nullptr}};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
  std::string result;
  try {
    const std::string locator = "corbaloc:iiop:127.0.0.1:" + std::to_string(port) + "/kelda";
    oxc::pm::repository_i_var repository = oxc::pm::repository_i::_narrow(orb->string_to_object(locator.c_str()));
    CORBA::String_var reference;
    if (!repository->value_get(key.c_str(), reference.out())) {
      result = "no manager published under " + key;
    } else {
      oxc::cm::manager_i_var root = oxc::cm::manager_i::_narrow(orb->string_to_object(reference.in()));
      oxc::cm::manager_i_var session = root->logon(user.c_str(), ox::password_hash(user, password).c_str());
      oxc::cm::pruid_list_t_var controls = session->controls_get();
      result = "ok with " + std::to_string(controls->length()) + " controls";
      session->destroy();
    }
  } catch (const oxc::errorcode_x& e) {
    result = "errorcode_x " + std::to_string(e.errorcode) + ": " + std::string(e.msg.in());
  } catch (const CORBA::Exception& e) {
    result = e._name();
  }
  orb->destroy();
  return result;
}

// The commands of the README's section, on an installation of the suite's own (the fixture's,
// made for this suite), by the user who runs them.
class readme_first_use : public installation {
 protected:
  void SetUp() override {
    section = section_of(plat::testkit::read_file(OX_README), "First use of an installation");
    ASSERT_FALSE(section.empty()) << "the README has no section \"First use of an installation\"";
    blocks = code_blocks(section);
  }

  // The block's script for the test's installation; a failure when the README gives none.
  std::string script(std::size_t index) const {
    if (index >= blocks.size()) {
      ADD_FAILURE() << "the section has " << blocks.size() << " code blocks, not " << index + 1;
      return std::string();
    }
    const std::string text = with_prefix(blocks[index], prefix());
    if (text.empty()) ADD_FAILURE() << "block " << index + 1 << " has no line \"prefix=...\":\n" << blocks[index];
    return text;
  }

  // A fresh home folder of the user.
  fs::path home(const std::string& name) const {
    const fs::path folder = root_ / name;
    EXPECT_TRUE(runner.home_make(folder)) << folder << ": " << std::strerror(errno);
    return folder;
  }

  // Ends the case as skipped when the commands ran as the test's own user: only root may run them
  // as another (OX_REQUIRE_ROOT). Under CI=true, which runs the suite as root, that is a failure.
  void as_another_user_or_skip() {
    if (runner.other) return;
    OX_REQUIRE_ROOT("running the README's commands as another user needs root: they ran as this user");
    const std::string why = "the README's commands ran as root: no user nobody, or neither setpriv nor runuser";
    if (test_main::root_required()) FAIL() << why;
    GTEST_SKIP() << why;
  }

  std::string section;
  std::vector<std::string> blocks;
  runner_t runner;
};

TEST_F(readme_first_use, the_compile_commands_compile_a_sample_in_a_folder_of_the_user) {
  const std::string commands = script(0);
  ASSERT_FALSE(commands.empty());
  const fs::path folder = home("compile_home");
  const fs::path output = root_ / "compile.txt";
  std::unique_ptr<e2e::peer_t> run = runner.start(commands, folder, output);
  ASSERT_TRUE(run->started());
  EXPECT_EQ(run->wait(600000), 0) << "as " << runner.user() << ":\n" << commands << "printed:\n"
                                  << plat::testkit::read_file(output);
  const fs::path samples = folder / "varnu" / "samples";
  EXPECT_TRUE(fs::is_regular_file(samples / "report.xml"));
  for (const char* made : {"configuration.xml", "A.exe", "F.exe"})
    EXPECT_TRUE(fs::is_regular_file(samples / "targets" / "stage" / made)) << made;
  // The design of failures/ compiled in its own folder finds the tool chain and fails as it is
  // made to: placement overflows.
  const std::string printed = plat::testkit::read_file(output);
  EXPECT_NE(printed.find("exit 100\n"), std::string::npos) << printed;
  const std::string failed = plat::testkit::read_file(samples / "failures" / "report.xml");
  EXPECT_NE(failed.find("<error>"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("does not exist"), std::string::npos) << failed;
  EXPECT_EQ(printed.find("does not exist"), std::string::npos) << printed;

  // The samples' own README, as installed, speaks of the installation alone, and its commands run
  // as written in the copy.
  const std::string readme = plat::testkit::read_file(samples / "README.md");
  for (const char* source_only : {"build/", "compiler/", "scripts/", "@OX_"})
    EXPECT_EQ(readme.find(source_only), std::string::npos) << source_only << " in the installed samples/README.md";
  const std::vector<std::string> readme_commands = code_blocks(readme);
  ASSERT_EQ(readme_commands.size(), 1u) << readme;
  const fs::path readme_output = root_ / "samples_readme.txt";
  std::unique_ptr<e2e::peer_t> readme_run =
      runner.start("export PATH=" + quoted((prefix() / "bin").string()) + ":\"$PATH\"; cd varnu/samples; " + readme_commands[0],
                   folder, readme_output);
  ASSERT_TRUE(readme_run->started());
  EXPECT_EQ(readme_run->wait(600000), 0) << readme_commands[0] << "printed:\n" << plat::testkit::read_file(readme_output);
  const std::string readme_printed = plat::testkit::read_file(readme_output);
  EXPECT_NE(readme_printed.find("exit 100\n"), std::string::npos) << readme_printed;
  for (const char* unit : {"stage", "hall", "lobby"})
    EXPECT_TRUE(fs::is_regular_file(samples / "targets" / unit / "A.exe")) << unit;
  as_another_user_or_skip();
}

TEST_F(readme_first_use, the_simulator_commands_serve_the_sample_and_take_the_log_on_the_readme_gives) {
  const std::string commands = script(1);
  ASSERT_FALSE(commands.empty());
  const std::string flat = std::regex_replace(section, std::regex("\\s+"), " ");
  std::smatch account;
  ASSERT_TRUE(std::regex_search(flat, account, std::regex("log on as `([^`]+)` with the password `([^`]+)`")))
      << "the README does not say how to log on:\n" << section;
  static const std::regex port_named("--port ([0-9]+)");
  std::smatch port_text;
  ASSERT_TRUE(std::regex_search(commands, port_text, port_named)) << commands;
  const int port = std::stoi(port_text[1].str());

  std::optional<private_network_t> network;
  if (::geteuid() == 0) network.emplace();
  if (!(network && network->ready()) && !port_free(port))
    GTEST_SKIP() << "port " << port << " is in use here, and no network of its own was made ("
                 << (network ? network->why() : std::string("not root")) << ")";

  const fs::path folder = home("control_home");
  const fs::path output = root_ / "control.txt";
  std::unique_ptr<e2e::peer_t> run = runner.start(commands, folder, output);
  ASSERT_TRUE(run->started());
  const std::string ready = run->line_starting("ready ", 120000);
  ASSERT_EQ(ready, "ready " + std::to_string(port)) << "as " << runner.user() << ":\n" << commands << "printed:\n"
                                                     << plat::testkit::read_file(output);
  EXPECT_TRUE(fs::is_regular_file(folder / "varnu" / "sample.vpa")) << "the copy the README opens in Varnu";

  // The sample's one unit, as its manifest names it: the user and password the README gives log
  // on, and the controls of the project are there; another password does not.
  const std::string key = "sample/mixer/1/1/control_man_v3";
  EXPECT_EQ(log_on(port, key, account[1].str(), account[2].str()), "ok with 3 controls");
  EXPECT_NE(log_on(port, key, account[1].str(), account[2].str() + "x").find("errorcode_x"), std::string::npos);
  run->kill();
  EXPECT_EQ(plat::testkit::read_file(output).find(account[2].str()), std::string::npos)
      << "the simulator printed the password";
  as_another_user_or_skip();
}

}  // namespace
