/*
 * Decides which folders a compile may take programs and templates from and which it may write its
 * output to. A policy is filled first, from the program's own folder, two settings and the
 * command-line options, because the checks read the lists built then. environment_check copies a
 * design's environment, puts the real path of each tool-chain folder that passed toolchain_check
 * into the copy, and opens the output folder through targets_check. Tool-chain folders must lie
 * within an added folder and pass a walk over owners and write permissions; output folders are
 * matched name by name.
 */
#include "ox/pdd/folder_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "ox/exception.h"
#include "ox/files.h"
#include "ox/msxml.h"
#include "ox/pdd/design_names.h"
#include "ox/pdd/other_writers.h"

namespace ox::pdd {

namespace fs = std::filesystem;

namespace {

constexpr const char* toolchain_option = "--toolchain-folder=";
constexpr const char* targets_option = "--targets-folder=";
constexpr const char* toolchain_setting = "VORN_TOOLCHAIN_FOLDERS";
constexpr const char* targets_setting = "VORN_TARGETS_FOLDERS";

// The folder as the file system finds it: absolute, "/"-separated, links and ".." resolved as far
// as it exists, without a trailing separator.
std::string resolved(std::string folder) {
  // Backslashes count as separators, so a path written the Windows way is found too.
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(folder, error), error);
  // If the file system gives no answer, the path is tidied as text alone, and links in it stay
  // unresolved.
  if (error) path = fs::absolute(folder).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Compares text only, so both sides must have gone through resolved first.
bool within(const std::string& folder, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (folder == root) return true;
    // The separator at the end keeps "/opt/tools2" from counting as within "/opt/tools"; the root
    // "/" has one already.
    const std::string prefix = root == "/" ? root : root + "/";
    if (folder.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// A folder as the code generator gets it: ending in "/".
std::string folder_text(const std::string& folder) { return folder == "/" ? folder : folder + "/"; }

// Empty pieces are dropped, so "/a//b/" split at "/" gives just "a" and "b".
std::vector<std::string> pieces(const std::string& list, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The setting is a list separated by ":", as in PATH; an unset one adds nothing.
void setting_add(const char* name, folder_policy_t& policy, void (folder_policy_t::*add)(const std::string&)) {
  const char* value = std::getenv(name);
  if (!value) return;
  for (const std::string& folder : pieces(value, ':')) (policy.*add)(folder);
}

// Splits at both separators and compares whole names: "a..b" passes, "a\..\b" does not. A ".."
// counts even where the path would come back inside, as in "a/../b".
bool leaves_its_folder(const std::string& relative) {
  for (const std::string& piece : pieces(relative, '/'))
    for (const std::string& part : pieces(piece, '\\'))
      if (part == "..") return true;
  return false;
}

// The folder names of an absolute path, as its text gives them: "." and ".." taken away without
// looking at the file system; a relative path is taken from the working folder.
std::vector<std::string> names_of(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::vector<std::string> names;
  // The working folder is absolute, so this recursion goes one level deep.
  if (path.empty() || path.front() != '/') names = names_of(fs::current_path().string());
  for (const std::string& name : pieces(path, '/')) {
    if (name == ".") continue;
    // A ".." at the root has nothing to take away, so "/../a" gives just "a".
    if (name != "..") names.push_back(name);
    else if (!names.empty()) names.pop_back();
  }
  return names;
}

// Joins the first count names: with "usr" and "lib", a count of 1 gives "/usr" and a count of 0
// gives "/".
std::string path_of(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + names[i];
  return path.empty() ? "/" : path;
}

open_folder_t folder_open(const std::string& path) {
  // O_PATH gets a handle on the folder without needing permission to read it, O_DIRECTORY makes
  // the call fail on anything else, and O_CLOEXEC closes the handle in programs started by exec.
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const std::string shown = escaped_for_message(path);
    throw exception_t("output folder '%s' cannot be opened: %s", shown.c_str(), std::strerror(errno));
  }
  return open_folder_t(fd);
}

// What may change a file or folder: its owner, and whoever else may write it (others_may_write).
// On the way to a tool-chain folder, a folder's sticky bit keeps them from replacing what is in it
// (/tmp); within one it does not keep them from adding files that the compile would read.
std::string owner_problem(const std::string& path, const struct stat& entry, bool sticky_passes) {
  const std::string shown = escaped_for_message(path);
  // Callers pass paths whose links are already followed, so a link found here was put in place
  // since.
  if (S_ISLNK(entry.st_mode)) return "'" + shown + "' changed while it was checked";
  // The owner is tested apart from the write permissions because an owner can change those at
  // will.
  if (entry.st_uid != 0 && entry.st_uid != ::geteuid())
    return "'" + shown + "' belongs to another user (uid " + std::to_string(entry.st_uid) + ")";
  const bool sticky_folder = S_ISDIR(entry.st_mode) && (entry.st_mode & S_ISVTX);
  if (others_may_write(entry) && !(sticky_passes && sticky_folder))
    return "'" + shown + "' may be changed by other users";
  return std::string();
}

using walked_t = std::set<std::pair<dev_t, ino_t>>;  // as folder_policy_t::toolchain_check takes it

// Everything in a tool-chain folder that the compile may read or run, the folder itself included:
// each folder and file, and for each link the way to what it leads to and that in turn. `path`
// has no link on its way (its real path, checked from the root down by trust_problem). Names are
// taken in order, so the same tree always names the same problem first.
std::string tree_problem(const std::string& path, walked_t& walked) {
  const std::string shown = escaped_for_message(path);
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0) return "'" + shown + "' cannot be looked at: " + std::strerror(errno);
  if (S_ISLNK(entry.st_mode)) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
      return "'" + shown + "' is a link that leads to nothing: " + std::strerror(errno);
    // The real path has no links left, which is what the recursive call expects; the folders
    // leading to it are checked before its contents.
    std::string problem = trust_problem(real);
    return problem.empty() ? tree_problem(real, walked) : problem;
  }
  std::string problem = owner_problem(path, entry, false);
  // Device and inode identify a folder whatever path led to it, so a loop of links ends here and a
  // shared folder is walked once. It is marked before its contents are checked, which works
  // because the first problem found ends the whole check.
  if (!problem.empty() || !S_ISDIR(entry.st_mode) || !walked.insert({entry.st_dev, entry.st_ino}).second)
    return problem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  // A listing that broke off must count as a problem, or the entries not reached would go
  // unchecked.
  if (error) return "'" + shown + "' cannot be listed: " + error.message();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    problem = tree_problem(path == "/" ? path + name : path + "/" + name, walked);
    if (!problem.empty()) return problem;
  }
  return std::string();
}

}  // namespace

