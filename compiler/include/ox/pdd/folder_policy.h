// Which folders a design's "environment" may name. The tool-chain folders ("path_base",
// "path_product" and each "path_devices" folder) hold the programs the compile runs and the
// templates and scripts it reads, so each must lie within a trusted tool-chain folder: the
// installation's own, and those the user adds. "path_targets", where the compile writes, is a
// folder below the working folder (relative, without ".."), or lies within an output folder the
// user allows. A document alone never widens either list.
//
// What is checked is what is used: a tool-chain folder is resolved once to its real folder, which
// with everything in it no one but root and the user may change (see toolchain_check), and the
// code generator is given that folder, never the design's text, which a link could make name
// another folder later.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ox/pdd/target_folder.h"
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

  // The real folder (absolute, links resolved, no trailing "/"). Throws "<key> names no folder"
  // for an empty one, "<key> folder '<folder>' does not exist" (or "is not a folder"; with the
  // real folder in brackets after the name when that differs), "<key> folder '<folder>' is not
  // within a trusted tool-chain folder; ..." naming the option and the setting that would allow
  // it, and "<key> folder '<folder>' cannot be trusted: <problem>" when
  // trust_problem finds one on the way to it, or one of the same kind is found in it: every
  // folder and file below it, and whatever a link below it leads to, must belong to root or the
  // user and be closed to writing by anyone else (here a sticky folder is no exception), and a
  // link must lead to something. What the compile reads or runs from there can then change only
  // by root's or the user's hand.
  std::string toolchain_check(const char* key, const std::string& value) const;
  // The folder opened: relative (without "..") below the working folder, else within an allowed
  // output folder by its text (made absolute, "." and ".." taken away). Throws "path_targets
  // folder '<folder>' is outside the working folder; ..." otherwise, and as links_check does for
  // a link below the working or allowed folder.
  targets_folder_t targets_check(const std::string& value) const;

  struct checked_t {
    // A copy of the environment, outside the document, whose path_base, path_product and
    // path_devices name the checked real folders (each ending in "/"): what the code generator
    // reads.
    IXMLDOMElementPtr environment;
    targets_folder_t targets;  // path_targets, or the working folder when there is none
  };
  // Checks the environment's path_base, path_product, every folder of each path_devices list, and
  // path_targets, those that are present.
  checked_t environment_check(IXMLDOMElement* environment) const;

  const std::vector<std::string>& toolchain_folders() const { return toolchain_; }

 private:
  // `walked`: the folders (device, inode) looked through already, which are not walked again.
  std::string toolchain_check(const char* key, const std::string& value,
                              std::set<std::pair<dev_t, ino_t>>& walked) const;

  struct allowed_t {
    std::string given;  // absolute, "." and ".." taken away
    std::string real;   // links resolved
  };
  std::vector<std::string> toolchain_;
  std::vector<allowed_t> targets_;
};

// Why the compile must not run or read what lies at `path`: "'<folder>' belongs to another user"
// for a file or folder on the way there that neither root nor the effective user owns, "'<folder>'
// may be changed by other users" for one that someone else may write (others_may_write; a folder
// with the sticky bit excepted). Links are resolved first; a missing end is not looked at. Empty
// when nothing else can change what the path names.
std::string trust_problem(const std::string& path);

// Command-line options of the program that the policy takes: "--toolchain-folder=<folder>" and
// "--targets-folder=<folder>". Returns the other arguments in their order. A tool-chain folder
// that is not there, or an option naming none, throws `ox::exception_t`: a folder the user meant
// to trust is never dropped without a word, whether or not the design names it.
std::vector<std::string> folder_options_take(const std::vector<std::string>& arguments, folder_policy_t& policy);

}  // namespace ox::pdd
