// Undo and redo give the history back as it was, for every document command the command fuzz
// target runs: an undo or redo records no step of its own (a step recorded while one is undone
// would be undone next, over and over, and would throw the redo list away). The pages carry
// titles in several languages and with characters that the window text leaves out, since showing
// a title brought back is where such a step came from.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "cmd/command.h"
#include "command_bench.h"
#include "doc/defs.h"
#include "doc/tool.h"
#include "odb3/undo.h"
#include "ox/files.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"
#include "win/idle.h"

namespace doc_test {
namespace {

namespace fs = std::filesystem;

// The document commands of the command fuzz target, by name, and the application command it runs.
std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const auto& [name, command] : doc::get_command_map()) names.push_back(name);
  names.push_back("refresh");
  return names;
}

// Arguments that let most commands act: a new page's title in another language, a layer, a zoom.
cmd::args_t arguments() {
  return {{"title", "B\xC3\xBChne \xE8\x88\x9E\xE5\x8F\xB0"}, {"name", "B"}, {"layer", "A"}, {"show", "A"},
          {"hide", "B"}, {"zoom", "2"}, {"x", "5"}, {"y", "5"}, {"logical", "1"}};
}

class history_replay_test : public ::testing::TestWithParam<std::string> {
protected:
  history_replay_test() {
    // Modal UI is answered at once with OK, as the fuzz target answers it.
    plat::wnd::set_answer_provider([](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;  // IDOK
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    app::personality.list("dll_path").assign({fs::relative(OUTSIDE_PLUGIN_DIR, ox::module_folder()).string()});
  }
  ~history_replay_test() override {
    app::personality.clear();
    plat::wnd::reset_for_tests();
    win::delete_condemned();
  }

  plat::testkit::session_t kit;
};

TEST_P(history_replay_test, undo_and_redo_record_no_step) {
  const std::string& name = GetParam();
  // Titles that show otherwise than they are kept: another script, an ampersand, a tab.
  const std::vector<std::string> titles = {"B\xC3\xBChne", "Mix & Co\tfront", "Page 2", "\xE8\x88\x9E\xE5\x8F\xB0"};
  command_bench_t bench(kit, titles);
  // Showing them recorded nothing and changed none.
  ASSERT_EQ(bench.steps(), 0u) << "showing the pages recorded \"" << bench.last_step() << "\"";
  EXPECT_EQ(bench.page[0]->get_string(doc::page_base::title), titles[0]);
  EXPECT_EQ(bench.page[1]->get_string(doc::page_base::title), titles[1]);
  EXPECT_EQ(bench.panel_page->get_string(doc::page_base::title), titles[3]);

  bench.select({bench.d[0], bench.d[1], bench.g});
  const std::string before = bench.dump();
  const std::size_t steps = bench.steps();
  if (name == "refresh") {
    cmd::item_t item(std::string(), name, arguments());
    app::get_command_registry().at(name)->execute(item, bench.frame);
    bench.settle();
  } else {
    bench.run(name, arguments());
  }
  const std::size_t made = bench.steps() - steps;
  // The selection clone pastes twice, each paste a step; every other command records one at most.
  ASSERT_LE(made, name == "DEBUG_clone_selected_items" ? 2u : 1u) << "last: " << bench.last_step();
  if (made == 0) return;
  const std::string after = bench.dump();
  const std::string step = bench.last_step();

  for (std::size_t k = 0; k < made; ++k) bench.undo();
  EXPECT_EQ(bench.steps(), steps) << "undo of " << step << " left \"" << bench.last_step() << "\"";
  EXPECT_EQ(bench.db.undo_manager->redo_list.size(), made) << "undo of " << step;
  EXPECT_EQ(bench.dump(), before) << "undo of " << step;

  for (std::size_t k = 0; k < made; ++k) {
    bench.db.redo();
    bench.settle();
  }
  EXPECT_EQ(bench.steps(), steps + made) << "redo of " << step << " left \"" << bench.last_step() << "\"";
  EXPECT_TRUE(bench.db.undo_manager->redo_list.empty()) << "redo of " << step;
  EXPECT_EQ(bench.last_step(), step);
  EXPECT_EQ(bench.dump(), after) << "redo of " << step;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char c : info.param) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(every_command, history_replay_test, ::testing::ValuesIn(command_names()), test_name);

}  // namespace
}  // namespace doc_test
