/*
 * Keeps a tree of keys and values in one XML file and serves the Reg* calls from it. A handle is
 * only a number that open_keys maps to a key path; calls turn it back into a path, load the whole
 * file into a store_t and look there. A change edits that copy and writes the whole file again
 * through plat::save_file. The mutex guards the handle table within the process, while
 * store_lock_t, taken before the load, guards the file against writers in other processes. Lookups
 * use upper-case names, with the caller's spelling stored beside them.
 */
#include "plat/base.h"
#include "plat/debug.h"
#include "plat/registry.h"
#include "plat/save_file.h"
#include "plat/shell.h"
#include "plat/unique_fd.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct value_t {
  DWORD type = REG_SZ;
  std::string data;  // REG_SZ: the text; REG_DWORD: decimal
};

// Keys by their full path in upper case; each key's display path and values.
struct reg_key_t {
  std::string path;
  std::map<std::string, std::pair<std::string, value_t>> values;  // upper-case name -> (name, value)
};

// Folds byte by byte. The cast to unsigned char is needed because std::toupper is undefined for
// the negative values that bytes above 0x7F have where char is signed.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string store_path() {
  const char* file = std::getenv("OX_REGISTRY_FILE");
  if (file && *file) return file;
  return plat::config_folder() + "/ox-registry.xml";
}

// Text XML 1.0 carries as it stands: valid UTF-8 without the control characters it forbids.
bool plain_text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
      ++i;
      continue;
    }
    // The lead byte gives the length. 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could
    // only begin overlong forms, so both groups yield 0 and are refused.
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > text.size()) return false;
    // Keeps the payload bits of the lead byte, then adds six per continuation byte: E2 82 AC gives
    // 0x02, then 0x82, then 0x20AC.
    std::uint32_t code = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode, surrogates, and the two code points
    // XML excludes.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
      return false;
    i += n;
  }
  return true;
}

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Inverse of hex_of, so only lower-case digits are accepted: "0a" gives 0 * 16 + 10 = 10. Empty
// input succeeds with no bytes; on failure bytes may hold the part already decoded.
bool bytes_of_hex(const std::string& hex, std::string& bytes) {
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (hex.size() % 2) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

// xmlGetProp hands over an allocated copy, which must be freed here. A missing attribute and an
// empty one both come back as "".
std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

using store_t = std::map<std::string, reg_key_t>;

// The store is read for each call, so other processes' changes are seen. False when the file
// exists but cannot be read or is not a store: such a file is reported and never saved over.
bool load_store(store_t& keys) {
  keys.clear();
  const std::string path = store_path();
  // Only a missing file counts as an empty store. Other access errors fall through to the parser,
  // whose failure makes the load fail.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  bool ok = root && std::strcmp(reinterpret_cast<const char*>(root->name), "registry") == 0;
  for (xmlNode* k = ok ? root->children : nullptr; ok && k; k = k->next) {
    if (k->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(k->name), "key")) continue;
    // Elements whose paths differ only in case merge into one entry; the later one sets the
    // spelling and wins for values of the same name.
    reg_key_t& key = keys[upper(attribute(k, "path"))];
    key.path = attribute(k, "path");
    for (xmlNode* v = k->children; ok && v; v = v->next) {
      if (v->type != XML_ELEMENT_NODE) continue;
      value_t value;
      // A missing or non-numeric type reads as 0, not as the REG_SZ default of value_t.
      value.type = static_cast<DWORD>(std::strtoul(attribute(v, "type").c_str(), nullptr, 10));
      xmlChar* text = xmlNodeGetContent(v);
      value.data = text ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
      if (attribute(v, "encoding") == "hex") {
        std::string bytes;
        // One bad hex value ends both loops and fails the whole load, since saving a partial store
        // would drop the rest.
        ok = bytes_of_hex(value.data, bytes);
        value.data = std::move(bytes);
      }
      std::string name = attribute(v, "name");
      key.values[upper(name)] = {name, value};
    }
  }
  xmlFreeDoc(doc);
  if (!ok) {
    keys.clear();
    OutputDebugStringA(("registry: " + path + " cannot be read; it is kept as it is and not written\n").c_str());
  }
  return ok;
}

