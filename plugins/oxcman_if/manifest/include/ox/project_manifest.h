// The compiled project's manifest ("manifest.xml" in the project folder, written outside the
// system): who compiled and deployed the project and which targets play which role.
#pragma once

#include <string>
#include <vector>

class project_manifest_t {
public:
  struct target_t {
    std::string role;
    std::string assign;  // empty when absent
    std::string type;
  };

  std::vector<target_t> targets;  // document order
  std::string project_name, compile_computer_name, compile_user_name, compile_time, compile_id, deploy_id,
      deploy_comment, role_name;

  // Reads folder + "manifest.xml"; the folder text ends with a path separator.
  void load(const std::string& folder, bool raise_errors);
  // Fills the record from the file, appending targets. A failure ends the reading where it
  // happens and keeps what was read before it; it is raised unchanged only with raise_errors.
  void parse(const std::string& path, bool raise_errors);
  // parse over a text in memory (the fuzz target's entry).
  void parse_text(const std::string& text, bool raise_errors);
};
