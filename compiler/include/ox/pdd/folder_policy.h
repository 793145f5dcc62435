// Which folders a design's "environment" may name. The tool-chain folders ("path_base",
// "path_product" and each "path_devices" folder) hold the programs the compile runs and the
// templates and scripts it reads, so each must lie within a trusted tool-chain folder: the
// installation's own, and those the user adds. "path_targets", where the compile writes, is a
// folder below the working folder (relative, without ".."), or lies within an output folder the
// user allows. A document alone never widens either list.
#pragma once

#include <string>
#include <vector>

#include "plat/msxml.h"

namespace ox::pdd {

class folder_policy_t {
 public:
  // The program's own: trusted is "<program folder>/dsp_tools", then the folders of the setting
  // VORN_TOOLCHAIN_FOLDERS; allowed outputs are those of VORN_TARGETS_FOLDERS (":"-separated).
  static folder_policy_t program_default();

  // Adds a folder (made absolute against the working folder, links resolved).
  void toolchain_folder_add(const std::string& folder);
  void targets_folder_add(const std::string& folder);

  // Throws "<key> folder '<folder>' is not within a trusted tool-chain folder; ..." naming the
  // option and the setting that would allow it, and "<key> names no folder" for an empty one.
  void toolchain_check(const char* key, const std::string& value) const;
  // Throws "path_targets folder '<folder>' is outside the working folder; ..." for an absolute
  // folder or one with "..", unless it lies within an allowed output folder.
  void targets_check(const std::string& value) const;
  // Checks the environment's path_base, path_product, every folder of each path_devices list, and
  // path_targets, those that are present.
  void environment_check(IXMLDOMElement* environment) const;

  const std::vector<std::string>& toolchain_folders() const { return toolchain_; }

 private:
  std::vector<std::string> toolchain_;
  std::vector<std::string> targets_;
};

// Command-line options of the program that the policy takes: "--toolchain-folder=<folder>" and
// "--targets-folder=<folder>". Returns the other arguments in their order.
std::vector<std::string> folder_options_take(const std::vector<std::string>& arguments, folder_policy_t& policy);

}  // namespace ox::pdd
