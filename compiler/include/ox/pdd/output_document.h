// A new XML document of the compiler's outputs: the declaration, three comments naming who wrote
// it and when, and the root "lissar_document" that the content goes under.
#pragma once

#include <string>

#include "plat/msxml.h"

namespace ox::pdd {

class output_document_t {
 public:
  output_document_t();

  // Appends node as the root's last child; a node of another document moves here.
  void append(IXMLDOMNode* node);
  // Throws the COM error of a failed save; the file is then left as it was.
  void save(const std::string& path);
  // One document holding element alone, saved to path.
  static void save_element(IXMLDOMElement* element, const std::string& path);

  MSXML2::IXMLDOMDocument2Ptr document;
  IXMLDOMElementPtr root;
};

}  // namespace ox::pdd
