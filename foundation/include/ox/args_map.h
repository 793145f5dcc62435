// Name/value arguments: name=value words, values optionally in double quotes, and bare words
// stored as anon_0, anon_1, ... The first value given for a name wins.
#pragma once

#include <map>
#include <string>

namespace ox {

class args_map_t : public std::map<std::string, std::string> {
public:
  // The process's command line after the program name.
  args_map_t();
  explicit args_map_t(const std::string& text);

  // The value of the name, or empty when absent.
  std::string value(const std::string& name) const;
  bool has(const std::string& name) const { return find(name) != end(); }

  // The process's command line in the system's one-text form: the words of the argument vector
  // joined by blanks, a word holding a blank put in double quotes (after its "=" when it has one).
  static std::string process_command_line();

private:
  void parse(const std::string& text);
};

}  // namespace ox
