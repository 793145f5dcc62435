// Taking over an earlier installation's settings on the first start of a new version: the
// network configuration, preferences and scripts, user devices, firmware and project archives,
// copied into this user's config folder (ox::user_config_folder()) with a log there.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace app {

struct previous_version_t {
  const char* name;  // "Varnu 1.6.6"
  const char* code;  // "0x01060600": 0xMMmmppLL, the letter a as 1
};
// Newest first.
const std::vector<previous_version_t>& previous_versions();

// The folder the migration copies into (this user's config folder); set before the table is
// walked.
extern std::string migration_new_folder;

// The "InstallLocation" text of HKEY_CURRENT_USER "Software\Quorin Electronics\<version name>",
// opened for reading; empty when the key, the value or its string type is missing.
std::string find_previous_installation(const std::string& version_name);

// False, doing nothing, when the folder holds no program "Varnu" (or is not an absolute path,
// with a console line); otherwise offers the settings copy and then the project copy and
// returns true whatever the user answered.
bool migrate_settings_from(const std::string& version_name, const std::string& code, const std::string& folder);

// The start-up step: walks the table from the newest version and stops after the first one for
// which a migration ran.
void migrate_previous_installation();

// A Yes/No message box without an owner; true for Yes.
bool ask_yes_no(const std::string& caption, const std::string& text);

// Creates the target (with parents) and copies every regular file and symbolic link (as a link)
// into it, recursing into sub-folders; other entries are skipped. Throws std::exception on
// failure.
void copy_folder(const std::string& from, const std::string& to);

class settings_migration_t {
public:
  // Creates the log (truncated) in the new folder; `code` is the previous version's.
  settings_migration_t(const std::string& source, unsigned code);
  settings_migration_t(const settings_migration_t&) = delete;
  settings_migration_t& operator=(const settings_migration_t&) = delete;

  // Writes the line with CR LF; the first 20 lines also go to the summary, then "..." once.
  void log_line(const std::string& text);
  void log_with_prefix(const std::string& prefix, const std::string& text);
  void begin();
  // Relative names use '/' between parts and are copied to the same name under the new folder.
  void copy_file(const std::string& source_root, const std::string& relative);
  void copy_file_if_present(const std::string& source_root, const std::string& relative);
  void copy_matching(const std::string& source_root, const std::string& relative_folder, const std::string& pattern);
  void report(const std::string& success_text, const std::string& failure_text);

  void copy_settings();
  void copy_projects();

  const std::string& summary() const { return summary_; }
  int failures() const { return failures_; }
  static std::string log_path();

private:
  void copy_user_devices();

  std::ofstream log_;
  std::string first_source_, second_source_;
  unsigned previous_code_;
  std::string new_version_;
  std::string summary_;
  int summary_lines_ = 0;
  int failures_ = 0;
};

}  // namespace app
