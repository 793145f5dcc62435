// The user-device list and its Boost XML archive.
#include "app/user_devices.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "plat/save_file.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/unordered_map.hpp>
#include <boost/serialization/unordered_set.hpp>
#include <boost/serialization/utility.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

// A path is its text in an element "path"; a GUID its 36 characters in an element "guid",
// validated when read.
namespace boost::serialization {

template <class archive_T>
void save(archive_T& archive, const std::filesystem::path& path, unsigned) {
  // make_nvp refers to its value instead of copying it, so the text needs a named variable.
  const std::string text = path.string();
  archive << make_nvp("path", text);
}

template <class archive_T>
void load(archive_T& archive, std::filesystem::path& path, unsigned) {
  // The text is read before path is touched, so path keeps its old value if the archive throws.
  std::string text;
  archive >> make_nvp("path", text);
  path = text;
}

template <class archive_T>
void save(archive_T& archive, const quorin::windows::guid_t& guid, unsigned) {
  const std::string text = guid.to_string();
  archive << make_nvp("guid", text);
}

template <class archive_T>
void load(archive_T& archive, quorin::windows::guid_t& guid, unsigned) {
  std::string text;
  archive >> make_nvp("guid", text);
  guid = text;
}

}  // namespace boost::serialization

// The macro defines serialize for the type and forwards it to save on an output archive and to
// load on an input archive.
BOOST_SERIALIZATION_SPLIT_FREE(std::filesystem::path)
BOOST_SERIALIZATION_SPLIT_FREE(quorin::windows::guid_t)

template <class archive_T>
void user_device_metadata_t::serialize(archive_T& archive, unsigned) {
  // One function serves both directions, since operator& writes or reads depending on the archive.
  // The names and their order are the file format: children_of has to list the same ones, or
  // check_shape refuses the files written here.
  archive& boost::serialization::make_nvp("path", path);
  archive& boost::serialization::make_nvp("images", images);
}

template <class archive_T>
void user_device_metadata_manager_t::serialize(archive_T& archive, unsigned) {
  // Both maps are stored, so the reverse map comes back as it was written and is not rebuilt from
  // the first.
  archive& boost::serialization::make_nvp("guid_to_metadata_map", guid_to_metadata_map);
  archive& boost::serialization::make_nvp("path_to_guid_map", path_to_guid_map);
}

void user_device_metadata_manager_t::add(const quorin::windows::guid_t& guid, const user_device_metadata_t& metadata) {
  // emplace does not overwrite: an entry already stored under the key stays as it was.
  path_to_guid_map.emplace(metadata.path.string(), guid);
  guid_to_metadata_map.emplace(guid, metadata);
}

namespace app {

namespace {

// Room the archive may size a collection for beyond its items: a map that grew and shrank keeps
// its buckets, and other writers grow them faster than ours.
constexpr unsigned long long bucket_factor = 8, bucket_slack = 1024;

// Accepts a plain decimal count with white space around it, so " 12 " gives 12. Empty text, a
// minus sign, trailing characters and overflow throw.
unsigned long long number_of(const ox::lxml::element_t& element) {
  const std::string& text = element.text();
  // strtoull reports overflow through errno but does not clear it on success, so an older ERANGE
  // would look like a failure here.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // strtoull turns "-1" into the largest value without an error, hence the separate search for a
  // minus sign.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos || text.find('-') != std::string::npos ||
      errno == ERANGE || (end && *end))
    throw ox::exception_t("'" + element.name() + "' is not a count: '" + text + "'");
  return value;
}

// Every collection's "count" and "bucket_count" against the "item" elements beside them, before
// the archive reserves or reads anything by them.
void check_counts(ox::lxml::element_t& element) {
  const ox::lxml::element_t* count = nullptr;
  const ox::lxml::element_t* buckets = nullptr;
  unsigned long long items = 0;
  for (ox::lxml::node_t* node : element.children()) {
    auto* child = dynamic_cast<ox::lxml::element_t*>(node);
    if (!child) continue;
    if (child->name() == "count") count = child;
    else if (child->name() == "bucket_count") buckets = child;
    else if (child->name() == "item") ++items;
    // Nested collections are checked before this element compares its own numbers.
    check_counts(*child);
  }
  // A count above the items present would send the archive looking for items that do not exist.
  if (count && number_of(*count) > items)
    throw ox::exception_t("'" + element.name() + "' counts " + count->text() + " items but holds " +
                          std::to_string(items));
  // With 3 items, up to 3 * 8 + 1024 = 1048 buckets pass and 1049 throw; an empty collection may
  // still ask for 1024.
  if (buckets && number_of(*buckets) > items * bucket_factor + bucket_slack)
    throw ox::exception_t("'" + element.name() + "' asks for " + buckets->text() + " buckets for " +
                          std::to_string(items) + " items");
}

// The archive's element names in their order. The archive compares an end tag with the name it
// expects over the end tag's length, reading past a shorter name: so a file is read only once
// every element stands where the archive expects it.
enum class shape_t { leaf, root, manager, guid_map, guid_item, guid, metadata, path, images, path_map, path_item };

// One expected child: its element name and the shape its own content must have.
struct child_t {
  const char* name;
  shape_t shape;
};

// The grammar that check_shape follows: the children of each shape, in order. In a collection the
// last entry, "item", stands for zero or more elements. A leaf gives an empty list and so may hold
// no child elements.
std::vector<child_t> children_of(shape_t shape) {
  static const std::vector<child_t> collection_head{
      {"count", shape_t::leaf}, {"bucket_count", shape_t::leaf}, {"item_version", shape_t::leaf}};
  // The collections share their three leading fields and differ only in the shape of an item, so
  // the common list is copied and the item appended.
  auto collection = [&](shape_t item) {
    std::vector<child_t> out = collection_head;
    out.push_back({"item", item});
    return out;
  };
  switch (shape) {
    case shape_t::root: return {{"user_device_metadata_manager", shape_t::manager}};
    case shape_t::manager: return {{"guid_to_metadata_map", shape_t::guid_map}, {"path_to_guid_map", shape_t::path_map}};
    case shape_t::guid_map: return collection(shape_t::guid_item);
    case shape_t::guid_item: return {{"first", shape_t::guid}, {"second", shape_t::metadata}};
    case shape_t::guid: return {{"guid", shape_t::leaf}};
    case shape_t::metadata: return {{"path", shape_t::path}, {"images", shape_t::images}};
    // The outer element is named by whoever holds the path ("path" in the metadata, "item" in the
    // images); the inner "path" comes from the save function above.
    case shape_t::path: return {{"path", shape_t::leaf}};
    case shape_t::images: return collection(shape_t::path);
    case shape_t::path_map: return collection(shape_t::path_item);
    // The key is a plain string whose text stands directly in "first", while the GUID gets its own
    // inner "guid" element.
    case shape_t::path_item: return {{"first", shape_t::leaf}, {"second", shape_t::guid}};
    case shape_t::leaf: break;
  }
  return {};
}

// Collections end with any number of "item" elements; everything else is exactly the list.
void check_shape(ox::lxml::element_t& element, shape_t shape) {
  const std::vector<child_t> expected = children_of(shape);
  // Index of the next expected child. In a collection it goes from 0 to 4 over the three leading
  // fields and the first item, then stays at 4 while further items are matched against the last
  // entry.
  std::size_t at = 0;
  for (ox::lxml::node_t* node : element.children()) {
    auto* child = dynamic_cast<ox::lxml::element_t*>(node);
    if (!child) continue;
    // The tests on at come first because back() must not be called on the empty list of a leaf.
    const bool repeat = at == expected.size() && at > 0 && std::string(expected.back().name) == "item" &&
                        expected.back().shape != shape_t::leaf && shape != shape_t::root;
    const child_t* wanted = at < expected.size() ? &expected[at] : repeat ? &expected.back() : nullptr;
    if (!wanted || child->name() != wanted->name)
      throw ox::exception_t("'" + child->name() + "' in '" + element.name() + "' where " +
                            (wanted ? "'" + std::string(wanted->name) + "'" : std::string("nothing")) +
                            " belongs");
    check_shape(*child, wanted->shape);
    if (at < expected.size()) ++at;
  }
  // An empty collection stops at 3 of 4 entries with only "item" left, which is no gap. For a
  // leaf, 0 + 1 == 0 is false, so back() is not reached.
  const bool items_only_left = at + 1 == expected.size() && std::string(expected.back().name) == "item";
  if (at < expected.size() && !items_only_left)
    throw ox::exception_t("'" + element.name() + "' lacks '" + expected[at].name + "'");
}

}  // namespace

