/*
 * Parses a small XPath-like path language and evaluates it against the lxml node tree. Parsing is
 * recursive descent over a position and an end pointer: a path reads steps separated by '/', a
 * step reads a name and an optional bracketed filter, and a filter holds a nested path. Selection
 * walks the same objects, the nodes found by one step serving as contexts for the next. A path has
 * to be parsed before it selects, which is the order the free functions at the end keep.
 */
#include "ox/lxml/xpath.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"

#include <array>

namespace ox::lxml {

namespace {

// Holds only ASCII letters, digits, '_' and '.'. A name with any other character, such as '-', has
// to be quoted in a path, and ':' ends an unquoted name so that a prefix can be split off.
const std::array<bool, 256> name_chars = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['_'] = true;
  table['.'] = true;
  return table;
}();

// The cast keeps a negative char from indexing before the table; bytes above 127 are not name
// characters.
bool is_name_char(char c) { return name_chars[static_cast<unsigned char>(c)]; }

}  // namespace

const char* expect_char(const char* position, const char* end, char c) {
  if (position < end && *position == c) return position + 1;
  // At the end of the text the found character is the terminating zero, which ends the message.
  throw exception_t("parse error : expecting %c, got %c", c, position < end ? *position : '\0');
}

// Moves position only on a match, so a caller can test for optional syntax and go on from the same
// place when it is absent.
bool match_char(const char*& position, const char* end, char c) {
  if (!peek_char(position, end, c)) return false;
  ++position;
  return true;
}

bool peek_char(const char* position, const char* end, char c) {
  return position < end && *position == c;
}

// Returns the position after the name. An unquoted name may be empty: nothing is consumed and no
// error is raised. In quotes everything up to the next quote counts, so "a-b"/c gives a-b and
// stops at the '/'.
const char* read_name(const char* position, const char* end, std::string& name) {
  const char* start = position;
  if (match_char(position, end, '"')) {
    start = position;
    while (position < end && *position != '"') ++position;
    name.assign(start, position);
    return expect_char(position, end, '"');  // an unclosed quote stops at the end of the text
  }
  while (position < end && is_name_char(*position)) ++position;
  name.assign(start, position);
  return position;
}

// Splits at the first colon, so a:b:c gives prefix a and local name b:c. Without a colon prefix
// keeps its old content, so the caller has to initialise it.
void split_prefix(const std::string& qualified, std::string& local_name, std::string& prefix) {
  std::size_t colon = qualified.find(':');
  if (colon == std::string::npos) {
    local_name = qualified;
    return;
  }
  prefix = qualified.substr(0, colon);
  local_name = qualified.substr(colon + 1);
}

void xbase_t::select_all(const node_list_t& contexts, node_list_t& out) {
  for (node_t* context : contexts) select(context, out);
}

// Sets kind to 1 for an attribute name and 0 for a child element name: @x:id gives kind 1, prefix
// x and local name id. The opening quote is noted before read_name consumes it, because select
// treats a quoted prefix differently.
const char* xname_t::parse(const char* position, const char* end) {
  kind = match_char(position, end, '@') ? 1 : 0;
  quoted = peek_char(position, end, '"');
  std::string first;
  position = read_name(position, end, first);
  if (match_char(position, end, ':')) {
    prefix = first;
    position = read_name(position, end, local_name);
  } else {
    prefix.clear();
    local_name = first;
  }
  return position;
}

void xname_t::select(node_t* context, node_list_t& out) {
  auto* element = dynamic_cast<element_t*>(context);
  // A context that is not an element contributes nothing and raises no error.
  if (!element) return;
  document_t* document = element->document();
  name_table_t* names = document->name_table();
  if (kind == 1) {
    if (attribute_t* a = element->attribute_by_id(names->id_get(local_name), names->id_get(prefix)))
      out.push_back(a);
    return;
  }
  // A quoted prefix is itself the namespace name, so its id is used directly: "urn:a":item looks
  // for item in urn:a. An unquoted prefix, the empty one included, goes through the document's
  // namespace lookup first. Comparing ids avoids a string comparison for each child.
  std::int32_t wanted_namespace =
      quoted ? names->id_get(prefix) : document->namespace_uri_id(names->id_get(prefix));
  std::int32_t wanted_name = names->id_get(local_name);
  for (node_t* child : element->children())
    if (child->name_id() == wanted_name && child->namespace_id() == wanted_namespace)
      out.push_back(child);
}

