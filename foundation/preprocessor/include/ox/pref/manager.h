// Named text settings (top-level items, sections of items, lists of texts) kept in an XML file:
//   <root><preferences><item name= value= /> <section name=><item .../></section>
//   <list name=><item value= /></list></preferences></root>
// The manager does no locking; a class that shares the file with other processes derives from it
// and holds its lock around the virtual load and save operations.
#pragma once

#include "ox/pref/item_map.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace ox::pref {

using string_list_t = std::list<std::string>;

class manager_t {
public:
  manager_t();
  virtual ~manager_t();
  manager_t(const manager_t&) = delete;
  manager_t& operator=(const manager_t&) = delete;

  // Merges the file into the settings. The file name is remembered only once the file has been
  // read, so a failed load never makes a later save overwrite a file that could not be read.
  virtual void load(const std::string& file_name, bool flag = true);
  // Replaces the settings with the remembered file's; a failed reload keeps the settings.
  virtual void reload(bool flag = true);
  // Writes the file whole or not at all (plat::file_save_t); a read-only file is never replaced.
  // Throws the XML writer's errors, which name the file.
  virtual void save_as(const std::string& file_name);
  // save_as the remembered file; nothing without one.
  virtual void save();

  const std::string& file_name() const;
  item_map_t& items();
  // The named section or list, created empty when absent.
  item_map_t& section(const std::string& name);
  std::size_t remove_section(const std::string& name);
  string_list_t& list(const std::string& name);
  std::size_t remove_list(const std::string& name);
  const std::map<std::string, item_map_t>& sections() const;
  const std::map<std::string, string_list_t>& lists() const;
  void clear();

private:
  struct store_t;
  std::unique_ptr<store_t> store_;
};

}  // namespace ox::pref
