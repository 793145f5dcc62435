#include "helper_process.h"
#include "kernel_fixture.h"
#include "needs_root.h"

#include "plat/testkit_env.h"
#include "plat/win32.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kernel = kernel_fixture_t;

TEST_F(kernel, manual_event_stays_set_auto_event_releases_one_wait) {
  handle_t manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  handle_t automatic(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
}

TEST_F(kernel, wait_any_lowest_signalled_index_wins_and_timeouts_hold) {
  handle_t a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  handle_t b(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  handle_t c(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE set[] = {a, b, c};
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(b);
  ResetEvent(c);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 50), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(kernel, wait_wakes_when_another_thread_signals) {
  handle_t e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::thread t([&] {
    Sleep(20);
    SetEvent(e);
  });
  HANDLE set[] = {e};
  EXPECT_EQ(WaitForMultipleObjects(1, set, FALSE, 5000), WAIT_OBJECT_0);
  t.join();
}

TEST_F(kernel, wait_failures) {
  HANDLE bogus = reinterpret_cast<HANDLE>(0x7777);
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A handle that is not waitable: a file mapping.
  handle_t m(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
}

TEST_F(kernel, mutex_is_recursive_and_owned_by_its_thread) {
  handle_t m(CreateMutexA(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
  std::atomic<DWORD> other{0};
  std::thread([&] {
    other = WaitForSingleObject(m, 20);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  }).join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other.load(), WAIT_OBJECT_0);
}

// Unnamed or named, a mutex whose owner thread ended holding it is abandoned; a named one for
// another process too.
TEST_F(kernel, mutex_of_an_ended_thread_is_abandoned) {
  const std::string name = unique("mx");
  for (const char* n : {static_cast<const char*>(nullptr), name.c_str()}) {
    SCOPED_TRACE(n ? "named" : "unnamed");
    handle_t m(CreateMutexA(nullptr, FALSE, n));
    handle_t e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::thread([&] { ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    HANDLE set[] = {e, m};
    EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, 1000), WAIT_ABANDONED_0 + 1);
    // Once taken, it is an ordinary owned mutex again.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
  }
  handle_t m(CreateMutexA(nullptr, FALSE, name.c_str()));
  std::thread([&] { ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  child_t waiter("wait " + name + " 5000", false);
  EXPECT_EQ(waiter.finish(), 11u) << "not abandoned for another process (10 taken, 12 timed out)";
}

TEST_F(kernel, semaphore_counts_and_refuses_posts_beyond_its_maximum) {
  handle_t s(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(kernel, named_objects_report_existence_and_keep_their_state) {
  const std::string name = unique("ev");
  handle_t first(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_NE(first.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Opened again with other arguments: the existing event, reset mode and state kept.
  handle_t second(CreateEventA(nullptr, FALSE, TRUE, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  SetEvent(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // still manual reset
  // One namespace for all kinds.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(kernel, named_object_ends_with_its_last_handle) {
  const std::string name = unique("sem");
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE a = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  HANDLE b = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(b, nullptr);
  CloseHandle(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // b still holds it, state shared
  CloseHandle(b);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  handle_t again(CreateSemaphoreA(nullptr, 1, 1, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // fresh count
}

TEST_F(kernel, named_objects_are_private_files_with_safe_names) {
  const std::string name = "Global\\../../" + unique("odd") + std::string(300, 'n');
  handle_t m(CreateMutexA(nullptr, FALSE, name.substr(0, MAX_PATH).c_str()));
  ASSERT_NE(m.h, nullptr);
  handle_t same(CreateMutexA(nullptr, FALSE, ("Local\\" + name.substr(7, MAX_PATH - 7)).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The objects' folder and what is in it; other cases of the suite leave their own folders beside it.
  const std::filesystem::path objects = std::filesystem::path(folder_) / "ox-kernel";
  std::vector<std::filesystem::directory_entry> entries{std::filesystem::directory_entry(objects)};
  for (auto& entry : std::filesystem::recursive_directory_iterator(objects)) entries.push_back(entry);
  for (auto& entry : entries) {
    // Every object stays a plain file directly in the objects' folder.
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().parent_path(), objects);
    }
    const auto perms = entry.status().permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none)
        << entry.path();
  }
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, std::string(MAX_PATH + 1, 'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// With XDG_RUNTIME_DIR naming the folder, the private fallback is the runtime folder: named
// objects and the shared clipboard work there.
void expect_fallback_for(plat::testkit::environment_t& env, const std::string& xdg, const std::string& fallback,
                         const std::string& event_name) {
  SCOPED_TRACE(xdg);
  env.set("XDG_RUNTIME_DIR", xdg);
  EXPECT_EQ(plat::runtime_folder(), fallback);
  handle_t e(CreateEventA(nullptr, TRUE, FALSE, event_name.c_str()));
  EXPECT_NE(e.h, nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(text), "hi", 3);
  GlobalUnlock(text);
  EXPECT_NE(SetClipboardData(CF_TEXT, text), nullptr);
  CloseClipboard();
}

TEST_F(kernel, a_runtime_folder_others_could_reach_is_not_used) {
  // The environment may name no folder, or one that is missing, a link or open to others: the
  // private fallback under the temp folder is used instead.
  const std::string temp = folder_ + "/temp";
  std::filesystem::create_directories(temp);
  plat::testkit::environment_t env;
  env.set("TMPDIR", temp);
  const std::string fallback = temp + "/ox-runtime-" + std::to_string(geteuid());

  const std::string open_folder = folder_ + "/open", link = folder_ + "/link";
  std::filesystem::create_directories(open_folder);
  std::filesystem::permissions(open_folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec);
  std::filesystem::create_directory_symlink(folder_, link);
  env.unset("XDG_RUNTIME_DIR");  // none named at all
  EXPECT_EQ(plat::runtime_folder(), fallback);
  for (const std::string& xdg : {folder_ + "/missing", open_folder, link, std::string("relative"), std::string()})
    expect_fallback_for(env, xdg, fallback, unique("fallback"));
  EXPECT_TRUE(std::filesystem::is_empty(open_folder));
  const auto mode = std::filesystem::status(fallback).permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);

  // The fixed fallback name held by someone else (here a folder open to others): a private folder
  // of this process's own, the same one on every call.
  std::filesystem::remove_all(fallback);
  std::filesystem::create_directories(fallback);
  std::filesystem::permissions(fallback, std::filesystem::perms::all);
  const std::string own = plat::runtime_folder();
  EXPECT_NE(own, fallback);
  EXPECT_EQ(own.rfind(fallback + "-", 0), 0u) << own;
  EXPECT_EQ(plat::runtime_folder(), own);
  EXPECT_EQ(std::filesystem::status(own).permissions(), std::filesystem::perms::owner_all);
  handle_t e(CreateEventA(nullptr, TRUE, FALSE, unique("own").c_str()));
  EXPECT_NE(e.h, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(fallback));
}

// Making another user's folder needs root: a CTest entry of its own (plat_core_two_users).
class kernel_two_users : public kernel_fixture_t {
protected:
  void SetUp() override { OX_REQUIRE_ROOT("making a folder that belongs to another user needs root"); }
};

// A folder of another user (a "sudo -E" run keeps the user's XDG_RUNTIME_DIR): the private
// fallback is used instead, and nothing is made in that folder.
TEST_F(kernel_two_users, a_runtime_folder_of_another_user_is_not_used) {
  const std::string temp = folder_ + "/temp";
  std::filesystem::create_directories(temp);
  plat::testkit::environment_t env;
  env.set("TMPDIR", temp);
  const std::string fallback = temp + "/ox-runtime-" + std::to_string(geteuid());
  const std::string foreign = folder_ + "/foreign";
  std::filesystem::create_directories(foreign);
  std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  expect_fallback_for(env, foreign, fallback, unique("fallback"));
  EXPECT_TRUE(std::filesystem::is_empty(foreign));
}

// A process that had to make a runtime folder of its own says so on its console and removes the
// folder when it exits.
TEST_F(kernel, a_runtime_folder_of_the_process_alone_is_announced_and_removed_at_exit) {
  const std::string temp = folder_ + "/taken";
  const std::string fixed = temp + "/ox-runtime-" + std::to_string(geteuid());
  std::filesystem::create_directories(fixed);
  std::filesystem::permissions(fixed, std::filesystem::perms::all);  // open to others: not used
  plat::testkit::environment_t env;
  env.set("TMPDIR", temp).unset("XDG_RUNTIME_DIR");
  child_t child("runtime " + unique("own"), true);
  const std::string output = child.read_all();
  EXPECT_EQ(child.finish(), 0u);
  env.restore();

  const std::size_t line = output.rfind('\n', output.size() - 2);
  ASSERT_NE(line, std::string::npos) << output;
  const std::string own = output.substr(line + 1, output.size() - line - 2);
  EXPECT_EQ(own.rfind(fixed + "-", 0), 0u) << output;
  EXPECT_NE(output.find("warning: " + fixed), std::string::npos) << output;
  EXPECT_NE(output.find("(the single-open guard, the shared clipboard) is off"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(own)) << "left behind: " << own;
  EXPECT_TRUE(std::filesystem::is_empty(fixed));
}

TEST_F(kernel, named_wait_wakes_on_a_set_from_another_handle) {
  const std::string name = unique("wake");
  handle_t a(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  handle_t b(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  std::thread t([&] {
    Sleep(20);
    SetEvent(b);
  });
  EXPECT_EQ(WaitForSingleObject(a, 5000), WAIT_OBJECT_0);
  t.join();
}

TEST_F(kernel, file_mapping_views_share_memory_and_outlive_the_handle) {
  const std::string name = unique("map");
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str());
  ASSERT_NE(m, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[8191], 0);
  std::strcpy(view, "shared");
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The existing size holds; a view larger than it fails.
  EXPECT_EQ(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 8193), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(other);
  CloseHandle(m);
  handle_t again(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // the view still holds it
  auto* view2 = static_cast<char*>(MapViewOfFile(again, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  EXPECT_STREQ(view2, "shared");
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(UnmapViewOfFile(view2));
  EXPECT_FALSE(UnmapViewOfFile(view2));
  // A size whose header arithmetic would wrap is refused, not mapped short.
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0xFFFFFFFF, 0xFFFFFF00,
                               unique("huge").c_str()),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(kernel, a_peer_that_shrinks_a_named_object_cannot_crash_its_users) {
  // Each named object is a file of the runtime folder that any process of the user can open and
  // truncate: accesses past its new end read zeros instead of raising SIGBUS.
  const std::string name = unique("shrunk");
  handle_t m(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, name.c_str()));
  ASSERT_NE(m.h, nullptr);
  auto* view = static_cast<volatile char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  view[8191] = 7;
  const std::string file = folder_ + "/ox-kernel/k_" + name;
  ASSERT_EQ(::truncate(file.c_str(), 0), 0) << file;
  EXPECT_EQ(view[8191], 0);
  view[100] = 1;
  EXPECT_EQ(view[100], 1);
  UnmapViewOfFile(const_cast<char*>(view));

  const std::string event_name = unique("shrunk_event");
  handle_t event(CreateEventA(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_NE(event.h, nullptr);
  ASSERT_EQ(::truncate((folder_ + "/ox-kernel/k_" + event_name).c_str(), 0), 0);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST_F(kernel, thread_handle_signals_at_the_end_with_its_exit_code) {
  DWORD id = 0;
  std::atomic<DWORD> seen{0};
  struct ctx_t {
    handle_t* go;
    std::atomic<DWORD>* seen;
  };
  handle_t go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ctx_t ctx{&go, &seen};
  handle_t t(CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
    auto* c = static_cast<ctx_t*>(p);
    *c->seen = GetCurrentThreadId();
    WaitForSingleObject(*c->go, INFINITE);
    return 42;
  }, &ctx, 0, &id));
  ASSERT_NE(t.h, nullptr);
  DWORD code = 0;
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(seen.load(), id);
}

}  // namespace
