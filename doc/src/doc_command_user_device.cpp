// The user-device commands: consolidate a selection into a device folder, drop a device folder
// onto a page.
#include "doc/command_user_device.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/settings.h"
#include "cmd/item.h"
#include "doc/clipboard.h"
#include "doc/defs.h"
#include "doc/graphic.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/wapi.h"
#include "plat/files.h"

namespace doc {

namespace fs = std::filesystem;

// ---- names

bool is_bare_folder_name(const std::string& name) {
  // The name is appended to the device root as one folder: "." would mean the root itself and ".."
  // its parent, and a separator would reach deeper or elsewhere. A NUL would cut the path short
  // where it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

namespace {

// Index of the first character after the last separator of either kind, or 0 without one. For
// "icons/a.png" the separator is at 5 and the result is 6; a name ending in a separator gives its
// length, so the file part is empty.
std::string::size_type file_part_start(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// Up to the last '.', or the whole text without one.
std::string without_extension(const std::string& file) {
  const auto dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// Keeps the dot, so without_extension followed by extension_of always gives the input again, with
// or without a dot.
std::string extension_of(const std::string& file) {
  const auto dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

bool is_counter(const std::string& r) {
  // Three characters are the shortest counter, such as "(1)"; this refuses "()" and makes front
  // and back valid to call.
  if (r.size() < 3 || r.front() != '(' || r.back() != ')') return false;
  for (std::size_t i = 1; i + 1 < r.size(); ++i)
    if (r[i] < '0' || r[i] > '9') return false;
  return true;
}

}  // namespace

// Strips the import prefix, then a counter standing between two dots. "icons/pump.(2).png" gives c
// "pump.(2)" and s "pump", so the result is "pump.png" without its folder. "icons/pump.png" has no
// second dot and "icons/pump.v2.png" no counter there, so both come back with their folder.
std::string image_base_name(const std::string& name) {
  const std::string plain = name.compare(0, imported_image_prefix.size(), imported_image_prefix) == 0
                                ? name.substr(imported_image_prefix.size())
                                : name;
  const std::string file = plain.substr(file_part_start(plain));
  const std::string c = without_extension(file);
  const std::string s = without_extension(c);
  if (c == s) return plain;
  if (!is_counter(c.substr(s.size() + 1))) return plain;
  return s + extension_of(file);
}

// The folder of the base is dropped and the counter appears only from 2 on: "icons/pump.png" gives
// the prefix plus "pump.png" for 1 and plus "pump(2).png" for 2.
std::string imported_image_name(const std::string& base, int n) {
  const std::string file = base.substr(file_part_start(base));
  return imported_image_prefix + without_extension(file) + (n > 1 ? "(" + std::to_string(n) + ")" : "") +
         extension_of(file);
}

// A file that cannot be opened reads as empty, so it equals an empty file or another one that
// cannot be opened.
bool same_file_bytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::istreambuf_iterator<char> ia(fa), ib(fb), end;
  if (!fa) ia = end;
  if (!fb) ib = end;
  for (; ia != end && ib != end; ++ia, ++ib)
    if (*ia != *ib) return false;
  // Both must have ended together; otherwise one file is only the beginning of the other.
  return ia == end && ib == end;
}

namespace {

// An image or device name as a path below a folder: either separator splits it.
fs::path relative_path(const std::string& name) {
  std::string native = name;
  for (char& c : native)
    if (c == '\\') c = '/';
  return fs::path(native);
}

// Absolute names, drive names and names that climb out of their folder are refused.
bool is_safe_image_name(const std::string& name) {
  // Refusing every colon covers drive names such as "C:a.png", which have no leading separator.
  if (name.find('\0') != std::string::npos || name.find(':') != std::string::npos) return false;
  const fs::path p = relative_path(name);
  if (p.is_absolute() || p.has_root_path()) return false;
  // Whole path elements are compared, so "a..b.png" passes, while "a/../b.png" is refused although
  // it would stay inside the folder.
  for (const fs::path& element : p)
    if (element == "..") return false;
  return true;
}

odb3::instance_t* parent_of(odb3::instance_t* instance) {
  return instance->has_member(object_base::parent) ? instance->get_instance(object_base::parent) : nullptr;
}

// Whether the instance or one of its ancestors is a root; the walk ends at the page, at an
// instance without parent, and after as many steps as the context could hold in a cycle.
bool lies_under(odb3::instance_t* instance, odb3::instance_t* page, const odb3::instance_set_t& roots) {
  odb3::instance_set_t seen;
  // The page is tested before the roots, so the page itself never counts as lying under one.
  for (odb3::instance_t* i = instance; i && i != page && seen.insert(i).second; i = parent_of(i))
    if (roots.count(i)) return true;
  return false;
}

// The image members of the classes a device may show.
struct image_members_t {
  const char* class_name;
  std::vector<const char*> members;
  bool all_needed;  // only when the instance has every member
};
// The drop command names the same classes and members in its own code when it renames images. A
// row added here needs its counterpart there, or the pasted members keep the device's image names.
const image_members_t image_members[] = {
    {"ctl_button_custom", {"off_image", "on_image"}, true},
    {"graphic", {"image"}, false},
    {"page_base", {"image"}, false},
};

// Removes the files of a failed run.
struct copied_files_t {
  // Holds only files this run created, as a path is added after its copy succeeded. Folders made
  // on the way are not removed.
  std::vector<std::string> paths;
  bool keep = false;
  ~copied_files_t() {
    if (keep) return;
    for (const std::string& p : paths) DeleteFileA(p.c_str());
  }
};

}  // namespace

// ---- consolidate

void command_consolidate_user_device_t::update(cmd::item_t& item, viewer_t* viewer) {
  auto& map = get_command_map();
  const auto copy = map.find("copy_to_file");
  // The state is taken from the copy command when there is one. The comparison with this prevents
  // endless recursion should this object be registered under that name.
  if (copy != map.end() && copy->second && copy->second.get() != this) {
    copy->second->update(item, viewer);
    return;
  }
  item.enable(viewer && selection_has_page_items(viewer, 0));
}

bool command_consolidate_user_device_t::execute(cmd::item_t& item, viewer_t* viewer) {
  const std::string guid = item.get_arg("guid", "");
  const std::string device_root = item.get_arg("user_device_path", "");
  if (guid.empty() || device_root.empty() || !viewer || !viewer->context() || !viewer->root()) return false;
  if (!is_bare_folder_name(guid)) {
    ox::console << "consolidate_user_device: the guid '" << guid << "' is not a folder name" << std::endl;
    return false;
  }
  odb3::context_t* context = viewer->context();
  odb3::instance_t* page = viewer->root();

  std::vector<std::string> folders;
  // The folders are kept in list order, which decides where an image is taken from when several of
  // them hold it.
  const auto& lists = app::environment.lists();
  if (const auto found = lists.find("image_path"); found != lists.end())
    folders.assign(found->second.begin(), found->second.end());

  const fs::path device = fs::path(device_root) / guid;
  const fs::path media = device / user_device_media;

  odb3::instance_set_t roots;
  // Only selected graphics directly on the page become roots. A selected child whose parent is not
  // selected adds none, and a selection of nothing else ends in the exception below.
  for (graphic_t* g : viewer->selection())
    if (parent_of(g->instance) == page) roots.insert(g->instance);
  if (roots.empty())
    throw ox::exception_t("Invalid plugin device selection. Ensure parents of all controls are included in selection.");
  // Checked before anything is copied, because the resulting image names are stored in this list
  // at the very end.
  const std::string images_list = item.get_arg("images", "");
  if (images_list.empty()) throw ox::exception_t("consolidate_user_device: 'images' names no environment list");

  // Source file -> image name, unique by source.
  // Everything under the roots refers to them, so it is among their dependents.
  odb3::instance_set_t candidates = roots;
  context->add_dependents(candidates);
  std::map<fs::path, std::string> sources;
  for (const image_members_t& kind : image_members) {
    for (odb3::instance_t* i : candidates) {
      // Dependents may also sit outside the selection and merely refer to a root, so the parent
      // walk has to confirm that each one belongs to the device.
      if (!i->is_kind_of(kind.class_name) || !lies_under(i, page, roots)) continue;
      bool has_all = true;
      for (const char* m : kind.members) has_all = has_all && i->has_member(m);
      for (const char* m : kind.members) {
        // A button with "off_image" but no "on_image" member contributes neither; for the other
        // classes each member stands alone.
        if (kind.all_needed ? !has_all : !i->has_member(m)) continue;
        const std::string name = i->get_string(m);
        if (name.empty()) continue;
        if (!is_safe_image_name(name)) {
          ox::console << "consolidate_user_device: image name skipped: " << name << std::endl;
          continue;
        }
        // The first folder that has the file wins. A name found in none is left out of the device
        // without a message.
        for (const std::string& folder : folders) {
          const fs::path source = fs::path(folder) / relative_path(name);
          if (ox::file_exists(source.string())) {
            // The key is the source path, so an image used by several instances is copied once,
            // under the name that was met first.
            sources.emplace(source, name);
            break;
          }
        }
      }
    }
  }

  ox::create_directories(media.string());
  copied_files_t copied;
  ox::pref::string_list_t relative;
  for (const auto& [source, name] : sources) {
    const fs::path target = media / relative_path(name);
    if (target.parent_path() != media) ox::create_directories(target.parent_path().string());
    // TRUE makes the copy fail when the target exists, so a file already in the device folder is
    // never overwritten. The throw then removes what this run had copied.
    if (!CopyFileA(source.string().c_str(), target.string().c_str(), TRUE))
      throw ox::wapi::exception_t("failed to copy " + source.string() + " to " + target.string());
    copied.paths.push_back(target.string());
    relative.push_back(user_device_media + "/" + name);
  }
  copy_selection_to_file((device / user_device_file).string(), viewer, 0);
  // Set only once the selection file is written: if writing it throws, the copied images are
  // deleted again.
  copied.keep = true;
  app::environment.list(images_list) = relative;
  return true;
}

// ---- drop

void command_drop_user_device_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

namespace {

const std::string get_image_list_ref{"@DLL:media.dll:get_image_list"};
const std::string image_import_ref{"@DLL:media.dll:user_device_image_import"};
const std::string device_images_ref{"@DLL:device.dll:get_user_device_images"};

// The plug-in function answers through the event's results, where the keys are the image names;
// the values are ignored.
image_names_t result_keys(const std::string& reference, const cmd::args_t& environment) {
  fun::event_t event;
  event.environment = environment;
  fun::execute(reference, event);
  image_names_t out;
  for (const auto& [key, value] : event.results) out.insert(key);
  return out;
}

}  // namespace

bool command_drop_user_device_t::execute(cmd::item_t& item, viewer_t* viewer) {
  const std::string guid = item.get_arg("guid", "");
  const std::string device_root = item.get_arg("user_device_path", "");
  const std::string project = app::environment.items().get("path_project", "");
  if (guid.empty() || device_root.empty() || project.empty() || !viewer) return false;
  if (!is_bare_folder_name(guid)) {
    ox::console << "drop_user_device: the guid '" << guid << "' is not a folder name" << std::endl;
    return false;
  }
  const fs::path device = fs::path(device_root) / guid;
  const fs::path device_media = device / user_device_media;
  const fs::path project_media = fs::path(project) / user_device_media;
  const fs::path device_file = device / user_device_file;
  if (!ox::file_exists(device_file.string())) return false;

  // All three functions are resolved before the first image is imported, so a missing one stops
  // the drop while the project is still unchanged.
  for (const std::string* reference : {&get_image_list_ref, &image_import_ref, &device_images_ref})
    if (!fun::resolve(*reference))
      throw ox::exception_t("drop_user_device: the plug-in function %s is missing", reference->c_str());

  const image_names_t project_images = result_keys(get_image_list_ref, {});
  const image_names_t device_images = result_keys(device_images_ref, {{"guid", guid}});
  std::map<std::string, std::string> imports;
  // The callback compares a device image with a project image by content. The returned map leads
  // from a device's image name to the name used in the project, and imports is filled with the
  // project files still to be made, each with its device source.
  const std::map<std::string, std::string> renames = match_device_images(
      project_images, device_images,
      [&](const std::string& d, const std::string& p) {
        return same_file_bytes((device_media / relative_path(d)).string(), (project_media / relative_path(p)).string());
      },
      imports);
  // Runs before the paste, so the images exist in the project by the time pasted members name
  // them.
  for (const auto& [target, source] : imports) {
    fun::event_t event;
    event.environment["source_image"] = (device_media / relative_path(source)).string();
    event.environment["target_image"] = (project_media / target).string();
    fun::execute(image_import_ref, event);
  }

  auto rename = [&](odb3::instance_t* i, const char* member) {
    if (!i->has_member(member)) return;
    const std::string text = i->get_string(member);
    if (text.empty()) return;
    // The name is tried as it stands first. A member holding "icons\pump.png" misses and is then
    // found as "icons/pump.png".
    auto found = renames.find(text);
    // The device's images are listed with '/' between folders; members may hold '\'.
    if (found == renames.end()) found = renames.find(relative_path(text).string());
    // A name the device does not list is cleared, so no pasted member keeps a name without a match
    // in the project. Members that were already empty have returned above.
    i->set(member, odb3::value_t(found == renames.end() ? std::string() : found->second));
  };
  paste_from_file(device_file.string(), viewer, [&](odb3::instance_t* i) {
    if (i->is_kind_of("ctl_button_custom")) {
      rename(i, "off_image");
      rename(i, "on_image");
    }
    // One condition joined by || keeps an instance that is of both classes from being renamed
    // twice; the second lookup would search for the new name and could clear the member.
    if (i->is_kind_of("graphic") || i->is_kind_of(page_base::class_name)) rename(i, "image");
  });
  return true;
}

}  // namespace doc
