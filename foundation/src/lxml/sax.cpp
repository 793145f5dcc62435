/*
 * Builds a document's elements directly from expat events. The constructor replaces the base
 * class's callbacks, so names and attributes go straight from expat's buffers to ids and a packed
 * block. Open elements sit on stack_, where text collects until the closing tag stores it and
 * links the element to its parent; the outermost one becomes the result. The document's parse and
 * load methods each use a new reader, and the load methods also make its result the root.
 */
#include "ox/lxml/sax.h"

#include "ox/errorcode.h"
#include "ox/exception.h"
#include "ox/lxml/xpath.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace ox::lxml {

namespace {

// The non-empty pieces of an expat name between its separators: the first three, and how many.
struct pieces_t {
  std::string_view piece[3];
  int count = 0;
};

// Empty pieces are skipped, so "|n" gives one piece and "u|n|p" gives three. The count goes on
// past three, so that the error can name the real number.
pieces_t split_pieces(std::string_view raw) {
  pieces_t p;
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t bar = raw.find('|', start);
    if (bar == std::string_view::npos) bar = raw.size();
    if (bar > start) {
      if (p.count < 3) p.piece[p.count] = raw.substr(start, bar - start);
      ++p.count;
    }
    start = bar + 1;
  }
  return p;
}

[[noreturn]] void bad_name(int count) { throw exception_t("error parsing uri : got %i tokens", count); }

}  // namespace

struct sax_t::handlers_t {
  // The user data was stored as expat_parser_t*, so it goes back to that type before the step down
  // to sax_t.
  static sax_t& self(void* data) { return static_cast<sax_t&>(*static_cast<ox::xml::expat_parser_t*>(data)); }

  static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
    sax_t& s = self(data);
    s.guarded([&] { s.start(name, attributes); });
  }
  static void XMLCALL end(void* data, const XML_Char*) {
    sax_t& s = self(data);
    s.guarded([&] { s.end(); });
  }
  static void XMLCALL characters(void* data, const XML_Char* text, int length) {
    sax_t& s = self(data);
    s.guarded([&] { s.characters(std::string_view(text, static_cast<std::size_t>(length))); });
  }
  static void XMLCALL cdata_start(void* data) { self(data).in_cdata_ = true; }
  static void XMLCALL cdata_end(void* data) { self(data).in_cdata_ = false; }
};

sax_t::sax_t(document_t* document) : expat_parser_t(true), document_(document) {
  XML_SetElementHandler(parser(), &handlers_t::start, &handlers_t::end);
  XML_SetCharacterDataHandler(parser(), &handlers_t::characters);
  XML_SetCdataSectionHandler(parser(), &handlers_t::cdata_start, &handlers_t::cdata_end);
}

// Pieces come in expat's order: namespace, local name, prefix. A third piece also registers its
// prefix with the document.
void sax_t::split_name(const std::string& raw, std::string& local_name,
                       std::string& namespace_uri) {
  if (raw.find('|') == std::string::npos) {  // the common case: no namespace
    if (raw.empty()) bad_name(0);
    local_name = raw;
    namespace_uri.clear();
    return;
  }
  const pieces_t p = split_pieces(raw);
  switch (p.count) {
    case 1:
      local_name = p.piece[0];
      namespace_uri.clear();
      break;
    case 2:
      namespace_uri = p.piece[0];
      local_name = p.piece[1];
      break;
    case 3:
      namespace_uri = p.piece[0];
      local_name = p.piece[1];
      document_->register_namespace(std::string(p.piece[2]), namespace_uri);
      break;
    default:
      bad_name(p.count);
  }
}