std::string user_device_metadata_text(const user_device_metadata_manager_t& manager) {
  std::ostringstream out;
  {
    // The archive writes its closing tag in its destructor, so it has to be gone before the text
    // is taken from the stream.
    boost::archive::xml_oarchive archive(out);
    archive << boost::serialization::make_nvp("user_device_metadata_manager", manager);
  }
  return out.str();
}

// Replaces the manager's content only once the whole text has been accepted; on failure it keeps
// what it had. Standard exceptions from the archive leave as ox::exception_t, so callers see one
// type.
void read_user_device_metadata(user_device_metadata_manager_t& manager, const std::string& text) {
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_text(text);
    if (!root || root->name() != "boost_serialization") throw ox::exception_t("not a user-device list");
    // The shape comes first: check_counts keeps only the last "count" it meets in an element, and
    // relies on duplicates having been refused already.
    check_shape(*root, shape_t::root);
    check_counts(*root);
    // The document served the checks alone; the archive parses the same text again from its start.
    std::istringstream in(text);
    user_device_metadata_manager_t loaded;
    {
      boost::archive::xml_iarchive archive(in);
      archive >> boost::serialization::make_nvp("user_device_metadata_manager", loaded);
    }
    manager = std::move(loaded);
  } catch (const ox::exception_t&) {
    throw;
  } catch (const std::exception& e) {
    throw ox::exception_t(e.what());
  }
}

void load_user_device_metadata(user_device_metadata_manager_t& manager, const std::string& file_name) {
  // Binary mode hands over the bytes as stored, without line-end translation.
  std::ifstream in(file_name, std::ios::binary);
  if (!in) throw ox::exception_t("cannot open '" + file_name + "'");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ox::exception_t("cannot read '" + file_name + "'");
  try {
    read_user_device_metadata(manager, text.str());
  } catch (const std::exception& e) {
    // Adds the file name, which the text reader does not know.
    throw ox::exception_t("'" + file_name + "': " + e.what());
  }
}

void save_user_device_metadata(const user_device_metadata_manager_t& manager, const std::string& file_name) {
  // Built in full before the disk is touched, so a failure while serializing leaves an existing
  // file alone.
  const std::string text = user_device_metadata_text(manager);
  std::error_code error;
  const auto folder = std::filesystem::path(file_name).parent_path();
  // The error is not examined here; a folder that could not be made is left for the open below to
  // report.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  plat::file_save_t save;
  // The chain stops at the first step that fails, so commit is reached only after the whole text
  // was written.
  if (!save.open(file_name) || !save.write(text) || !save.commit())
    throw ox::exception_t("cannot save '" + file_name + "'");
}

}  // namespace app