// Markup, and in attributes the white space a reader would fold, as references.
std::string escaped(const std::string& text, bool in_attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // A reader turns a literal carriage return into a newline even in element text, so it needs
      // a reference in both places.
      case '\r': out += "&#13;"; break;
      case '\n': out += in_attribute ? "&#10;" : "\n"; break;
      case '\t': out += in_attribute ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Callers hold store_lock_t and have loaded the store under it. Key paths and value names have no
// hex form here, so they must have passed plain_text before they enter the store.
bool save_store(const store_t& keys) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>\n";
  // The upper-case map keys are not written; load_store derives them again from the path and name
  // attributes.
  for (const auto& [id, key] : keys) {
    text += "  <key path=\"" + escaped(key.path, true) + "\">\n";
    for (const auto& [vid, named] : key.values) {
      // Bytes XML cannot carry (control characters, broken UTF-8) are stored as hex.
      const bool plain = plain_text(named.second.data);
      text += "    <value name=\"" + escaped(named.first, true) + "\" type=\"" + std::to_string(named.second.type) +
              (plain ? "\">" + escaped(named.second.data, false) : "\" encoding=\"hex\">" + hex_of(named.second.data)) +
              "</value>\n";
    }
    text += "  </key>\n";
  }
  text += "</registry>\n";
  return plat::save_file(store_path(), text);
}

// Held across each load, change and save, so writers in other processes lose nothing. In a folder
// that takes no new file the store itself is locked: saves there rewrite it in place, so every
// writer locks the same file.
class store_lock_t {
public:
  // The lock sits on a separate file because a normal save renames a new file over the store,
  // which would leave a lock on the replaced file guarding nothing. Only a refusal to create files
  // leads to the fallback; after other errors held() is false and the caller must not save.
  store_lock_t() {
    const std::string path = store_path();
    SHCreateDirectoryExA(nullptr, path.substr(0, path.find_last_of('/')).c_str(), nullptr);
    fd_.reset(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_ && (errno == EACCES || errno == EPERM || errno == EROFS))
      fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd_)
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  bool held() const { return static_cast<bool>(fd_); }

private:
  plat::unique_fd_t fd_;
};

// Guards open_keys and next_handle. The Reg* functions take it first; key_path and new_handle take
// no lock themselves and rely on that.
std::mutex lock;
std::map<ULONG_PTR, std::string> open_keys;  // handle -> full key path
// Handles run 0x1000, 0x1004, 0x1008. Closed numbers are not reused, so a stale handle fails its
// lookup instead of reaching another key.
ULONG_PTR next_handle = 0x1000;

// The three root keys are recognised by value and have no entry in open_keys. An unknown handle
// returns false and leaves path untouched.
bool key_path(HKEY key, std::string& path) {
  auto value = reinterpret_cast<ULONG_PTR>(key);
  if (key == HKEY_CURRENT_USER) path = "HKEY_CURRENT_USER";
  else if (key == HKEY_LOCAL_MACHINE) path = "HKEY_LOCAL_MACHINE";
  else if (key == HKEY_CLASSES_ROOT) path = "HKEY_CLASSES_ROOT";
  else {
    auto it = open_keys.find(value);
    if (it == open_keys.end()) return false;
    path = it->second;
  }
  return true;
}

// Trims separators at both ends of the sub key and turns '/' into '\': HKEY_CURRENT_USER with
// "/Soft/App/" gives HKEY_CURRENT_USER\Soft\App. A null sub key, or one of separators alone, gives
// the base path.
std::string joined(std::string path, const char* sub_key) {
  if (sub_key && *sub_key) {
    std::string sub = sub_key;
    for (char& c : sub)
      if (c == '/') c = '\\';
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    if (!sub.empty()) path += "\\" + sub;
  }
  return path;
}

