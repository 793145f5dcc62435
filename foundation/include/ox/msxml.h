// Thin helpers over the MSXML-shaped DOM: a document with XPath selection, loading with a readable
// error, attributes with or without a default, and selecting one element by an XPath expression.
// The calling thread must have initialised COM. COM failures raise _com_error; missing documents,
// attributes and elements raise ox::exception_t.
#pragma once

#include <string>

#include "plat/msxml.h"

namespace ox::msxml {

// A new DOM document (DOMDocument30) with "SelectionLanguage" set to "XPath".
void create_dom_document(MSXML2::IXMLDOMDocument2Ptr& document);

// Throws "could not load '<path>' reason: <reason> line:<n> char:<n>" when the file does not load.
void load_document(IXMLDOMDocument* document, const std::string& path);

// True unless the attribute reads as null; a null element raises E_POINTER.
bool has_attribute(IXMLDOMElement* element, const std::string& name);

// The value, or the default for a null element or a missing attribute.
std::string attribute_string(IXMLDOMElement* element, const std::string& name, const std::string& default_value);
std::string attribute_string(IXMLDOMElement* element, const _bstr_t& name, const std::string& default_value);
std::string attribute_string(IXMLDOMElement* element, const char* name, const std::string& default_value);

// The value converted to a 32-bit integer, or the default for a null element or a missing
// attribute; a value that does not convert raises the conversion's _com_error.
LONG attribute_long(IXMLDOMElement* element, const std::string& name, LONG default_value);
LONG attribute_long(IXMLDOMElement* element, const _bstr_t& name, LONG default_value);
LONG attribute_long(IXMLDOMElement* element, const char* name, LONG default_value);

// The value; throws "attribute '%s' not found in element '%s'".
std::string attribute_text(IXMLDOMElement* element, const std::string& name);

// The first node selected, as an element; throws "element '%s' not found in document".
MSXML2::IXMLDOMElementPtr select_element(IXMLDOMDocument* document, const std::string& xpath);
// The same below a node; throws "element '%s' not found in element '%s'".
MSXML2::IXMLDOMElementPtr select_child_element(IXMLDOMNode* node, const std::string& xpath);

// Whether the expression selects an element; null pointers raise E_POINTER.
bool has_element(IXMLDOMDocument* document, const std::string& xpath);
bool has_element(IXMLDOMElement* element, const std::string& xpath);

// The text as an XPath string literal, for putting values into expressions safely: 'text',
// "text" when it holds an apostrophe, concat(...) when it holds both quote characters.
std::string xpath_literal(const std::string& text);

}  // namespace ox::msxml
