// "find", "get_groups" and "extract" over the document's export cookies.
#include "tollan/export.h"

#include "ox/exception.h"
#include "ox/files.h"
#include "ox/project_manifest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tollan {

// Turns the cookies that tie pages to groups into a selection, a list of groups or a set of files
// in the project folder. Each path starts from the document's cookies and passes over those with
// an empty group. The extract checks the names it builds paths from, sorts and numbers the pages,
// deletes the previous export, then has each page saved by another event and linked from the
// target folders. That order matters: a bad name must throw while the old files are still there.
exported_page_t::exported_page_t(kiv::instance_ref_t page_, std::string group_, std::string title_)
    : page(std::move(page_)), group(std::move(group_)), title(std::move(title_)), home(is_home(title)) {}

// The number has to be set first. Group "lobby", title "Home screen" and number 1 in "/p/" give
// "/p/lobby.home_001.page.dat"; three digits are a minimum, so 1000 is written in full.
std::string exported_page_t::file_name(const std::string& folder) const {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(number));
  std::string name = folder;
  name.append(group).append(".").append(home ? "home_" : "").append(digits).append(".page.dat");
  return name;
}

group_pattern_t::group_pattern_t(const std::string& pattern) {
  const bool front = !pattern.empty() && pattern.front() == '*';
  const bool back = !pattern.empty() && pattern.back() == '*';
  // A lone "*" is front and back star at once; taking it here keeps size() - 2 below from wrapping
  // around.
  if (pattern.empty() || pattern == "*" || pattern == "**") {
    kind_ = kind_t::all;
  } else if (front && back) {
    kind_ = kind_t::contains;
    needle_ = pattern.substr(1, pattern.size() - 2);
  } else if (front) {
    kind_ = kind_t::ends;
    needle_ = pattern.substr(1);
  } else if (back) {
    kind_ = kind_t::starts;
    needle_ = pattern.substr(0, pattern.size() - 1);
  } else {
    // A star in the middle is an ordinary character: "a*b" matches only the group "a*b".
    kind_ = kind_t::equal;
    needle_ = pattern;
  }
}

bool group_pattern_t::matches(const std::string& group) const {
  switch (kind_) {
    case kind_t::all: return true;
    case kind_t::contains: return group.find(needle_) != std::string::npos;
    case kind_t::ends: return group.size() >= needle_.size() && group.ends_with(needle_);
    case kind_t::starts: return group.starts_with(needle_);
    case kind_t::equal: return group == needle_;
  }
  return false;
}

bool is_home(const std::string& title) {
  std::string lower = title;
  // Folds ASCII letters only, whatever the locale, so "HOME" and "My Homepage" count as home and
  // "Hom e" does not.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("home") != std::string::npos;
}

void check_path_element(const std::string& name, const char* what) {
  // Two dots in a row are refused anywhere, so "a..b" fails as well as "../x".
  bool bad = name.empty() || name == "." || name == ".." || name.find("..") != std::string::npos;
  // Read as unsigned, since a signed char from 0x80 up would be negative and fall under the
  // control character test.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || std::string_view("/\\?*:\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      bad = true;
  if (!bad) return;
  std::string text = what;
  text.append(" ").append(name);
  throw ox::exception_t(text);
}

std::set<std::string> collect_groups(kiv::context_if& document) {
  std::set<std::string> groups;
  for (const kiv::instance_ref_t& cookie : document.find_all(cookie_class)) {
    std::string group = cookie->get_string("group");
    if (!group.empty()) groups.insert(std::move(group));
  }
  return groups;
}

kiv::instance_ref_t find_cookie(kiv::context_if& document, kiv::instance_ref_t page) {
  // With several cookies on one page the first one found counts; with none the result is a null
  // reference that callers must test.
  kiv::instance_vector_t found = document.find_equal_to_instance(cookie_class, "parent", page);
  return found.empty() ? kiv::instance_ref_t() : found.front();
}

std::vector<std::string> target_roles(const std::string& project_folder) {
  project_manifest_t manifest;
  manifest.load(project_folder, true);
  std::vector<std::string> roles;
  for (const auto& target : manifest.targets) {
    // One bad role throws for the whole list, so a caller gets either all roles, in manifest
    // order, or none.
    check_path_element(target.role, "invalid target role");
    roles.push_back(target.role);
  }
  return roles;
}

namespace {

// The folder's real form where it exists, so that links between folders reached through
// symbolic links still resolve; lexically normal where it does not.
fs::path real_folder(const fs::path& folder) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : real;
}

std::string folder_of(const std::string& path) {
  std::string folder, name;
  ox::split_path(path, folder, name);
  return folder;
}

std::string name_of(const std::string& path) {
  std::string folder, name;
  ox::split_path(path, folder, name);
  return name;
}

std::string project_folder_of(kiv::event_if& event) {
  kiv::ref_t<kiv::application_if> application = event.get_application();
  if (!application) throw ox::exception_t("the event has no application");
  std::string folder = application->get_environment()->get("path_project", "");
  if (folder.empty()) throw ox::exception_t("missing 'path_project' in environment");
  // Callers append file names directly, so the folder has to end in a separator.
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// The returned reference is only as good as the holder, which the caller must keep in scope while
// using the document.
kiv::context_if& document_of(kiv::event_if& event, kiv::ref_t<kiv::context_if>& holder) {
  holder = event.get_context();
  if (!holder) throw ox::exception_t("the event has no document");
  return *holder;
}

}  // namespace

