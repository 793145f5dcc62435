// Settings migration from a previous installation.
#include "app/migration.h"

#include "app/settings.h"
#include "app/user_devices.h"

#include "ox/console.h"
#include "ox/files.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/registry.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace app {

// Root of everything the migration writes. If it is empty, the settings_migration_t constructor
// fills it with the user's config folder. It must end with a separator, because log_path() appends
// the log's name directly.
std::string migration_new_folder;

namespace {

// Ends with a backslash because the version's name is appended as it stands.
constexpr const char* registry_root = "Software\\Quorin Electronics\\";
constexpr const char* log_name = "settings_copied_from_previous_installation.log";
constexpr const char* program_name = "Varnu";
// Relative to the installation root, and used under both the old and the new one.
constexpr const char* plugin_folder = "plugins/varnu/plugins";

// The user-device list of the new metadata format starts with 1.5.4.
constexpr unsigned first_metadata_code = 0x01050400;

// Strips the root's own trailing backslash first, so "C:\old\" and "projects" give
// "C:\old/projects" without a doubled separator.
std::string join(const std::string& root, const std::string& relative) {
  return ox::strip_trailing_backslash(root) + "/" + relative;
}

// A key that cannot be opened is no error here: get() returns null and the destructor has nothing
// to close. Copying is ruled out because two owners would close the same key twice.
class registry_key_t {
public:
  explicit registry_key_t(const std::string& name) {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~registry_key_t() {
    if (key_) RegCloseKey(key_);
  }
  registry_key_t(const registry_key_t&) = delete;
  registry_key_t& operator=(const registry_key_t&) = delete;
  HKEY get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

}  // namespace

// Keep the newest version first, since the search stops at the first installation it can use. The
// codes are hexadecimal text with one byte per part: "0x01060403" is 1, 6, 4 and 3 for the letter
// c, so codes compare in release order.
const std::vector<previous_version_t>& previous_versions() {
  static const std::vector<previous_version_t> versions{
      {"Varnu 1.6.6", "0x01060600"},  {"Varnu 1.6.5", "0x01060500"},  {"Varnu 1.6.4c", "0x01060403"},
      {"Varnu 1.6.4b", "0x01060402"}, {"Varnu 1.6.4a", "0x01060401"}, {"Varnu 1.6.4", "0x01060400"},
      {"Varnu 1.6.3", "0x01060300"},  {"Varnu 1.6.2a", "0x01060201"}, {"Varnu 1.6.2", "0x01060200"},
      {"Varnu 1.6.1g", "0x01060107"}, {"Varnu 1.6.1f", "0x01060106"}, {"Varnu 1.6.1e", "0x01060105"},
      {"Varnu 1.6.1d", "0x01060104"}, {"Varnu 1.6.1c", "0x01060103"}, {"Varnu 1.6.1b", "0x01060102"},
      {"Varnu 1.6.1a", "0x01060101"}, {"Varnu 1.6.1", "0x01060100"},  {"Varnu 1.6.0a", "0x01060001"},
      {"Varnu 1.6.0", "0x01060000"},  {"Varnu 1.5.3b", "0x01050302"}, {"Varnu 1.5.3a", "0x01050301"},
      {"Varnu 1.5.3", "0x01050300"},  {"Varnu 1.5.2", "0x01050200"},  {"Varnu 1.5.1", "0x01050100"},
      {"Varnu 1.5.0", "0x01050000"},  {"Varnu 1.4.5", "0x01040500"},  {"Varnu 1.4.4", "0x01040400"},
      {"Varnu 1.4.3", "0x01040300"},  {"Varnu 1.4.2", "0x01040200"},  {"Varnu 1.4.1", "0x01040100"},
  };
  return versions;
}

// Returns an empty text when the key or the value is missing, or when the value is not a plain
// string.
std::string find_previous_installation(const std::string& version_name) {
  const registry_key_t key(registry_root + version_name);
  if (!key.get()) return {};
  DWORD type = REG_NONE, size = 0;
  // Without a buffer this call only reports the type and the size in bytes, which sizes the text
  // for the second call.
  if (RegQueryValueExA(key.get(), "InstallLocation", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  std::string text(size, '\0');
  if (size && RegQueryValueExA(key.get(), "InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                               &size) != ERROR_SUCCESS)
    return {};
  // The second call reports how much it really wrote, and that may be less than was reserved.
  // "C:\V" stored with its zero takes 5 bytes and ends up as 4 characters.
  text.resize(std::min<std::size_t>(size, text.size()));
  // The stored text may carry its terminating zero.
  if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
  return text;
}

// Any result but Yes counts as no, also when the box could not be shown, so nothing is copied
// without consent.
bool ask_yes_no(const std::string& caption, const std::string& text) {
  return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_YESNO) == IDYES;
}

// Merges into a target that may already exist: files of the same name are overwritten, others
// stay. The first error throws and leaves the part copied so far. Entries other than links,
// regular files and folders are skipped.
void copy_folder(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path target = fs::path(to) / entry.path().filename();
    // Asks about the entry itself, not what a link points to. Links are thus copied as links, and
    // one that points back up the tree cannot cause endless recursion.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      // copy_symlink() fails on an existing target, so that goes first. Using symlink_status()
      // also finds an old link whose own target is gone.
      if (fs::exists(fs::symlink_status(target))) fs::remove(target);
      fs::copy_symlink(entry.path(), target);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    } else if (fs::is_directory(status)) {
      copy_folder(entry.path().string(), target.string());
    }
  }
}

// True means that a usable installation was found and the search may stop, even if the user then
// declined the copying. False sends the caller on to the next older version.
bool migrate_settings_from(const std::string& version_name, const std::string& code, const std::string& folder) {
  // A relative folder would be resolved against the current directory and could point anywhere.
  if (!fs::path(folder).is_absolute()) {
    ox::console << "previous installation of " << version_name << " ignored: InstallLocation '" << folder
                << "' is not an absolute folder" << std::endl;
    return false;
  }
  // A registry entry can outlast the files it refers to, so the program must still be there.
  if (!ox::file_exists(join(folder, program_name))) return false;
  unsigned value = 0;
  try {
    // Base 16 accepts the "0x" in front. Text that is no number, or is too large for stoul(),
    // throws, and the installation is passed over before anything is copied.
    value = static_cast<unsigned>(std::stoul(code, nullptr, 16));
  } catch (const std::exception&) {
    ox::console << "previous installation of " << version_name << " ignored: version code '" << code << "'"
                << std::endl;
    return false;
  }
  // The constructor opens one log, which both steps then write to. Each step asks the user
  // separately.
  settings_migration_t migration(folder, value);
  migration.copy_settings();
  migration.copy_projects();
  return true;
}

// Goes from the newest version to the oldest and migrates from one installation at most.
void migrate_previous_installation() {
  migration_new_folder = ox::user_config_folder();
  for (const previous_version_t& version : previous_versions()) {
    const std::string folder = find_previous_installation(version.name);
    if (folder.empty()) continue;
    if (migrate_settings_from(version.name, version.code, folder)) break;
  }
}

// ---- the migration

std::string settings_migration_t::log_path() {
  return (migration_new_folder.empty() ? ox::user_config_folder() : migration_new_folder) + log_name;
}

settings_migration_t::settings_migration_t(const std::string& source, unsigned code)
    : first_source_(source), second_source_(source), previous_code_(code),
      new_version_(personality.items().get("version_string", "(]")) {
  // Lets the class be used without migrate_previous_installation(), which otherwise sets the
  // folder.
  if (migration_new_folder.empty()) migration_new_folder = ox::user_config_folder();
  std::error_code error;
  fs::create_directories(migration_new_folder, error);
  // The folder must exist before the log can be opened. Binary mode keeps the "\r\n" of log_line()
  // as written; text mode on Windows would add another carriage return. If the log cannot be
  // opened, the migration still goes on.
  log_.open(log_path(), std::ios::binary | std::ios::trunc);
  if (!log_) ox::console << "cannot write the migration log " << log_path() << std::endl;
}

void settings_migration_t::log_line(const std::string& text) {
  log_ << text << "\r\n";
  log_.flush();
  if (summary_lines_ < 20) summary_ += text + "\n";
  else if (summary_lines_ == 20) summary_ += "...\n";
  ++summary_lines_;
}

void settings_migration_t::log_with_prefix(const std::string& prefix, const std::string& text) {
  log_line(prefix + text);
}

// Starts the counts and summary afresh, so report() speaks only of the current batch. The log is
// not emptied and holds the batches one after another.
void settings_migration_t::begin() {
  failures_ = 0;
  summary_.clear();
  summary_lines_ = 0;
  log_line("Previous installation resides at " + first_source_);
  log_line("New installation resides at " + migration_new_folder);
  log_line("");
}

// The file keeps its relative path under the new root. An exception is logged and counted but not
// passed on, so one bad file does not stop those after it.
void settings_migration_t::copy_file(const std::string& source_root, const std::string& relative) {
  try {
    ox::copy_file(join(source_root, relative), join(migration_new_folder, relative), true);
    log_with_prefix("Copied ", relative);
  } catch (...) {
    log_with_prefix("COULD NOT COPY ", relative);
    ++failures_;
  }
  log_line("  source dir      : " + source_root);
  log_line("  destination dir : " + migration_new_folder);
}

// For optional files: a missing one is neither logged nor counted as a failure.
void settings_migration_t::copy_file_if_present(const std::string& source_root, const std::string& relative) {
  if (ox::file_exists(join(source_root, relative))) copy_file(source_root, relative);
}

void settings_migration_t::copy_matching(const std::string& source_root, const std::string& relative_folder,
                                         const std::string& pattern) {
  // The list is used as bare file names, so the folder is put in front again for copy_file().
  const ox::file_list_t names(pattern, join(source_root, relative_folder) + "/", false);
  for (const std::string& name : names) copy_file(source_root, relative_folder + "/" + name);
}

// Closes a batch opened by begin(). After a failure the box shows only the general text, while the
// summary with the names goes to the console.
void settings_migration_t::report(const std::string& success_text, const std::string& failure_text) {
  if (failures_) {
    ox::console << summary_ << std::flush;
    MessageBoxA(nullptr, failure_text.c_str(), "ERROR !!", MB_OK | MB_ICONERROR);
  } else {
    MessageBoxA(nullptr, success_text.c_str(), "All OK !", MB_OK | MB_ICONINFORMATION);
  }
}

// Merges the old devices into the new list, which is loaded first so that its entries are kept.
// The list is saved only at the end, so an exception on the way leaves the stored one unchanged,
// though folders already copied remain.
void settings_migration_t::copy_user_devices() {
  const std::string new_plugins = join(migration_new_folder, plugin_folder);
  const std::string new_metadata = new_plugins + "/plugins.xml";
  user_device_metadata_manager_t metadata;
  if (ox::file_exists(new_metadata)) load_user_device_metadata(metadata, new_metadata);

  // Version 1.6.0 (0x01060000) is above the limit of 0x01050400 and has a metadata file to read.
  // Version 1.5.3b (0x01050302) is below it and takes the other branch.
  if (previous_code_ >= first_metadata_code) {
    const std::string old_plugins = join(first_source_, plugin_folder) + "/";
    user_device_metadata_manager_t previous;
    load_user_device_metadata(previous, old_plugins + "plugins.xml");
    // In the order of the GUIDs' texts, so the same folders always give the same list.
    std::map<std::string, const user_device_metadata_manager_t::guid_map_t::value_type*> devices;
    // The map stores pointers into the previous list, which must therefore stay alive and
    // unchanged until the loop below is done.
    for (const auto& entry : previous.guid_to_metadata_map) devices.emplace(entry.first.to_string(), &entry);
    for (const auto& [text, entry] : devices) {
      // A device that the new installation already knows keeps its files and its entry. One listed
      // without a folder is dropped, so no entry is made for files that do not exist.
      if (metadata.contains(entry->first)) continue;
      if (!fs::is_directory(old_plugins + text)) continue;
      // The files come first: if copying throws, the device has not been added.
      copy_folder(old_plugins + text, new_plugins + "/" + text);
      metadata.add(entry->first, entry->second);
    }
  } else {
    const std::string old_devices = join(first_source_, "plugins/varnu/user_devices") + "/";
    for (const std::string& name : ox::file_list_t("*.dat", old_devices, false)) {
      // The pattern may also match a folder whose name ends in ".dat".
      if (!fs::is_regular_file(old_devices + name)) continue;
      // This relies on a default-constructed guid_t being new each time; equal ones would put
      // several devices into the same folder.
      const quorin::windows::guid_t guid;
      const std::string folder = new_plugins + "/" + guid.to_string();
      fs::create_directories(folder);
      fs::copy_file(old_devices + name, folder + "/device.dat", fs::copy_options::overwrite_existing);
      user_device_metadata_t device;
      // The file itself is now called "device.dat", so its old name lives on here. Two endings are
      // removed: "relay.x.dat" becomes "relay.x" and then "relay", while "relay.dat" is "relay"
      // after the first step.
      device.path = fs::path(name).stem().stem();
      metadata.add(guid, device);
    }
  }
  save_user_device_metadata(metadata, new_metadata);
}

// Declining leaves at once, with nothing logged and no report. After consent report() is reached
// in each case, because the handlers turn exceptions into counted failures.
void settings_migration_t::copy_settings() {
  const bool yes = ask_yes_no("Initializing Varnu Version " + new_version_,
                              "Would you like me to copy preferences, scripts, user devices, and plugins\n"
                              "from your previous Varnu installation located at " +
                                  first_source_ + " ?");
  if (!yes) return;
  try {
    begin();
    // Copied without asking whether it is there, unlike the optional files that follow.
    copy_file(first_source_, "corba.config.xml");
    for (const std::string* source : {&first_source_, &second_source_})
      copy_file_if_present(*source, "plugins/varnu/xml/preferences.xml");
    for (const std::string* source : {&first_source_, &second_source_})
      copy_file_if_present(*source, "plugins/varnu/xml/user_script.xml");
    // Errors in here are not caught file by file: an exception goes straight to the handlers
    // below, and the firmware files are then not copied.
    copy_user_devices();
    for (const std::string* source : {&first_source_, &second_source_})
      copy_matching(*source, "plugins/varnu/firmware", "*.gz");
  } catch (const std::exception& e) {
    log_line(std::string("Exception copying settings: ") + e.what());
    ++failures_;
  } catch (...) {
    log_line("Unknown exception copying settings: ");
    ++failures_;
  }
  report("Your settings were copied successfully", "One or more files could not be copied");
}

// Offers only projects whose names are not yet in the new folder, so work already there is not
// overwritten. Each source is asked about and reported on its own.
void settings_migration_t::copy_projects() {
  for (const std::string* source : {&first_source_, &second_source_}) {
    std::vector<std::string> names;
    for (const std::string& name : ox::file_list_t("*.vpa", join(*source, "projects") + "/", false))
      if (!ox::file_exists(join(migration_new_folder, "projects/" + name))) names.push_back(name);
    // With nothing to copy, the user is not asked at all.
    if (names.empty()) continue;
    const bool yes = ask_yes_no("Initializing Varnu Version " + new_version_,
                                "Would you like me to copy the Project files\nfrom your previous Varnu installation\n"
                                "located at " +
                                    *source + "/projects ?");
    if (!yes) continue;
    // Begins only after consent, so a declined source adds nothing to the log.
    begin();
    for (const std::string& name : names) copy_file(*source, "/projects/" + name);
    report("Your project files were copied successfully", "One or more project files could not be copied");
  }
}

}  // namespace app
