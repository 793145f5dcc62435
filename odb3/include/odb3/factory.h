// The class schema loader: turns a schema file (XML, expanded by the template preprocessor) into
// classes with their members, tables, indexes and script actions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace odb3 {

class context_t;

struct member_description_t {
  std::string type;
  std::string name;
  std::string value;
  std::string on_change;
  std::string external_table;
  bool table = false;
  bool undo = true;
  bool watch = true;
  bool delta = true;
  bool persist = true;
  bool shared = false;
  bool constant = false;
  bool simple = false;

  // The member flag word these attributes give.
  std::uint32_t flags() const;
};

struct class_description_t {
  std::string name;
  std::string base_class;
  std::string on_create;
  std::string on_create_and_load;
  std::string on_destroy;
  // By name; a later member of the same name replaces the earlier.
  std::map<std::string, member_description_t> members;
};

class odb_factory_t {
public:
  explicit odb_factory_t(context_t* context_) : context(context_) {}

  // Creates one class with its table, members, indexes and monitors; nothing for null. Throws on
  // errors, and then leaves the context without the class and without the tables and indexes
  // made for it.
  void insert_class(const class_description_t* description);

  context_t* context;
};

class factory_t : public odb_factory_t {
public:
  using odb_factory_t::odb_factory_t;

  // Loads one schema file. Does not throw: a failure is written to the console as one line and
  // ends the loading of the file, and the result is false so that the caller can fail the start.
  bool create(const std::string& path, const std::vector<std::string>& search_directories);
};

// Numbers read from the start of a text as the schema does: blanks, a sign, digits (and for the
// floating kinds a fraction and exponent); anything else stops the reading, no number gives 0.
std::int32_t schema_int(const std::string& text);
double schema_double(const std::string& text);

}  // namespace odb3
