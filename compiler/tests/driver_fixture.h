// What the driver and entry tests share: a temporary folder, small designs written into it, the
// standard output captured, and the compile report's messages read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ox/progress_text.h"
#include "plat/msxml.h"
#include "plat/testkit_files.h"

namespace pdd_test {

// A design of the exporter's shape. The parts are inserted as they stand, so a test can leave one
// out or break it.
struct design_text_t {
  std::string settings = "<property ruid='sample_rate' type='frequency' value='48000' label=''/>";
  std::string devices;
  std::string environment =
      "<environment><path_targets value='targets/'/><project_name value='test'/></environment>";
  std::string root = "vorn_design";
  bool system = true;

  std::string text() const {
    std::string out = "<" + root + ">" + environment;
    if (system)
      out += "<vorn_system_design><properties>" + settings + "</properties><device_instances>" + devices +
             "</device_instances><connections/></vorn_system_design>";
    return out + "</" + root + ">";
  }
};

inline std::string unit_text(const std::string& ruid, const std::string& role, const std::string& type = "2N") {
  return "<device_instance ruid='" + ruid +
         "'><device_type_identifier><family value='info'/><type value='vorn'/></device_type_identifier>"
         "<properties><property ruid='role' type='string' value='" +
         role + "' label=''/><property ruid='type' type='string' value='" + type +
         "' label=''/></properties></device_instance>";
}

class temp_folder_t {
 public:
  temp_folder_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn_driver_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~temp_folder_t() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  temp_folder_t(const temp_folder_t&) = delete;
  temp_folder_t& operator=(const temp_folder_t&) = delete;

  std::string path(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  std::string read(const std::string& name) const { return plat::testkit::read_file(path(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  const std::filesystem::path& root() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Standard output of the scope.
class cout_capture_t {
 public:
  cout_capture_t() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
  ~cout_capture_t() { std::cout.rdbuf(previous_); }
  std::string text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* previous_;
};

// The texts of the report's messages of one kind ("errors", "warnings", "notes").
inline std::vector<std::string> report_messages(IXMLDOMNode* root, const std::string& kind = "errors") {
  std::vector<std::string> out;
  if (!root) {
    ADD_FAILURE() << "no design document was loaded";
    return out;
  }
  IXMLDOMNodeListPtr nodes = root->selectNodes(_bstr_t("compile_report/" + kind + "/*/message"));
  for (LONG i = 0; i < nodes->Getlength(); ++i) out.push_back(std::string(nodes->Getitem(i)->Gettext()));
  return out;
}

}  // namespace pdd_test
