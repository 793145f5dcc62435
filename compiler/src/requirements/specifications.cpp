/*
 * Keeps a set of specifications, one per key, each naming either a type or a count along with a
 * version. Sets are read from XML files or text, written back in the same form, compared as
 * installed against required, or reduced to what two sets have in common. Reading first collects
 * entries in a separate list and inserts them only when the whole document has been parsed. Every
 * insertion ends in one method where a later entry replaces an earlier one with the same key.
 */
#include "ox/specifications.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "ox/pdd/convert.h"

namespace ox {

namespace {

using entry_list_t = std::vector<std::unique_ptr<specification_t>>;

std::unique_ptr<specification_t> type_entry(const std::string& key, const std::string& key_label,
                                            const std::string& type, const std::string& type_label,
                                            std::int32_t version) {
  auto entry = std::make_unique<specification_t>();
  entry->key = key;
  entry->key_label = key_label;
  entry->kind = specification_kind_type;
  entry->type = type;
  entry->type_label = type_label;
  entry->version = version;
  return entry;
}

std::unique_ptr<specification_t> count_entry(const std::string& key, const std::string& key_label,
                                             std::int32_t count, std::int32_t version) {
  auto entry = std::make_unique<specification_t>();
  entry->key = key;
  entry->key_label = key_label;
  entry->kind = specification_kind_count;
  entry->count = count;
  entry->version = version;
  return entry;
}

// The default applies only to a missing attribute; one that is present but empty stays empty. So a
// missing key_label falls back to the key, while key_label="" does not.
std::string text_attribute(lxml::element_t& element, const std::string& name,
                           const std::string& default_value) {
  const lxml::attribute_t* attribute = element.attribute(name);
  return attribute ? attribute->value() : default_value;
}

// The entries of a parsed file in document order; elements with an empty key, or with neither
// a type nor a count, give none.
entry_list_t entries_read(lxml::element_t* root) {
  entry_list_t out;
  if (!root) throw exception_t("no root element");
  lxml::node_list_t nodes;
  lxml::select_nodes(root, "specification", nodes);
  for (lxml::node_t* node : nodes) {
    lxml::element_t& element = node->as_element();
    const std::string key = text_attribute(element, "key", std::string());
    if (key.empty()) continue;
    const std::string key_label = text_attribute(element, "key_label", key);
    const std::string type = text_attribute(element, "type", std::string());
    const std::string type_label = text_attribute(element, "type_label", type);
    const std::int32_t count = from_string_int(text_attribute(element, "count", std::string()), 0);
    const std::int32_t version = from_string_int(text_attribute(element, "version", std::string()), 0);
    // A type takes precedence: an element with both a type and a count becomes a type entry and
    // its count is dropped.
    if (!type.empty())
      out.push_back(type_entry(key, key_label, type, type_label, version));
    else if (count != 0)
      out.push_back(count_entry(key, key_label, count, version));
  }
  return out;
}

// Builds the tree that both save and text_get write out, so file and text hold the same entries.
void document_build(const specifications_t::map_t& entries, lxml::document_t& document) {
  // Interned in the file's attribute order, which the writer follows whatever the first entry is.
  for (const char* name : {"key", "key_label", "type", "type_label", "count", "version"})
    document.name_table()->id_get(name);
  lxml::element_t* root = document.element_new("specifications");
  document.set_root(root);
  for (const auto& [key, entry] : entries) {
    lxml::element_t* element = root->append_child(document.element_new("specification"));
    element->set_attribute("key", entry->key);
    element->set_attribute("key_label", entry->key_label);
    // Only the attributes of the entry's own kind are written, since the reader tells the kinds
    // apart by whether a type is present.
    if (entry->kind == specification_kind_type) {
      element->set_attribute("type", entry->type);
      element->set_attribute("type_label", entry->type_label);
    } else {
      element->set_attribute("count", to_string_int(entry->count));
    }
    // Version 0 stands for no version and is left out; reading a missing version gives 0 again.
    if (entry->version != 0) element->set_attribute("version", to_string_int(entry->version));
  }
}

}  // namespace

// Adds the file's entries to those already held, without clearing them. A file that does not exist
// counts as success and changes nothing; a file that cannot be read or parsed returns false and,
// if reason is not null, stores the error text there.
bool specifications_t::load(const std::string& path, std::string* reason) {
  std::error_code error;
  // The error_code form does not throw. Trouble other than a missing file falls through to the
  // parser, whose exception is turned into a reason below.
  if (std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found) return true;
  entry_list_t read_entries;
  try {
    lxml::document_t document;
    read_entries = entries_read(document.parse_file(path));
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return false;
  }
  // Reached only after a complete parse, so a broken file leaves the set as it was.
  for (auto& entry : read_entries) specification_insert(std::move(entry));
  return true;
}

// The same as load for XML text already in memory, with the same promise that a failure changes
// nothing.
bool specifications_t::read(const std::string& xml, std::string* reason) {
  entry_list_t read_entries;
  try {
    lxml::document_t document;
    read_entries = entries_read(document.parse_text(xml));
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return false;
  }
  for (auto& entry : read_entries) specification_insert(std::move(entry));
  return true;
}

// Chooses the kind by the rule the reader uses: a non-empty type wins, otherwise a non-zero count,
// and with neither nothing is added.
void specifications_t::specification_add(const std::string& key, const std::string& key_label,
                                         const std::string& type, const std::string& type_label,
                                         std::int32_t count, std::int32_t version) {
  if (!type.empty())
    type_specification_add(key, key_label, type, type_label, version);
  else if (count != 0)
    count_specification_add(key, key_label, count, version);
}

void specifications_t::count_specification_add(const std::string& key, const std::string& key_label,
                                               std::int32_t count, std::int32_t version) {
  specification_insert(count_entry(key, key_label, count, version));
}

void specifications_t::type_specification_add(const std::string& key, const std::string& key_label,
                                              const std::string& type, const std::string& type_label,
                                              std::int32_t version) {
  specification_insert(type_entry(key, key_label, type, type_label, version));
}

// The last entry for a key wins and replaces the old one whole, even when the kind differs. This
// destroys the old entry, so pointers obtained from find for that key become invalid. A null entry
// is ignored.
void specifications_t::specification_insert(std::unique_ptr<specification_t> entry) {
  if (!entry) return;
  const std::string key = entry->key;
  entries_[key] = std::move(entry);
}

void specifications_t::save(const std::string& path) const {
  lxml::document_t document;
  document_build(entries_, document);
  document.write_file(path, false, true);
}

void specifications_t::text_get(std::string& out) const {
  lxml::document_t document;
  document_build(entries_, document);
  out = document.write_text(false, true);
}

// Prints one line per entry: a count entry labelled "slots" with count 4 and version 2 gives
// "slots 4 version 2", and with version 0 just "slots 4".
void specifications_t::print(std::ostream& out) const {
  for (const auto& [key, entry] : entries_) {
    out << entry->label_get();
    if (entry->kind == specification_kind_type)
      out << ' ' << entry->type_label_get();
    else
      out << ' ' << entry->count;
    if (entry->version != 0) out << " version " << entry->version;
    out << '\n';
  }
}

// Checks this set, as what is installed, against the required one and returns true when nothing is
// lacking. It goes through all required entries rather than stopping at the first problem, with at
// most one line for each. Entries that only this set has are not looked at. Lines are appended to
// message, which is not cleared first.
bool specifications_t::compare(const specifications_t& required, std::string& message) const {
  bool result = true;
  auto finding = [&](const std::string& line) {
    result = false;
    message += line + "\n";
  };
  for (const auto& [key, r] : required.entries_) {
    const specification_t* i = find(key);
    const std::string& label = r->label_get();
    if (!i) {
      if (r->kind == specification_kind_type)
        finding("missing " + r->type_label_get() + " in " + label);
      else
        finding("missing " + label + ", " + to_string_int(r->count) + " required");
    } else if (i->kind != r->kind) {
      // With one side a type and the other a count there is nothing to measure, so this is
      // reported before either is looked at.
      finding("stale device: " + label);
    } else if (r->kind == specification_kind_type) {
      // Versions are compared only when the types agree. A newer installed version passes: 3
      // required and 4 installed is fine, 3 required and 2 installed is not.
      if (i->type != r->type)
        finding("mismatch in " + label + " : '" + r->type_label_get() + "' is required, '" +
                i->type_label_get() + "' is installed");
      else if (i->version < r->version)
        finding("version mismatch in " + label + " : " + r->type_label_get() + " version " +
                to_string_int(r->version) + " is required, version  " + to_string_int(i->version) +
                " is installed");
    } else if (i->count < r->count) {
      // A shortage is reported ahead of the version, so an entry that fails on both shows only
      // this line. More than required is accepted.
      finding("insufficient " + label + " : " + to_string_int(r->count) + " required, " +
              to_string_int(i->count) + " are present");
    } else if (i->version < r->version) {
      finding("version mismatch " + label + " : version " + to_string_int(r->version) +
              " is required, version  " + to_string_int(i->version) + " is installed");
    }
  }
  return result;
}

// Adds to this set what a and b both offer, at the lower level of the two: count 4 version 3 and
// count 2 version 5 give count 2 version 3. Labels come from a. Entries already here stay unless
// their key is among the results.
void specifications_t::merge_min(const specifications_t& a, const specifications_t& b) {
  for (const auto& [key, p] : a.entries_) {
    const specification_t* q = b.find(key);
    // A key found on one side only, or held as different kinds, is left out; so are type entries
    // whose types differ.
    if (!q || q->kind != p->kind) continue;
    if (p->kind == specification_kind_type) {
      if (p->type == q->type)
        type_specification_add(p->key, p->key_label, p->type, p->type_label,
                               std::min(p->version, q->version));
    } else {
      count_specification_add(p->key, p->key_label, std::min(p->count, q->count),
                              std::min(p->version, q->version));
    }
  }
}

// Gives null for an unknown key. The entry stays owned by this set.
const specification_t* specifications_t::find(const std::string& key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second.get();
}

}  // namespace ox
