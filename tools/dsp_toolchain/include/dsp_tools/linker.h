// The linker: objects and libraries named by a link file, placed by an architecture file into a
// text image with resolved words, and a map of every symbol's address.
#pragma once

#include <string>
#include <vector>

#include "dsp_tools/architecture.h"
#include "dsp_tools/object.h"

namespace dsp_tools {

struct link_entry_t {
  std::string path;
  int line = 0;
};

// One path per line, blanks around it dropped, empty lines skipped. Throws error_t for a control
// character or a link file that names nothing.
std::vector<link_entry_t> link_file_read(const std::string& text, const std::string& file);

// A file the link file names, read: the objects of an object file, or the members of a library
// (a path ending in ".lib").
struct link_input_t {
  link_entry_t entry;
  bool library = false;
  std::vector<object_t> objects;
};

struct link_result_t {
  std::vector<std::string> errors;  // "file:line: message", in the order found
  std::string image;
  std::string map;
};

// Loads every object, then the library members that define a global some loaded object still
// needs, until none does. Checks that no global is defined twice, every object segment is in
// the architecture file and fits its range, and every reference names a symbol of its own object
// or a global. With no errors, the result holds the image and the map; otherwise only the errors.
link_result_t link(const std::vector<link_input_t>& inputs, const architecture_t& arch, const std::string& ach_file,
                   bool e_flag);

}  // namespace dsp_tools
