// A design document in memory for the model tests, loaded from text or from tests/data.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ox/exception.h"
#include "ox/msxml.h"

namespace pdd_test {

inline std::filesystem::path data_path(const std::string& name) {
  return std::filesystem::path(OX_TEST_SOURCE_DIR) / "data" / name;
}

class design_fixture : public ::testing::Test {
 protected:
  void SetUp() override { ox::msxml::create_dom_document(doc); }

  // A failed ASSERT only returns from load_text, so the calling test runs on with a document that
  // did not parse. ASSERT also needs a function that returns void.
  void load_text(const std::string& xml) { ASSERT_EQ(doc->loadXML(_bstr_t(xml)), VARIANT_TRUE) << xml; }
  void load_file(const std::string& name) { ox::msxml::load_document(doc, data_path(name).string()); }

  MSXML2::IXMLDOMElementPtr element(const std::string& xpath) {
    return ox::msxml::select_element(doc, xpath);
  }
  std::string xml_of(const std::string& xpath) { return std::string(element(xpath)->Getxml()); }

  // Catches ox::exception_t alone; another exception type passes through to the test.
  template <class F>
  static std::string message_of(F f) {
    try {
      f();
    } catch (const ox::exception_t& e) {
      return e.what();
    }
    return "(no exception)";
  }

  // Must stay declared before doc: members are destroyed in reverse order, so doc releases its COM
  // pointer while this scope still exists.
  com_scope_t com;
  MSXML2::IXMLDOMDocument2Ptr doc;
};

}  // namespace pdd_test
