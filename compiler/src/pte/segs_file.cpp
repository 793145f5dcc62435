/*
 * Adds up the segments listed in a segs XML file into an allocation map and follows the file's
 * external references to further files. segs_file_load parses a file and segs_document_load reads
 * its segments, then calls segs_file_load again for each referenced object not yet in the shared
 * map. The words of a referenced object go to a table of its own, not to the caller's map. With
 * define set, segments without a description get one before it is looked up.
 */
#include "ox/pte/segs_file.h"

#include <charconv>

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "ox/pdd/path_join.h"
#include "ox/pte/descriptors.h"

namespace ox::pte {

namespace {

// A whole decimal number, blanks around it allowed.
bool whole_number(const std::string& text, std::int32_t& out) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  std::size_t last = text.find_last_not_of(" \t\r\n");
  // Blank text must leave here, because npos would make the pointers below meaningless.
  if (first == std::string::npos) return false;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // from_chars accepts a minus sign but no plus, so the plus is stepped over first.
  if (*begin == '+') ++begin;
  auto [position, error] = std::from_chars(begin, end, out);
  // Requiring the whole text to be used refuses "12a", where from_chars would stop after 12
  // without an error. A number too large for 32 bits sets the error.
  return error == std::errc() && position == end;
}

std::int32_t number_read(ox::lxml::element_t& element, const char* attribute, const std::string& path,
                         const std::string& segment, std::int32_t minimum) {
  const std::string text = element.attribute_get(attribute);
  std::int32_t value = 0;
  if (!whole_number(text, value) || value < minimum)
    throw ox::exception_t(path + ": segment '" + segment + "' has a bad " + attribute + " '" + text + "'");
  return value;
}

// The object a reference names, or empty.
std::string reference_object(const std::string& name, const std::string& path) {
  // "_ox_gain" and "_gain" both give "gain", and "gain" stays as it is. The "_ox" case is tested
  // first because such a name also starts with "_". "_ox_" gives an empty object, which
  // segs_document_load skips.
  std::string object;
  if (name.compare(0, 3, "_ox") == 0)
    object = name.size() > 4 ? name.substr(4) : std::string();
  else if (name.compare(0, 1, "_") == 0)
    object = name.substr(1);
  else
    object = name;
  // A name from a file never leads out of the reference folder.
  if (object.find_first_of("/\\") != std::string::npos || object.find("..") != std::string::npos)
    throw ox::exception_t(path + ": external reference '" + name + "' is not a plain object name");
  return object;
}

}  // namespace

// Numbers other than 1, 2 and 3, negative ones included, mean block0, so xml_read can accept the
// whole 32-bit range for the block.
const char* segs_block_region(std::int32_t block) {
  switch (block) {
    case 1: return "block1";
    case 2: return "external_SDRAM_code";
    case 3: return "external_SDRAM_data";
    default: return "block0";
  }
}

void segs_segment_t::xml_read(ox::lxml::element_t& element, const std::string& path) {
  name = element.attribute_get("name");
  word_size = number_read(element, "word_size", path, name, 1);
  length = number_read(element, "length", path, name, 0);
  // Read like the others, never used.
  std::int32_t ignored = 1;
  // Text that is no whole number becomes 1 here instead of raising an error.
  address = whole_number(element.attribute_get("address"), ignored) ? ignored : 1;
  block = number_read(element, "block", path, name, INT32_MIN);
}

void segs_file_load(allocation_map_t& allocations, shared_allocation_map_t* shared,
                    const std::string& reference_directory, const std::string& path, bool define) {
  ox::lxml::document_t document;
  try {
    // The exception for a false result is caught just below, so both ways of failing give the
    // caller the same message with the path.
    if (!document.load_file(path)) throw ox::exception_t("no root");
  } catch (const ox::exception_t&) {
    throw ox::exception_t("Failure loading " + path + ": parse error");
  }
  segs_document_load(allocations, shared, reference_directory, document, path, define);
}

void segs_document_load(allocation_map_t& allocations, shared_allocation_map_t* shared,
                        const std::string& reference_directory, ox::lxml::document_t& document,
                        const std::string& path, bool define) {
  ox::lxml::element_t* root = document.root();
  if (!root) throw ox::exception_t("Failure loading " + path + ": parse error");
  ox::lxml::element_t* segments = ox::lxml::find_element(root, "segments", true);
  ox::lxml::node_list_t nodes;
  ox::lxml::select_nodes(segments, "segment", nodes);
  for (ox::lxml::node_t* node : nodes) {
    segs_segment_t segment;
    segment.xml_read(*ox::lxml::to_element(node), path);
    // Segments of the same name share one entry and their lengths add up: 10 and 6 make 16 words.
    // Words already in the map from an earlier load are kept and added to.
    auto [entry, made] = allocations.try_emplace(segment.name, segment.name);
    mem_allocation_t& allocation = entry->second;
    allocation.words += segment.length;
    // The description has to exist before segment_desc_get asks for it. The first one stands: a
    // later segment of the same name changes neither its word size nor its region.
    if (define && !segment_desc_exists(segment.name))
      segment_desc_set({segment.word_size, {&region_desc_get(segs_block_region(segment.block))}, segment.name, false});
    allocation.candidates.push_back(segment_desc_get(segment.name));
  }

  ox::lxml::node_list_t references;
  ox::lxml::select_nodes(root, "external_references/external_reference", references);
  for (ox::lxml::node_t* node : references) {
    const std::string name = ox::lxml::to_element(node)->attribute_get("name");
    if (name.empty()) continue;
    const std::string object = reference_object(name, path);
    if (object.empty()) continue;
    // A null map means that references are forbidden. Nameless references were skipped above and
    // do not raise this error.
    if (!shared)
      throw ox::exception_t(path + ": external reference '" + name + "' where no object may be referenced");
    // The table is made before the object's file is loaded, so files that refer to each other in a
    // circle end here, and an object referenced twice is counted once.
    if (shared->count(object)) continue;
    allocation_map_t& table = (*shared)[object];
    segs_file_load(table, shared, reference_directory, ox::path_join(reference_directory, object + ".segs.xml"),
                   define);
  }
}

}  // namespace ox::pte