// Splits by the same rules as split_name but gives ids, and interns names the table has not met.
void sax_t::resolve(std::string_view raw, std::int32_t& name_id, std::int32_t& namespace_id) {
  name_table_t& names = *document_->name_table();
  if (raw.find('|') == std::string_view::npos) {
    if (raw.empty()) bad_name(0);
    name_id = names.id_get(raw);
    namespace_id = 0;  // the empty name
    return;
  }
  const pieces_t p = split_pieces(raw);
  switch (p.count) {
    case 1:
      name_id = names.id_get(p.piece[0]);
      namespace_id = 0;
      return;
    case 3:
      document_->register_namespace(std::string(p.piece[2]), std::string(p.piece[0]));
      [[fallthrough]];
    case 2:
      name_id = names.id_get(p.piece[1]);
      namespace_id = names.id_get(p.piece[0]);
      return;
    default:
      bad_name(p.count);
  }
}

// Looks in a small table of recent names before hashing the whole name. Names with a separator are
// left out because a triplet must be split each time: it also registers its prefix, which may have
// been bound to something else since.
void sax_t::resolve(const char* raw, std::int32_t& name_id, std::int32_t& namespace_id) {
  const std::string_view name(raw);
  // Only names without a separator are remembered, so a name found here has none.
  if (!name.empty()) {
    std::uint32_t head = 0;  // the first bytes, the terminating zero included for short names
    // Copies at most four bytes and never reads past the terminator: for "ab" it takes three
    // bytes, and the fourth stays zero.
    std::memcpy(&head, raw, std::min<std::size_t>(sizeof head, name.size() + 1));
    // The shift leaves the top 6 of 32 bits, a number from 0 to 63. A clash only replaces the
    // older entry, since the full name is compared before an id is used.
    const std::uint32_t key = ((head ^ static_cast<std::uint32_t>(name.size()) * 0x01000193u) * 0x9E3779B1u) >> 26;
    known_name_t& known = known_names_[key % std::size(known_names_)];
    if (known.id >= 0 && known.raw == name) {
      name_id = known.id;
      namespace_id = 0;  // the empty name
      return;
    }
    resolve(name, name_id, namespace_id);
    if (namespace_id == 0 && name.find('|') == std::string_view::npos) {
      // The slot is invalid while its name changes, so an assign that throws leaves it unused
      // rather than half updated.
      known.id = -1;
      known.raw.assign(name);
      known.id = name_id;
    }
    return;
  }
  resolve(name, name_id, namespace_id);
}

void sax_t::start(const char* name, const char** attributes) {
  std::int32_t name_id = 0, namespace_id = 0;
  resolve(name, name_id, namespace_id);
  // Checked before the element is made. clone, write and remove_descendant recurse once per level,
  // so this also bounds their stack use on parsed trees.
  if (depth_ >= max_depth)
    throw ox::errorcode_t(ox::errorcode_t::xml_parse_error,
                          "elements nested deeper than " + std::to_string(max_depth));
  element_t* element = document_->element_new_ids(name_id, namespace_id);
  std::size_t count = 0;
  while (attributes && attributes[2 * count]) ++count;
  if (count) {
    // Attribute names are interned in byte order of their raw names.
    const char** inline_order[16];
    std::vector<const char**> more_order;
    const char*** order = inline_order;
    element_t::packed_attribute_t inline_packed[16];
    std::vector<element_t::packed_attribute_t> more_packed;
    element_t::packed_attribute_t* packed = inline_packed;
    if (count > std::size(inline_order)) {
      more_order.resize(count);
      order = more_order.data();
      more_packed.resize(count);
      packed = more_packed.data();
    }
    for (std::size_t i = 0; i < count; ++i) order[i] = attributes + 2 * i;
    // Ids follow first use, so this order decides the ids of new names and with them the set
    // order. In a fresh table, an element e with attributes b and a gives e id 1, a id 2 and b id
    // 3, whichever attribute is written first.
    std::sort(order, order + count, [](const char** a, const char** b) { return std::strcmp(a[0], b[0]) < 0; });
    for (std::size_t i = 0; i < count; ++i) {
      // Only a view of expat's memory, valid during this callback; attributes_pack copies the
      // bytes before it ends.
      packed[i].value = order[i][1];
      resolve(order[i][0], packed[i].name_id, packed[i].namespace_id);
    }
    // Then kept in set order; a name met twice (two prefixes of one namespace) keeps the value set
    // last, as setting it twice would.
    const auto set_order = [](const element_t::packed_attribute_t& a, const element_t::packed_attribute_t& b) {
      return std::pair(a.namespace_id, a.name_id) < std::pair(b.namespace_id, b.name_id);
    };
    if (count <= std::size(inline_packed)) {
      // Swaps only when strictly smaller, so equal keys keep their order, as with the stable sort
      // below. Without that, "last" would have no meaning in the merge.
      for (std::size_t i = 1; i < count; ++i)
        for (std::size_t at = i; at > 0 && set_order(packed[at], packed[at - 1]); --at)
          std::swap(packed[at], packed[at - 1]);
    } else {
      std::stable_sort(packed, packed + count, set_order);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // In sorted data, a key not greater than the one before it is equal to it. Keys (0,2),
      // (0,2), (0,5) leave two entries, the first with the second value.
      if (kept > 0 && !set_order(packed[kept - 1], packed[i]))
        packed[kept - 1].value = packed[i].value;
      else
        packed[kept++] = packed[i];
    }
    element->attributes_pack(packed, kept);
  }
  // depth_ counts the open elements, and stack_ never shrinks, so entries and their string buffers
  // are used again. That is why end has to leave both strings empty.
  if (depth_ == stack_.size()) stack_.emplace_back();
  stack_[depth_++].element = element;
}