std::string trust_problem(const std::string& path) {
  const std::vector<std::string> names = pieces(resolved(path), '/');
  // Starts at the root and includes the path itself: "/opt/tools" checks "/", "/opt" and
  // "/opt/tools". Whoever can change a folder higher up could replace everything below it.
  for (std::size_t count = 0; count <= names.size(); ++count) {
    const std::string at = path_of(names, count);
    struct stat entry;
    // A part that is not there ends the walk without a problem; toolchain_check tests beforehand
    // that the folder exists.
    if (::lstat(at.c_str(), &entry) != 0) break;
    std::string problem = owner_problem(at, entry, true);
    if (!problem.empty()) return problem;
  }
  return std::string();
}

folder_policy_t folder_policy_t::program_default() {
  folder_policy_t policy;
  // The name is appended as it is, so module_folder() has to end in a separator.
  policy.toolchain_folder_add(ox::module_folder() + "dsp_tools");
  setting_add(toolchain_setting, policy, &folder_policy_t::toolchain_folder_add);
  setting_add(targets_setting, policy, &folder_policy_t::targets_folder_add);
  return policy;
}

void folder_policy_t::toolchain_folder_add(const std::string& folder) {
  // Resolved when added, so a relative folder refers to the working folder of that moment.
  if (!folder.empty()) toolchain_.push_back(resolved(folder));
}

