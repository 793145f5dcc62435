// The READMEs as a user follows them: every menu path the README names ("Tools > Show Toolbox")
// is a path of the shipped menu bar, with the label the program shows; every file the sample's
// README places in the sample project lies there in the archive the build packs.
#include "ox/archive.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string without_mnemonic(std::string text) {
  for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
    text.erase(at, 1);
  return text;
}

// Every path of the menu bar, as " > "-joined labels. A "window_show" entry shows "Show <title>"
// or "Hide <title>"; elements other than popups and items (the preprocessor's) are looked through.
void menu_paths(const ox::lxml::element_t& element, const std::string& prefix, std::set<std::string>& paths) {
  for (ox::lxml::node_t* child : element.children()) {
    auto* e = dynamic_cast<ox::lxml::element_t*>(child);
    if (!e) continue;
    const std::string text = without_mnemonic(e->attribute_value("text", ""));
    const std::string at = prefix.empty() ? text : prefix + " > " + text;
    if (e->name() == "popup") {
      paths.insert(at);
      menu_paths(*e, at, paths);
    } else if (e->name() == "item") {
      if (e->attribute_value("function", "") == "window_show") {
        const std::string title = without_mnemonic(e->attribute_value("title", ""));
        for (const char* verb : {"Show ", "Hide "}) paths.insert(prefix + " > " + verb + title);
      } else if (!text.empty()) {
        paths.insert(at);
      }
    } else {
      menu_paths(*e, prefix, paths);
    }
  }
}

TEST(shipped_menus, every_menu_path_the_readme_names_is_there) {
  ox::lxml::document_t menu;
  ox::lxml::element_t* bar = menu.load_file(std::string(OX_SHIPPED_CONFIG) + "/menus/main.xml");
  ASSERT_NE(bar, nullptr);
  std::set<std::string> paths;
  menu_paths(*bar, "", paths);
  std::set<std::string> top;
  for (const std::string& path : paths)
    if (path.find(" > ") == std::string::npos) top.insert(path);
  ASSERT_TRUE(top.count("Tools") && top.count("Window")) << "the menu bar was not read";

  std::ifstream in(std::string(OX_E2E_SOURCE_DIR) + "/../../README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  std::string text = std::regex_replace(readme.str(), std::regex("\\s+"), " ");
  // A path: a menu of the bar, then labels of capitalised words, each after " > ".
  static const std::regex named(R"(\b([A-Z][a-z]+)((?: > [A-Z][\w%-]*(?: [A-Z][\w%-]*)*)+))");
  int checked = 0;
  for (std::sregex_iterator i(text.begin(), text.end(), named), end; i != end; ++i) {
    if (!top.count((*i)[1].str())) continue;  // "Preferences > Advanced" is a sheet's page
    const std::string path = (*i)[1].str() + (*i)[2].str();
    EXPECT_TRUE(paths.count(path)) << "README names \"" << path << "\", which the menu bar does not have";
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no menu path found in the README";
}

TEST(shipped_texts, the_sample_archive_holds_the_files_its_readme_places_in_it) {
  const std::string readme = plat::testkit::read_file(OX_E2E_SOURCE_DIR "/../../data/samples/README.md");
  const std::string text = std::regex_replace(readme, std::regex("\\s+"), " ");
  const std::size_t from = text.find("as the project archive `samples/sample.vpa`");
  ASSERT_NE(from, std::string::npos) << "the sample's README no longer describes the archive";
  const std::string account = text.substr(from, text.find(')', from) - from);

  std::string folder = (std::filesystem::temp_directory_path() / "ox_sample_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  struct remove_t {
    std::string folder;
    ~remove_t() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } removed{folder};
  ox::unpack_archive(OX_SAMPLE_PROJECT, folder + "/unpacked");
  // The files named, in quotes or back quotes, by their place in the archive.
  static const std::regex file(R"([`"]([\w./-]+\.(?:xml|qdm))[`"])");
  int named = 0;
  for (std::sregex_iterator i(account.begin(), account.end(), file), end; i != end; ++i, ++named)
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/unpacked/" + (*i)[1].str()))
        << "the README places " << (*i)[1].str() << " in the archive";
  EXPECT_GT(named, 0) << account;
}

}  // namespace
