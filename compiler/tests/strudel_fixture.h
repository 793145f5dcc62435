// Type-definition documents in memory for the structure-language tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ox/lxml/document.h"
#include "ox/strudel/scope.h"

namespace strudel_test {

inline const std::string expression_ns = "http://www.quorin.com/xmlns/strudel/expression";
inline const std::string preprocessor_ns = "http://www.quorin.com/xmlns/xmlpreprocessor";

// A definitions document: <defs> with the namespace prefixes e (expressions) and p (templates).
inline std::string defs(const std::string& body) {
  return "<defs xmlns:e='" + expression_ns + "' xmlns:p='" + preprocessor_ns + "'>" + body + "</defs>";
}

// The exception text of a call, or "no exception".
template <class F>
std::string error_of(F call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

struct loaded_t {
  explicit loaded_t(const std::string& text, const std::string& path = std::string(),
                    const std::string& file_name = std::string()) {
    document.load_text(text);
    document.file_name() = file_name;
    scope.load_xml(document, path);
  }

  ox::strudel::member_t& member(const std::string& structure, std::size_t index = 0) {
    return *scope.type_get(structure).members.at(index);
  }

  ox::lxml::document_t document;
  ox::strudel::scope_t scope;
};

// A private folder under the temporary folder, removed with its files.
class scratch_t {
public:
  scratch_t() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root = std::filesystem::temp_directory_path() /
           ("strudel-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  ~scratch_t() { std::filesystem::remove_all(root); }

  // Writes the file (folders made as needed) and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    auto path = root / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string folder(const std::string& name = std::string()) const { return (root / name).string(); }

  std::filesystem::path root;
};

}  // namespace strudel_test