// Without a '[' the filter stays empty, and select then passes each node through.
const char* xfilter_t::parse(const char* position, const char* end, int depth) {
  if (!match_char(position, end, '[')) return position;
  // Depth grows by one for each nested bracket, so this bounds the recursion on input such as
  // a[b[c[d]]].
  if (depth >= xpath_t::max_depth) throw exception_t("parse error : path nested too deeply");
  sub_path = std::make_unique<xpath_t>();
  position = sub_path->parse(position, end, depth + 1);
  if (match_char(position, end, '=')) {
    // In [@id="a1"] the value is read as a plain name between the quotes. In [@id=""a b""] the
    // outer quote is consumed here, read_name takes the inner quoted text, and the outer closing
    // quote is expected after it.
    position = expect_char(position, end, '"');
    // ="" is an empty value (the filter then only tests existence); otherwise a quote here
    // starts a quoted name, the form for values with characters outside the name set.
    if (peek_char(position, end, '"') && (position + 1 == end || position[1] == ']'))
      value.clear();
    else
      position = read_name(position, end, value);
    position = expect_char(position, end, '"');
  }
  return expect_char(position, end, ']');
}

// Appends the context itself, not what the sub path finds, and at most once however many nodes
// match.
void xfilter_t::select(node_t* context, node_list_t& out) {
  if (!sub_path) {
    out.push_back(context);
    return;
  }
  // [@name] and [@name="value"], the common filters, read the value where the element keeps it
  // rather than asking for attribute objects.
  if (sub_path->steps.size() == 1 && sub_path->steps[0]->name.kind == 1 && !sub_path->steps[0]->filter.sub_path) {
    auto* element = dynamic_cast<element_t*>(context);
    if (!element) return;
    const xname_t& name = sub_path->steps[0]->name;
    name_table_t* names = element->document()->name_table();
    std::string_view found;
    if (element->value_by_id(names->id_get(name.local_name), names->id_get(name.prefix), found) &&
        (value.empty() || found == value))
      out.push_back(context);
    return;
  }
  node_list_t found;
  sub_path->select(context, found);
  if (found.empty()) return;
  if (value.empty()) {
    out.push_back(context);
    return;
  }
  // Only attributes are compared with the value, and one match is enough.
  for (node_t* node : found) {
    auto* a = dynamic_cast<attribute_t*>(node);
    if (a && a->value() == value) {
      out.push_back(context);
      return;
    }
  }
}

const char* xnode_t::parse(const char* position, const char* end, int depth) {
  position = name.parse(position, end);
  return filter.parse(position, end, depth);
}

void xnode_t::select(node_t* context, node_list_t& out) {
  node_list_t named;
  name.select(context, named);
  for (node_t* node : named) filter.select(node, out);
}

// Leading slashes are skipped, so /a, //a and a all select relative to the context. At least one
// step is added, even for empty text. Steps are appended without clearing, so a path object is
// meant to be parsed once.
const char* xpath_t::parse(const char* position, const char* end, int depth) {
  while (match_char(position, end, '/')) {
  }
  do {
    steps.push_back(std::make_unique<xnode_t>());
    position = steps.back()->parse(position, end, depth);
  } while (match_char(position, end, '/'));
  return position;
}

void xpath_t::parse_all(const std::string& text) {
  const char* end = text.data() + text.size();
  const char* position = parse(text.data(), end);
  // An empty range makes expect_char throw whatever the character, so leftover text such as the
  // ']' in a] is an error.
  if (position != end) expect_char(position, position, '\0');
}

// Runs one step over the whole current list before the next: for a/b the first list holds the a
// children and the second their b children. When a step finds nothing, out is left as it was;
// otherwise results are added after what it already holds.
void xpath_t::select(node_t* context, node_list_t& out) {
  node_list_t current{context};
  for (const auto& step : steps) {
    node_list_t next;
    step->select_all(current, next);
    if (next.empty()) return;
    current.swap(next);
  }
  // Nodes move between lists of one memory only (an element's children use its document's).
  if (out.get_allocator() == current.get_allocator())
    out.splice(out.end(), current);
  else
    out.insert(out.end(), current.begin(), current.end());
}

void select_nodes(node_t* context, const std::string& path, node_list_t& out) {
  xpath_t query;
  query.parse_all(path);
  query.select(context, out);
}

node_t* select_single_node(node_t* context, const std::string& path) {
  node_list_t found;
  select_nodes(context, path, found);
  return found.empty() ? nullptr : found.front();
}

// The flag covers only a path that matched nothing; a match that is not an element is left to
// to_element.
element_t* find_element(node_t* context, const std::string& path, bool throw_if_missing) {
  node_t* node = select_single_node(context, path);
  if (node) return to_element(node);
  if (throw_if_missing) throw exception_t("element '%s' not found in document", path.c_str());
  return nullptr;
}

// Returns the value with its quotes, ready to follow '=' in a filter: a1 becomes "a1" and a b
// becomes ""a b"". A double quote is refused because the path syntax has no escape for it. An
// empty value gives "", which a filter reads as a test for existence.
std::string quote_value(const std::string& value) {
  if (value.find('"') != std::string::npos)
    throw exception_t("the value '%s' cannot be written in a path", value.c_str());
  bool plain = true;
  for (char c : value) plain = plain && is_name_char(c);
  return plain ? "\"" + value + "\"" : "\"\"" + value + "\"\"";
}

}  // namespace ox::lxml