HKEY new_handle(const std::string& path) {
  ULONG_PTR h = next_handle;
  next_handle += 4;
  open_keys[h] = path;
  return reinterpret_cast<HKEY>(h);
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM, HKEY* result) {
  std::lock_guard<std::mutex> guard(lock);
  std::string base;
  if (!result || !key_path(key, base)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::string path = joined(base, sub_key);
  store_t keys;
  if (!load_store(keys)) return static_cast<LONG>(ERROR_BADDB);
  if (!keys.count(upper(path))) {
    // A key also exists when some key below it does.
    bool parent = false;
    // The closing backslash keeps ...\App from matching ...\Application.
    const std::string prefix = upper(path) + "\\";
    for (const auto& [id, k] : keys) parent = parent || id.rfind(prefix, 0) == 0;
    // With no sub key the path equals the base, so a root key opens even while the store is empty.
    if (!parent && path != base) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  }
  *result = new_handle(path);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     HKEY* result, LPDWORD disposition) {
  std::lock_guard<std::mutex> guard(lock);
  std::string base;
  if (!result || !key_path(key, base)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::string path = joined(base, sub_key);
  // Key names are attributes of the store: text XML cannot carry is refused.
  if (!plain_text(path)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  store_lock_t held;
  store_t keys;
  if (!held.held()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  if (!load_store(keys)) return static_cast<LONG>(ERROR_BADDB);
  // Only an entry of its own counts: a key known just as the parent of another is stored now and
  // reported as new.
  bool existed = keys.count(upper(path)) != 0;
  if (!existed) {
    // Parents get no entries; RegOpenKeyExA finds them by prefix.
    keys[upper(path)].path = path;
    if (!save_store(keys)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new_handle(path);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!key_path(key, path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  store_t keys;
  if (!load_store(keys)) return static_cast<LONG>(ERROR_BADDB);
  auto k = keys.find(upper(path));
  if (k == keys.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  // A null name and "" both mean the key's unnamed value.
  auto v = k->second.values.find(upper(name ? name : ""));
  if (v == k->second.values.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  const value_t& value = v->second.second;
  std::string bytes;
  // The decimal text becomes the DWORD's four bytes in memory order.
  if (value.type == REG_DWORD) {
    DWORD n = static_cast<DWORD>(std::strtoul(value.data.c_str(), nullptr, 10));
    bytes.assign(reinterpret_cast<const char*>(&n), sizeof n);
  } else {
    // The terminator is part of the reported size, so "abc" takes 4 bytes.
    bytes = value.data;
    bytes += '\0';
  }
  if (type) *type = value.type;
  if (!size) return static_cast<LONG>(data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
  // The caller's room is read before *size is overwritten with the needed size. With room 3 for
  // "abc", *size becomes 4, data stays untouched and ERROR_MORE_DATA is returned.
  DWORD room = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return static_cast<LONG>(ERROR_SUCCESS);
  if (room < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> guard(lock);
  std::string path;
  if (!key_path(key, path)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  value_t value;
  value.type = type;
  if (type == REG_DWORD) {
    if (size < sizeof(DWORD) || !data) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    DWORD n;
    // Copied rather than dereferenced, as data need not be aligned for a DWORD.
    std::memcpy(&n, data, sizeof n);
    value.data = std::to_string(n);
  } else if (type == REG_SZ) {
    const char* text = reinterpret_cast<const char*>(data);
    // Stops at the first NUL or at size, so text with or without its terminator is stored alike;
    // null data stores an empty string.
    value.data = text ? std::string(text, strnlen(text, size)) : "";
  } else {
    return static_cast<LONG>(ERROR_NOT_SUPPORTED);
  }
  std::string value_name = name ? name : "";
  // Only the name is checked: save_store can write the data as hex, but not the name.
  if (!plain_text(value_name)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  store_lock_t held;
  store_t keys;
  if (!held.held()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  if (!load_store(keys)) return static_cast<LONG>(ERROR_BADDB);
  // Creates the entry when the key was opened only as a parent or as a root.
  reg_key_t& k = keys[upper(path)];
  k.path = path;
  // Replaces a value whose name differs only in case, and takes over the new spelling.
  k.values[upper(value_name)] = {value_name, value};
  return static_cast<LONG>(save_store(keys) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> guard(lock);
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT)
    return static_cast<LONG>(ERROR_SUCCESS);
  // Erasing forgets the handle and leaves the store alone; a second close finds nothing and
  // reports an invalid handle.
  return open_keys.erase(reinterpret_cast<ULONG_PTR>(key)) ? static_cast<LONG>(ERROR_SUCCESS)
                                                           : static_cast<LONG>(ERROR_INVALID_HANDLE);
}