void folder_policy_t::targets_folder_add(const std::string& folder) {
  if (folder.empty()) return;
  // Both forms are kept, the path as written and the one with links resolved, because a design may
  // name the folder either way.
  const std::vector<std::string> names = names_of(folder);
  targets_.push_back({path_of(names, names.size()), resolved(folder)});
}

std::string folder_policy_t::toolchain_check(const char* key, const std::string& folder) const {
  // A single check starts with nothing walked; environment_check shares one set among its folders
  // instead.
  walked_t walked;
  return toolchain_check(key, folder, walked);
}

// Returns the real path, which is the one the checks were made on; callers should use it in place
// of the design's text. Every failure throws.
std::string folder_policy_t::toolchain_check(const char* key, const std::string& folder, walked_t& walked) const {
  if (folder.empty()) throw exception_t("%s names no folder", key);
  const std::string real = resolved(folder);
  const std::string shown = escaped_for_message(folder);
  // A folder that is not there is named first as such, and as the compile found it when the
  // design's text is relative or leads through links ("../dsp_tools/" of a copied design).
  struct stat entry;
  const bool exists = ::stat(real.c_str(), &entry) == 0;
  if (!exists || !S_ISDIR(entry.st_mode)) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    // The real path is shown only where it tells more than the design's text without its trailing
    // separators.
    const std::string found = trimmed == real ? std::string() : " (" + escaped_for_message(real) + ")";
    throw exception_t("%s folder '%s'%s %s; programs and templates come only from tool-chain folders that exist", key,
                      shown.c_str(), found.c_str(), exists ? "is not a folder" : "does not exist");
  }
  // Comes before the walk below, so a folder outside the added ones is refused without reading its
  // tree.
  if (!within(real, toolchain_))
    throw exception_t(
        "%s folder '%s' is not within a trusted tool-chain folder; to run programs and read templates from it, "
        "give the compiler the option %s%s or add it to the setting %s",
        key, shown.c_str(), toolchain_option, shown.c_str(), toolchain_setting);
  std::string problem = trust_problem(real);
  // Runs second because tree_problem relies on the way to the folder having been checked.
  if (problem.empty()) problem = tree_problem(real, walked);
  if (!problem.empty())
    throw exception_t("%s folder '%s' cannot be trusted: %s; programs and templates come only from folders that "
                      "no one but root and you may change",
                      key, shown.c_str(), problem.c_str());
  return real;
}

targets_folder_t folder_policy_t::targets_check(const std::string& value) const {
  // An empty value means the working folder. A leading backslash counts as absolute, as names_of
  // turns it into "/".
  const bool relative = value.empty() || (value.front() != '/' && value.front() != '\\');
  if (relative && !leaves_its_folder(value)) {
    std::vector<std::string> below;
    for (const std::string& piece : pieces(value, '/'))
      for (const std::string& name : pieces(piece, '\\'))
        if (name != ".") below.push_back(name);
    // The names below the working folder are passed apart from its open handle: "out/./x" gives
    // "out" and "x".
    targets_folder_t targets(folder_open("."), std::string(), fs::current_path().string(), below);
    targets.links_check();
    return targets;
  }
  // Absolute values come here, and relative ones with a ".." in them, which need an allowed folder
  // even if they end up within the working folder.
  const std::vector<std::string> names = names_of(value);
  for (const allowed_t& allowed : targets_)
    for (const std::string* form : {&allowed.given, &allowed.real}) {
      const std::vector<std::string> root = pieces(*form, '/');
      // Compares whole names, so "/out2" does not match "/out". The size test must come first, as
      // std::equal would otherwise read past the end of names.
      if (root.size() > names.size() || !std::equal(root.begin(), root.end(), names.begin())) continue;
      // Opens the real folder even if the written form matched. With "/out" allowed, "/out/a/b"
      // leaves "a" and "b" as the names below it.
      targets_folder_t targets(folder_open(allowed.real), *form, *form,
                               std::vector<std::string>(names.begin() + static_cast<long>(root.size()), names.end()));
      targets.links_check();
      return targets;
    }
  const std::string shown = escaped_for_message(value);
  throw exception_t(
      "path_targets folder '%s' is outside the working folder; to write there, give the compiler the option "
      "%s%s or add it to the setting %s",
      shown.c_str(), targets_option, shown.c_str(), targets_setting);
}

