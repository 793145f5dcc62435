// The command registry, and registrations that reach a program which references nothing of the
// files that make them.
#include "cmd/command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Initialised at compile time, so it is already zero when the registrars below run during program
// start and the first deletion is counted.
int commands_deleted = 0;

class command_t : public cmd::command_t<HWND> {
public:
  explicit command_t(int tag) : tag(tag) {}
  ~command_t() override { ++commands_deleted; }
  void update(cmd::item_t&, HWND) override {}
  bool execute(cmd::item_t&, HWND) override { return true; }
  int tag;
};

// Objects of one file are initialised from top to bottom, so tag 1 is registered first and tag 2
// replaces it.
const cmd::command_registrar_t<HWND> first("registry_test_command", new command_t(1));
const cmd::command_registrar_t<HWND> second("registry_test_command", new command_t(2));

TEST(registry, a_later_registration_replaces_and_deletes_the_earlier_command) {
  auto& registry = app::get_command_registry();
  EXPECT_EQ(&registry, &cmd::get_registry<HWND>());
  auto* kept = dynamic_cast<command_t*>(registry.at("registry_test_command").get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->tag, 2);
  EXPECT_EQ(commands_deleted, 1);
}

TEST(registry, registrations_survive_in_a_program_that_only_links_the_library) {
  FILE* peer = ::popen(VARNU_CORE_PEER " registrations", "r");
  ASSERT_NE(peer, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, peer)) out += buffer;
  // The output has been read to its end by now; zero means the peer also finished without an
  // error.
  EXPECT_EQ(::pclose(peer), 0);
  // The newline in the pattern keeps a longer name with the same beginning from matching.
  EXPECT_NE(out.find("class win::subclass_t\n"), std::string::npos) << out;
}

}  // namespace