void sax_t::end() {
  if (depth_ == 0) return;
  open_element_t& top = stack_[--depth_];
  element_t* element = top.element;
  // extra() allocates, so it is called only when there is something to store.
  if (!top.text.empty()) {
    element->extra().text.assign(top.text);
    top.text.clear();
  }
  if (!top.cdata.empty()) {
    element->extra().cdata.assign(top.cdata);
    top.cdata.clear();
  }
  // Linking at the closing tag keeps document order, because siblings close in the order they
  // open. If parsing fails, elements still open have no parent but remain the document's.
  if (depth_ == 0)
    result_ = element;
  else
    stack_[depth_ - 1].element->append_child(element);
}

// Appends because expat may deliver one run of text in several calls. Text around children is
// joined as well: x, a child, then y ends up as "xy" in the parent.
void sax_t::characters(std::string_view text) {
  if (depth_ == 0) return;
  open_element_t& top = stack_[depth_ - 1];
  (in_cdata_ ? top.cdata : top.text).append(text);
}

// Entry for callers that use the virtual interface. It rebuilds expat's flat list of name and
// value pointers, whose closing null start needs to find the end.
void sax_t::start_element(const std::string& name, const ox::xml::attribute_map_t& attributes) {
  std::vector<const char*> flat;
  flat.reserve(2 * attributes.size() + 1);
  for (const auto& [raw, value] : attributes) {
    flat.push_back(raw);
    flat.push_back(value);
  }
  flat.push_back(nullptr);
  start(name.c_str(), flat.data());
}

void sax_t::end_element(const std::string&) { end(); }
void sax_t::character_data(const std::string& text) { characters(text); }
void sax_t::start_cdata_section() { in_cdata_ = true; }
void sax_t::end_cdata_section() { in_cdata_ = false; }

element_t* document_t::parse_file(const std::string& path) {
  sax_t reader(this);
  reader.parse_file(path);
  return reader.result();
}

element_t* document_t::load_file(const std::string& path) {
  file_name_ = path;
  // If parsing throws, root_ keeps its earlier value.
  root_ = parse_file(path);
  return root_;
}

element_t* document_t::parse_text(const std::string& text) {
  sax_t reader(this);
  reader.parse_string(text);
  return reader.result();
}

element_t* document_t::load_text(const std::string& text) {
  root_ = parse_text(text);
  return root_;
}

element_t* document_t::find_element(const std::string& path, bool throw_if_missing) {
  // The qualifier is needed because the member's name hides the free function.
  return lxml::find_element(root_, path, throw_if_missing);
}

}  // namespace ox::lxml
