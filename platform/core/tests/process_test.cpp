/*
 * Exercises the Win32-style process, pipe, named-object and library calls on Linux, mostly by
 * starting a helper program whose first argument picks what it does. Tests built on child_t pass a
 * command and a flag that is true where output is read, take the text with read_all and then the
 * exit code with finish. Others call CreateProcessA themselves to control the flags, environment
 * or directory. The library tests load real shared objects and ask a test module, through dlsym,
 * how often its entry point ran.
 */
#include "helper_process.h"
#include "kernel_fixture.h"

#include "plat/testkit_env.h"
#include "plat/win32.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using process = kernel_fixture_t;


// Backslashes are plain text unless a quote follows them. Before a quote each pair becomes one,
// and an odd one left over makes the quote literal: a\\\"b has three, giving one backslash and a
// literal quote. Inside quotes a doubled quote stands for one, and a blank line gives no arguments
// at all.
TEST(command_line, splits_with_windows_rules) {
  struct row_t {
    const char* line;
    std::vector<std::string> args;
  };
  const row_t rows[] = {
      {R"(prog a b)", {"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe"  "two words"	tab)", {R"(C:\Program Files\x.exe)", "two words", "tab"}},
      {R"(p a\\b a\"b "a\\"b)", {"p", R"(a\\b)", R"(a"b)", R"(a\b)"}},
      {R"(p "C:\dir\\" next)", {"p", R"(C:\dir\)", "next"}},
      {R"(p "" "say ""hi""")", {"p", "", R"(say "hi")"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {"   ", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(plat::split_command_line(row.line), row.args) << row.line;
}

TEST_F(process, child_gets_its_arguments_and_output_arrives_in_order) {
  child_t child(R"(args "two words" "C:\dir\\" a\"b)", true);
  ASSERT_TRUE(child.started);
  EXPECT_EQ(child.read_all(), "two words\nC:\\dir\\\na\"b\n");
  EXPECT_EQ(child.finish(), 0u);

  // Fifty separate lines show that the pipe keeps the order and that read_all goes on to the end
  // of the stream.
  child_t lines("lines 50", true);
  ASSERT_TRUE(lines.started);
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(lines.read_all(), expected);
}

// A child with a console of its own writes nothing into this process's output.
TEST_F(process, a_child_with_a_new_console_does_not_write_into_ours) {
  // The process id in the name keeps test programs running at the same time from sharing the file.
  const std::string captured = std::filesystem::temp_directory_path() / ("console-" + std::to_string(getpid()));
  // The pass with flags 0 is the control: it must capture "hello", which proves that the
  // redirection works and that the empty file of the first pass means something.
  for (const DWORD flags : {DWORD{CREATE_NEW_CONSOLE}, DWORD{0}}) {
    // Text still buffered here has to reach the real output before descriptor 1 is pointed at the
    // file.
    fflush(stdout);
    const int saved = dup(1);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    std::string line = "\"" + helper + "\" args hello";
    STARTUPINFOA si{};
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(helper.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi);
    if (started) WaitForSingleObject(pi.hProcess, 10000);
    // Descriptor 1 is put back before the check on started, so a failure leaves this process with
    // its own output.
    dup2(saved, 1);
    close(saved);
    close(file);
    ASSERT_TRUE(started);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    char text[16] = {};
    const int in = open(captured.c_str(), O_RDONLY);
    const ssize_t n = read(in, text, sizeof text - 1);
    close(in);
    // A failed read gives -1, which would turn into a huge length if cast, so it counts as empty
    // text.
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), flags ? "" : "hello\n") << flags;
  }
  std::filesystem::remove(captured);
}

TEST_F(process, exit_codes_signals_and_termination) {
  child_t plain("exit 100", false);
  ASSERT_TRUE(plain.started);
  EXPECT_EQ(plain.finish(), 100u);

  child_t killed("signal", false);
  ASSERT_TRUE(killed.started);
  // A child ended by a signal reports 128 plus the signal's number, here 137 for signal 9.
  EXPECT_EQ(killed.finish(), 128u + 9u);

  child_t sleeper("sleep 10000", false);
  ASSERT_TRUE(sleeper.started);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(sleeper.pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // As an unsigned value -2 is 0xFFFFFFFE, wider than the eight bits of a Unix exit status, so
  // this checks that the full code given to TerminateProcess comes back.
  EXPECT_TRUE(TerminateProcess(sleeper.pi.hProcess, static_cast<UINT>(-2)));
  EXPECT_EQ(static_cast<int>(sleeper.finish()), -2);
  // The handle still names the process after it has ended, but there is nothing left to terminate.
  EXPECT_FALSE(TerminateProcess(sleeper.pi.hProcess, 1));
}

TEST_F(process, missing_program_fails_to_start) {
  // A search path of readable folders only: one the user may not enter turns the search's answer
  // into "access denied".
  plat::testkit::environment_t env;
  env.set("PATH", "/usr/bin:/bin");
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  // With no program name passed, the first word of the line is what gets searched for. The line is
  // a std::string because CreateProcessA takes a writable buffer.
  std::string line = "no_such_program_here.exe x";
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(process, a_child_gets_only_the_standard_descriptors_and_default_signals) {
  // What the process holds open without close-on-exec, and what it ignores (CreatePipe ignores
  // SIGPIPE) or blocks, stays behind.
  const int leaked = ::open("/proc/self/exe", O_RDONLY);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  // A new process takes over the signal mask of the thread that starts it, so SIGUSR2 is blocked
  // just around the start. The old mask returns before any assertion can leave the test.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  child_t child("inherited", true);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(child.started);
  const std::string report = child.read_all();
  EXPECT_EQ(child.finish(), 0u);
  ::close(leaked);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  // The report's first line lists the child's open descriptors; the extra file and both pipe ends
  // must not be among them.
  EXPECT_EQ(report.substr(0, report.find('\n')), "0 1 2 ");
  EXPECT_NE(report.find("SigBlk:\t0000000000000000\n"), std::string::npos) << report;
  // The C library's own real-time signals (32 and 33) may stay ignored; no standard one is.
  const std::size_t ignored = report.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << report;
  // The label "SigIgn:" and its tab take 8 characters, and 16 hex digits follow. Signal n is bit
  // n-1, so the mask 0x7FFFFFFF covers signals 1 to 31; an ignored SIGPIPE (13) would show as
  // 0x1000.
  EXPECT_EQ(std::stoull(report.substr(ignored + 8, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << report;
}

// The current directory is the folder its path names when the call is made, as this process sees
// it: a folder held open (named through /proc/self/fd) is that folder, wherever it has moved and
// whatever took its old name.
TEST_F(process, a_child_starts_in_the_folder_its_directory_names_in_this_process) {
  namespace fs = std::filesystem;
  const fs::path root = folder_ + "/directory";
  fs::create_directories(root / "unit");
  // The descriptor refers to the folder itself, so the rename below does not change what it leads
  // to.
  const int held = ::open((root / "unit").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  fs::rename(root / "unit", root / "moved");
  fs::create_directories(root / "unit");
  // The "self" in this path is whichever process looks it up, so the path has to be resolved where
  // the descriptor is open.
  const std::string directory = "/proc/self/fd/" + std::to_string(held) + "/";
  // The shell creates an empty file by a relative name, so the place where it appears tells which
  // folder the child started in.
  std::string line = "sh -c \": > made\"";
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessA("/bin/sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &si, &pi);
  ::close(held);
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(fs::exists(root / "moved" / "made"));
  EXPECT_FALSE(fs::exists(root / "unit" / "made"));

  std::string again = "sh -c true";
  const std::string missing = (root / "missing").string();
  // A directory that does not exist fails the call itself; no child is started somewhere else
  // instead.
  EXPECT_FALSE(CreateProcessA("/bin/sh", again.data(), nullptr, nullptr, FALSE, 0, nullptr, missing.c_str(), &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(process, a_program_name_holding_a_quote_is_refused) {
  // Quoted into a command line, such a name would split into other arguments than the caller's.
  const std::string dir = folder_ + "/quoted";
  std::filesystem::create_directories(dir);
  // Put between quotes, a name ending in say" "hello would split into one argument ending in say
  // and a second one, hello.
  const std::string program = dir + "/say\" \"hello";
  // The file exists and is a copy of the helper, so a refusal can only come from its name, not
  // from a missing program.
  std::filesystem::copy_file(helper, program);
  std::string line = "\"" + program + "\" args one";
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // ShellExecuteA reports failure as a value of 32 or less in place of a handle.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", program.c_str(), "args one", nullptr, SW_SHOW)), 2);
}

TEST_F(process, nowait_pipe_reports_no_data_then_broken_pipe) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  // PIPE_NOWAIT makes a read of an empty pipe return at once instead of waiting for a writer.
  DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  ASSERT_TRUE(SetNamedPipeHandleState(r, &mode, nullptr, nullptr));
  auto reader = plat::handle_lookup(r);
  char buffer[8];
  // Starting from a value other than 0 shows that the failing read itself sets the count to 0.
  DWORD n = 7;
  EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(reader->read(buffer, sizeof buffer, &n));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  EXPECT_EQ(n, 0u);
  DWORD written = 0;
  EXPECT_TRUE(plat::handle_lookup(w)->write("abc", 3, &written));
  EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(reader->read(buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 3u);
  // Closing the only writing end is what turns "no data yet" into the end of the stream.
  CloseHandle(w);
  EXPECT_EQ(WaitForSingleObject(r, 0), WAIT_OBJECT_0);  // the end of the stream is readable
  EXPECT_FALSE(reader->read(buffer, sizeof buffer, &n));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  CloseHandle(r);
}

TEST_F(process, named_event_created_by_one_process_is_seen_by_the_other) {
  const std::string name = unique("ev");
  // The event is manual-reset and starts unset, so the wait below can end only after another
  // process has set it.
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(e, nullptr);
  HANDLE local = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  child_t child("event " + name, true);
  ASSERT_TRUE(child.started);
  // A set in another process wakes a wait that mixes it with local objects.
  HANDLE set[] = {local, e};
  EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 10000), WAIT_OBJECT_0 + 1);
  CloseHandle(local);
  EXPECT_EQ(child.read_all(), "existed\n");
  EXPECT_EQ(child.finish(), 0u);
  // Our handle must go before the next child starts, or that child would find the name and print
  // "existed".
  CloseHandle(e);

  // And the other way round: what the child made is gone once it ended.
  child_t alone("event " + name, true);
  EXPECT_EQ(alone.read_all(), "created\n");
  alone.finish();
  HANDLE again = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  // CreateEventA also succeeds on an existing name and then leaves ERROR_ALREADY_EXISTS, so the
  // last error is what tells a new event from an old one.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST_F(process, named_mapping_and_semaphore_live_while_a_process_holds_them) {
  const std::string map_name = unique("map");
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, map_name.c_str());
  // A length of 0 maps the whole region. The view is taken before the child runs, so the text it
  // writes must show up through memory already mapped.
  auto* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  child_t writer("map " + map_name + " hello", false);
  EXPECT_EQ(writer.finish(), 1u);  // it found the region
  EXPECT_STREQ(view, "hello");
  UnmapViewOfFile(view);
  CloseHandle(m);

  const std::string sem_name = unique("sem");
  child_t keeper("keep " + sem_name + " 10000", false);
  HANDLE s = nullptr;
  // The keeper gives no sign when its semaphore is ready, so the name is polled: 500 tries with 10
  // ms between them, about five seconds.
  for (int i = 0; i < 500 && !s; ++i) {
    s = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, sem_name.c_str());
    if (!s) Sleep(10);
  }
  ASSERT_NE(s, nullptr);
  // This handle would keep the semaphore alive; once it is closed the child is the last holder.
  CloseHandle(s);
  TerminateProcess(keeper.pi.hProcess, 1);
  // The child's end is awaited here, so the lookup below does not race with its death.
  keeper.finish();
  // The killed holder took the name with it.
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, sem_name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(process, mutex_held_by_a_process_that_dies_is_abandoned) {
  const std::string name = unique("mx");
  // Created without an owner, so that the child can take it.
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  child_t holder("hold " + name, true);
  EXPECT_EQ(holder.read_all(), "owned\n");
  EXPECT_EQ(holder.finish(), 0u);
  // An abandoned mutex still passes to the waiter, which is why the release after it succeeds.
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(m));
  HANDLE set[] = {m};
  // The abandoned state is reported once; after a proper release the next wait is an ordinary one.
  EXPECT_EQ(WaitForMultipleObjects(1, set, FALSE, 0), WAIT_OBJECT_0);
  ReleaseMutex(m);
  CloseHandle(m);
}

TEST(library, loads_resolves_and_maps_dll_names) {
  // mkdtemp writes the final name over the X characters, so it needs an array and not a string
  // literal.
  char pattern[] = "/tmp/ox_dll_test_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  Dl_info info{};
  // The file that holds dlopen serves as a ready-made library with a known symbol. It is linked as
  // plugin.so and asked for as plugin.dll, which tests the mapping of the name.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlopen), &info), 0);
  std::filesystem::create_symlink(info.dli_fname, dir / "plugin.so");
  HMODULE lib = LoadLibraryA((dir / "plugin.dll").c_str());
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(GetProcAddress(lib, "dlopen"), nullptr);
  EXPECT_EQ(GetProcAddress(lib, "no_such_symbol_anywhere"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_EQ(LoadLibraryA((dir / "missing.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  std::filesystem::remove_all(dir);
}

TEST(library, a_bare_name_is_found_only_beside_the_program_or_in_the_set_folder) {
  // The test module lies beside this program.
  HMODULE beside = LoadLibraryA("plat_kernel_test_module.dll");
  ASSERT_NE(beside, nullptr);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(beside, path, sizeof path), 0u);
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(OX_KERNEL_TEST_MODULE));
  EXPECT_TRUE(FreeLibrary(beside));

  // A copy elsewhere is found once SetDllDirectoryA names its folder, and only then.
  char pattern[] = "/tmp/ox_dll_search_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::filesystem::copy_file(OX_KERNEL_TEST_MODULE, dir / "stranger.so");
  EXPECT_EQ(LoadLibraryA("stranger.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  ASSERT_TRUE(SetDllDirectoryA(dir.c_str()));
  HMODULE found = LoadLibraryA("stranger.dll");
  // This does not stop the test on failure, so the set folder is always cleared below and cannot
  // affect later tests.
  EXPECT_NE(found, nullptr);
  if (found) FreeLibrary(found);
  EXPECT_TRUE(SetDllDirectoryA(nullptr));
  EXPECT_EQ(LoadLibraryA("stranger.dll"), nullptr);
  EXPECT_FALSE(SetDllDirectoryA("relative/folder"));

  // A process whose LD_LIBRARY_PATH names the folder, with an empty entry (the current folder),
  // started in that folder, does not load the library by its bare name.
  std::string block;
  // An environment block is a run of entries that each end in a zero byte, with one more zero
  // after the last. The compared prefix is 16 characters long; an inherited entry is dropped so
  // that the one added below is the only one.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) block.append(*e).push_back('\0');
  block.append("LD_LIBRARY_PATH=" + dir.string() + "::").push_back('\0');
  block.push_back('\0');
  // The dynamic loader reads LD_LIBRARY_PATH when a process starts, so setting it in this process
  // would test nothing.
  std::string line = "\"" + helper + "\" load stranger.dll";
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, block.data(), dir.c_str(), &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 1u) << "the library was loaded from the search path";
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// F has to match the real type of the exported function, because the cast checks nothing.
template <class F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

TEST(library, entry_point_runs_after_static_initialisers_once_per_load_and_free) {
  const char* path = OX_KERNEL_TEST_MODULE;
  HMODULE first = LoadLibraryA(path);
  ASSERT_NE(first, nullptr);
  HMODULE second = LoadLibraryA(path);
  EXPECT_EQ(second, first);
  // A reference of our own keeps the library mapped, so it can be asked after the last free.
  void* watch = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // This reference comes from dlopen directly, so it is not one of the loads that FreeLibrary
  // counts.
  ASSERT_NE(watch, nullptr);
  auto calls = symbol<int (*)(DWORD)>(watch, "test_module_calls");
  EXPECT_TRUE(symbol<bool (*)()>(watch, "test_module_initialised_at_attach")());
  EXPECT_EQ(calls(DLL_PROCESS_ATTACH), 1);
  EXPECT_TRUE(FreeLibrary(second));
  // Two loads need two frees: the first only lowers the count, and the entry point hears of the
  // second.
  EXPECT_EQ(calls(DLL_PROCESS_DETACH), 0);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(calls(DLL_PROCESS_DETACH), 1);
  // The library is still mapped through watch, yet the handle is no longer valid once its loads
  // are used up.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // An attach that answers FALSE fails the load and detaches again.
  symbol<void (*)()>(watch, "test_module_refuse_attach")();
  EXPECT_EQ(LoadLibraryA(path), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(calls(DLL_PROCESS_ATTACH), 2);
  // The refused load adds one attach and one detach to the one of each seen before.
  EXPECT_EQ(calls(DLL_PROCESS_DETACH), 2);
  // The function pointers above lead into the library, so this comes after their last use.
  dlclose(watch);
}

// Pinning is for the process's life, so it is watched in a process of its own.
TEST(library, a_pinned_library_is_detached_but_stays_mapped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text reads: pinned and still mapped (11), one detach (1), then 0 because an
  // address in the program itself is not found as a library, followed by the last error 126,
  // ERROR_MOD_NOT_FOUND. A library no longer mapped would print -1 for the detaches.
  EXPECT_EXIT(
      {
        const char* path = OX_KERNEL_TEST_MODULE;
        HMODULE loaded = LoadLibraryA(path);
        auto address = reinterpret_cast<LPCSTR>(GetProcAddress(loaded, "test_module_calls"));
        HMODULE found = nullptr;
        const bool pinned = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                               address, &found) &&
                            found == loaded;
        FreeLibrary(loaded);
        void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        const int detaches = still ? symbol<int (*)(DWORD)>(still, "test_module_calls")(DLL_PROCESS_DETACH) : -1;
        HMODULE program = nullptr;
        const bool own = GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                            reinterpret_cast<LPCSTR>(&symbol<void (*)()>), &program);
        std::cerr << pinned << (still != nullptr) << "," << detaches << "," << own << GetLastError() << std::endl;
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^11,1,0126");
}

}  // namespace