folder_policy_t::checked_t folder_policy_t::environment_check(IXMLDOMElement* environment) const {
  checked_t checked;
  // A deep copy, so the caller's environment keeps the design's own text.
  checked.environment = environment->cloneNode(VARIANT_TRUE);
  walked_t walked;  // a folder within one checked already is not walked again
  for (const char* key : {"path_base", "path_product"}) {
    IXMLDOMElementPtr element = checked.environment->selectSingleNode(key);
    // A missing element is skipped, whereas one with an empty value makes toolchain_check throw.
    if (!element) continue;
    const std::string real = toolchain_check(key, msxml::attribute_string(element, "value", std::string()), walked);
    element->setAttribute(_bstr_t("value"), _variant_t(folder_text(real).c_str()));
  }
  IXMLDOMNodeListPtr devices = checked.environment->selectNodes("path_devices");
  for (long i = 0; i < devices->Getlength(); ++i) {
    IXMLDOMElementPtr element = devices->Getitem(i);
    std::string reals;
    // Each folder in the list is checked by itself and joined again with ";". Empty entries drop
    // out, so an empty list stays empty instead of throwing.
    for (const std::string& folder : pieces(msxml::attribute_string(element, "value", std::string()), ';'))
      reals += (reals.empty() ? "" : ";") + folder_text(toolchain_check("path_devices", folder, walked));
    element->setAttribute(_bstr_t("value"), _variant_t(reals.c_str()));
  }
  // Without this element the value is empty, which gives the working folder.
  IXMLDOMNodePtr targets = environment->selectSingleNode("path_targets");
  checked.targets =
      targets_check(targets ? msxml::attribute_string(IXMLDOMElementPtr(targets), "value", std::string()) : "");
  return checked;
}

// Takes the folder options out of the arguments and returns the others in their order.
std::vector<std::string> folder_options_take(const std::vector<std::string>& arguments, folder_policy_t& policy) {
  std::vector<std::string> rest;
  for (const std::string& argument : arguments) {
    // rfind with position 0 tests only the start of the argument.
    if (argument.rfind(toolchain_option, 0) == 0) {
      const std::string folder = argument.substr(std::string(toolchain_option).size());
      if (folder.empty()) throw exception_t("%s names no folder", toolchain_option);
      struct stat entry;
      // Looked up at once, so a mistyped folder is reported against the option rather than later
      // against a design.
      const bool found = ::stat(resolved(folder).c_str(), &entry) == 0;
      if (!found || !S_ISDIR(entry.st_mode)) {
        const std::string shown = escaped_for_message(folder);
        const std::string why = found ? "is not a folder" : std::string("cannot be used: ") + std::strerror(errno);
        throw exception_t("%s%s: the folder %s", toolchain_option, shown.c_str(), why.c_str());
      }
      policy.toolchain_folder_add(folder);
    } else if (argument.rfind(targets_option, 0) == 0)
      policy.targets_folder_add(argument.substr(std::string(targets_option).size()));
    else
      rest.push_back(argument);
  }
  return rest;
}

}  // namespace ox::pdd