// Puts a small text file into each target folder that exists, holding the relative path back to
// the file. For "/p/g.002.page.dat" and role "panel", "/p/targets/panel/g.002.page.dat.fsl"
// contains "../../g.002.page.dat". Roles are joined to the path unchecked here; target_roles has
// done that.
void write_link_files(const std::string& file, const std::string& project_folder,
                      const std::vector<std::string>& roles) {
  const std::string name = name_of(file);
  const fs::path file_folder = real_folder(folder_of(file));
  for (const std::string& role : roles) {
    const fs::path target = real_folder(fs::path(project_folder) / "targets" / role);
    if (!fs::is_directory(target)) continue;
    fs::path relative = file_folder.lexically_relative(target);
    // Empty when no relative path exists, for example between different drives.
    if (relative.empty()) continue;
    std::string text = relative.generic_string();
    // The relative path may or may not end in a slash, depending on how the file's folder was
    // spelled.
    if (text.back() != '/') text += '/';
    std::ofstream out(target / (name + ".fsl"), std::ios::binary | std::ios::trunc);
    if (!out) continue;
    out << text << name;
  }
}

void find(kiv::event_if& event) {
  kiv::ref_t<kiv::context_if> holder;
  kiv::context_if& document = document_of(event, holder);
  // A missing "group" is treated like an empty pattern and so matches every exported page.
  auto group_value = event.environment.find("group");
  const std::string pattern_text = group_value == event.environment.end() ? std::string() : group_value->second;
  const group_pattern_t pattern(pattern_text);
  for (const kiv::instance_ref_t& cookie : document.find_all(cookie_class)) {
    const std::string group = cookie->get_string("group");
    if (!group.empty() && pattern.matches(group)) event.select(cookie->get_instance("parent"));
  }
  event.environment["header"] = "Find exported pages in group '" + pattern_text + "'";
}

void get_groups(kiv::event_if& event) {
  kiv::ref_t<kiv::context_if> holder;
  for (const std::string& group : collect_groups(document_of(event, holder))) event.results[group] = group;
  // Offered even when no page is exported; find takes it as the pattern for all groups.
  event.results["*"].assign(1, '*');  // assign: g++ 12 warns wrongly on copying a one-character literal
}

std::string export_state_text(kiv::context_if& document, kiv::instance_ref_t page) {
  const std::string title = page && page->is_valid() ? page->get_string("title") : std::string();
  const kiv::instance_ref_t cookie = find_cookie(document, page);
  const std::string group = cookie ? cookie->get_string("group") : std::string();
  if (group.empty()) return "Page '" + title + "' is not exported";
  return "Page '" + title + "' exported in group '" + group + "'";
}

extract_result_t extract(kiv::event_if& event) {
  extract_result_t result;
  const std::string folder = project_folder_of(event);
  result.folder = folder;
  kiv::ref_t<kiv::context_if> holder;
  kiv::context_if& document = document_of(event, holder);

  std::vector<exported_page_t> pages;
  for (const kiv::instance_ref_t& cookie : document.find_all(cookie_class)) {
    std::string group = cookie->get_string("group");
    if (group.empty()) continue;
    check_path_element(group, "invalid group name");
    kiv::instance_ref_t page = cookie->get_instance("parent");
    if (!page || !page->is_valid()) throw ox::exception_t("exported page of group " + group + " has no page");
    std::string title = page->get_string("title");
    pages.emplace_back(std::move(page), std::move(group), std::move(title));
  }
  // Leaves before the manifest is read or a file deleted, so an old export survives when no page
  // is exported.
  if (pages.empty()) return result;

  // Stable, so that pages with equal keys keep document order and their numbers.
  std::stable_sort(pages.begin(), pages.end(),
                   [](const exported_page_t& a, const exported_page_t& b) { return a.key() < b.key(); });
  std::int32_t number = 0;
  // Numbers run on across groups rather than restarting: one page in "f" and two in "g" become
  // f.001, g.002 and g.003.
  for (exported_page_t& page : pages) page.number = ++number;

  // Every name that forms a path is checked before the first file goes.
  std::vector<std::string> roles = target_roles(folder);

  // A directory whose name happens to match the pattern is kept.
  for (const std::string& old : ox::file_list_t("*.page.dat", folder, true))
    if (!fs::is_directory(old)) ox::delete_file(old);
  for (const std::string& role : roles) {
    const std::string target = real_folder(fs::path(folder) / "targets" / role).string() + "/";
    for (const std::string& old : ox::file_list_t("*.page.dat.fsl", target, true))
      if (!fs::is_directory(old)) ox::delete_file(old);
  }

  for (const exported_page_t& page : pages) {
    const std::string file = page.file_name(folder);
    event.set_instance(page.page);
    event.environment["file_name"] = file;
    // Set before each save so that a failure of the previous page is not read as this one's.
    event.result = true;
    event.execute("@EVT:file_save_page");
    const bool saved = event.result;
    event.result = true;
    // A failed page gets no link and its number is not reused, which leaves a gap in the file
    // names.
    if (!saved) {
      result.failed.push_back(page.key());
      continue;
    }
    ++result.written;
    // The roles are loaded again rather than taken from above, so a manifest changed during the
    // save takes effect, and a role that has become invalid throws with some pages already
    // written.
    write_link_files(file, folder, target_roles(folder));
  }
  const std::string again = project_folder_of(event);
  write_link_files(again + "control_placement.xml", again, target_roles(again));
  // Runs even after failed saves, with "file_name" still naming the last page tried.
  event.execute("@DLL:media.dll:extract_images");
  // The image step does not decide the outcome; failed pages reach the caller through
  // result.failed.
  event.result = true;
  return result;
}

}  // namespace tollan
