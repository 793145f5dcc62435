#include "ox/pdd/folder_policy.h"

#include <cstdlib>
#include <filesystem>

#include "ox/exception.h"
#include "ox/files.h"
#include "ox/msxml.h"
#include "ox/pdd/design_names.h"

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
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(folder, error), error);
  if (error) path = fs::absolute(folder).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool within(const std::string& folder, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (folder == root) return true;
    const std::string prefix = root == "/" ? root : root + "/";
    if (folder.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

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

void setting_add(const char* name, folder_policy_t& policy, void (folder_policy_t::*add)(const std::string&)) {
  const char* value = std::getenv(name);
  if (!value) return;
  for (const std::string& folder : pieces(value, ':')) (policy.*add)(folder);
}

bool leaves_its_folder(const std::string& relative) {
  for (const std::string& piece : pieces(relative, '/'))
    for (const std::string& part : pieces(piece, '\\'))
      if (part == "..") return true;
  return false;
}

}  // namespace

folder_policy_t folder_policy_t::program_default() {
  folder_policy_t policy;
  policy.toolchain_folder_add(ox::module_folder() + "dsp_tools");
  setting_add(toolchain_setting, policy, &folder_policy_t::toolchain_folder_add);
  setting_add(targets_setting, policy, &folder_policy_t::targets_folder_add);
  return policy;
}

void folder_policy_t::toolchain_folder_add(const std::string& folder) {
  if (!folder.empty()) toolchain_.push_back(resolved(folder));
}

void folder_policy_t::targets_folder_add(const std::string& folder) {
  if (!folder.empty()) targets_.push_back(resolved(folder));
}

void folder_policy_t::toolchain_check(const char* key, const std::string& folder) const {
  if (folder.empty()) throw exception_t("%s names no folder", key);
  if (within(resolved(folder), toolchain_)) return;
  const std::string shown = escaped_for_message(folder);
  throw exception_t(
      "%s folder '%s' is not within a trusted tool-chain folder; to run programs and read templates from it, "
      "give the compiler the option %s%s or add it to the setting %s",
      key, shown.c_str(), toolchain_option, shown.c_str(), toolchain_setting);
}

void folder_policy_t::targets_check(const std::string& value) const {
  const bool relative = !value.empty() && value.front() != '/' && value.front() != '\\';
  if ((value.empty() || relative) && !leaves_its_folder(value)) return;
  if (within(resolved(value.empty() ? "." : value), targets_)) return;
  const std::string shown = escaped_for_message(value);
  throw exception_t(
      "path_targets folder '%s' is outside the working folder; to write there, give the compiler the option "
      "%s%s or add it to the setting %s",
      shown.c_str(), targets_option, shown.c_str(), targets_setting);
}

void folder_policy_t::environment_check(IXMLDOMElement* environment) const {
  for (const char* key : {"path_base", "path_product"}) {
    IXMLDOMNodePtr element = environment->selectSingleNode(key);
    if (element) toolchain_check(key, msxml::attribute_string(IXMLDOMElementPtr(element), "value", std::string()));
  }
  IXMLDOMNodeListPtr devices = environment->selectNodes("path_devices");
  for (long i = 0; i < devices->Getlength(); ++i) {
    const std::string value = msxml::attribute_string(IXMLDOMElementPtr(devices->Getitem(i)), "value", std::string());
    for (const std::string& folder : pieces(value, ';')) toolchain_check("path_devices", folder);
  }
  if (IXMLDOMNodePtr targets = environment->selectSingleNode("path_targets"))
    targets_check(msxml::attribute_string(IXMLDOMElementPtr(targets), "value", std::string()));
}

std::vector<std::string> folder_options_take(const std::vector<std::string>& arguments, folder_policy_t& policy) {
  std::vector<std::string> rest;
  for (const std::string& argument : arguments) {
    if (argument.rfind(toolchain_option, 0) == 0)
      policy.toolchain_folder_add(argument.substr(std::string(toolchain_option).size()));
    else if (argument.rfind(targets_option, 0) == 0)
      policy.targets_folder_add(argument.substr(std::string(targets_option).size()));
    else
      rest.push_back(argument);
  }
  return rest;
}

}  // namespace ox::pdd
