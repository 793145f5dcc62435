// Exported touch-panel pages: the pages of the open design that an `export_page_cookie` gives a
// group name, the numbered page files "extract" writes into the project folder and the ".fsl"
// link files that point every target folder of the project's manifest at them.
#pragma once

#include "kiv/kiv.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tollan {

// The document class that marks a page as exported, and the group of the touch-panel default.
inline constexpr const char* cookie_class = "export_page_cookie";
inline constexpr const char* default_group = "tessin_group";

// One exported page while "extract" runs.
struct exported_page_t {
  kiv::instance_ref_t page;
  std::string group;
  std::string title;
  std::int32_t number = 0;
  bool home = false;

  exported_page_t(kiv::instance_ref_t page, std::string group, std::string title);
  // group + "." + title; records are ordered by it as byte strings.
  std::string key() const { return group + "." + title; }
  // folder + group + "." + ["home_"] + number (at least three digits) + ".page.dat".
  std::string file_name(const std::string& folder) const;
};

// The group filter of "find": "", "*" and "**" match every group; "*x*" groups containing x,
// "*x" groups ending with x, "x*" groups starting with x; anything else the group equal to it.
// Case-sensitive.
class group_pattern_t {
public:
  explicit group_pattern_t(const std::string& pattern);
  bool matches(const std::string& group) const;

private:
  enum class kind_t { all, contains, ends, starts, equal };
  kind_t kind_;
  std::string needle_;
};

// True when the title, lower-cased, contains "home".
bool is_home(const std::string& title);

// A group name or manifest role becomes one path element: empty, ".", "..", a separator, one of
// * ? : " < > | or a control character throws ox::exception_t "<what> <name>".
void check_path_element(const std::string& name, const char* what);

// The distinct non-empty groups of the document's cookies, ascending.
std::set<std::string> collect_groups(kiv::context_if& document);

// The cookie of a page (the first whose "parent" is the page), or empty.
kiv::instance_ref_t find_cookie(kiv::context_if& document, kiv::instance_ref_t page);

// The roles of the project's manifest (<folder>manifest.xml), each checked as a path element.
// A manifest that cannot be read throws the reader's failure.
std::vector<std::string> target_roles(const std::string& project_folder);

// Writes "<project>/targets/<role>/<name>.fsl" for every role: the relative path from that
// folder to the file's folder, '/'-separated and ending with '/', then the file's name, no line
// end. A target folder that does not exist, or one with no relative path, gets nothing.
void write_link_files(const std::string& file, const std::string& project_folder,
                      const std::vector<std::string>& roles);

// The page's export in words, as the user is told after the Export Page dialog: "Page '<title>'
// exported in group '<group>'", or "Page '<title>' is not exported".
std::string export_state_text(kiv::context_if& document, kiv::instance_ref_t page);

// What "extract" did: the page files written, and the keys of the pages whose save failed (they
// get no link files).
struct extract_result_t {
  std::int32_t written = 0;
  std::vector<std::string> failed;
  std::string folder;  // the project folder the files went to
};

// The handlers' work; each throws on failure.
void find(kiv::event_if& event);
void get_groups(kiv::event_if& event);
extract_result_t extract(kiv::event_if& event);

}  // namespace tollan
