/*
 * Wraps the MSXML COM interfaces for loading documents, finding elements and reading attributes,
 * raising COM failures as errors. A document is created with XPath as its selection language, then
 * loaded, then queried; the element lookups share one helper that also treats a match of another
 * node type as not found. The attribute readers share one call and recognise an absent attribute
 * by a VT_NULL variant. Readers that take a default also return it for a null element, while the
 * other functions raise E_POINTER for a null argument.
 */
#include "ox/msxml.h"

#include "ox/exception.h"

namespace ox::msxml {

namespace {

// The first selected node as an element, or null; failures other than "not an element" raise.
MSXML2::IXMLDOMElementPtr select_one(IXMLDOMNode* context, const std::string& xpath) {
  if (!context) _com_issue_error(E_POINTER);
  MSXML2::IXMLDOMNodePtr node = context->selectSingleNode(_bstr_t(xpath));
  if (!node) return nullptr;
  IXMLDOMElement* element = nullptr;
  // E_NOINTERFACE means the path matched another kind of node, such as an attribute, which callers
  // see as no match.
  HRESULT hr = node->QueryInterface(IXMLDOMElement::iid(), reinterpret_cast<void**>(&element));
  if (FAILED(hr)) {
    if (hr != E_NOINTERFACE) _com_issue_error(hr);
    return nullptr;
  }
  // QueryInterface has already added a reference; false stops the smart pointer from adding a
  // second one that nobody would release.
  return MSXML2::IXMLDOMElementPtr(element, false);
}

_variant_t attribute(IXMLDOMElement* element, const _bstr_t& name) {
  if (!element) _com_issue_error(E_POINTER);
  return element->getAttribute(name);
}

std::string node_name(IXMLDOMNode* node) { return static_cast<_bstr_t>(node->GetnodeName()).str(); }

}  // namespace

// COM has to be initialised on the calling thread. Setting the selection language matters because
// MSXML 3 otherwise reads queries as XSLPattern, not XPath.
void create_dom_document(MSXML2::IXMLDOMDocument2Ptr& document) {
  document = nullptr;
  // Created as plain IUnknown because CLSCTX_ALL admits a local server, which OleRun puts into the
  // running state before the document interface is requested.
  IUnknownPtr unknown;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IUnknown::iid(),
                                reinterpret_cast<void**>(&unknown));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  if (SUCCEEDED(hr)) {
    hr = OleRun(unknown);
    if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
    if (SUCCEEDED(hr)) {
      IXMLDOMDocument2* doc = nullptr;
      hr = unknown->QueryInterface(IXMLDOMDocument2::iid(), reinterpret_cast<void**>(&doc));
      if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
      document.Attach(doc);
    }
  }
  // A document without IXMLDOMDocument2 ends here with E_POINTER.
  document->setProperty("SelectionLanguage", "XPath");
}

void load_document(IXMLDOMDocument* document, const std::string& path) {
  if (!document) _com_issue_error(E_POINTER);
  if (document->load(_variant_t(path))) return;
  // A failed load is reported only by its return value; the reason and position have to be fetched
  // from the parse error object.
  MSXML2::IXMLDOMParseErrorPtr error = document->GetparseError();
  std::string reason = static_cast<_bstr_t>(error->Getreason()).str();
  throw exception_t("could not load '" + path + "'" + " reason: " + reason + " line:" +
                    std::to_string(error->Getline()) + " char:" + std::to_string(error->Getlinepos()));
}

bool has_attribute(IXMLDOMElement* element, const std::string& name) {
  return attribute(element, _bstr_t(name)).vt != VT_NULL;
}

// The default stands in for a null element or an absent attribute. An attribute that is present
// but empty returns the empty string.
std::string attribute_string(IXMLDOMElement* element, const _bstr_t& name, const std::string& default_value) {
  if (!element) return default_value;
  _variant_t value = attribute(element, name);
  if (value.vt == VT_NULL) return default_value;
  return static_cast<_bstr_t>(value).str();
}
std::string attribute_string(IXMLDOMElement* element, const std::string& name, const std::string& default_value) {
  return attribute_string(element, _bstr_t(name), default_value);
}
// Without this overload a string literal would be ambiguous, since it converts equally well to
// _bstr_t and std::string.
std::string attribute_string(IXMLDOMElement* element, const char* name, const std::string& default_value) {
  return attribute_string(element, _bstr_t(name), default_value);
}

LONG attribute_long(IXMLDOMElement* element, const _bstr_t& name, LONG default_value) {
  if (!element) return default_value;
  _variant_t value = attribute(element, name);
  if (value.vt == VT_NULL) return default_value;
  // The variant converts the attribute's text, so "12" gives 12, while text that is not a number
  // raises a COM error instead of giving the default.
  return static_cast<int>(value);
}
LONG attribute_long(IXMLDOMElement* element, const std::string& name, LONG default_value) {
  return attribute_long(element, _bstr_t(name), default_value);
}
LONG attribute_long(IXMLDOMElement* element, const char* name, LONG default_value) {
  return attribute_long(element, _bstr_t(name), default_value);
}

// For required attributes: absence raises an error naming both the attribute and its element.
std::string attribute_text(IXMLDOMElement* element, const std::string& name) {
  _variant_t value = attribute(element, _bstr_t(name));
  if (value.vt == VT_NULL)
    throw exception_t("attribute '%s' not found in element '%s'", name.c_str(), node_name(element).c_str());
  return static_cast<_bstr_t>(value).str();
}

MSXML2::IXMLDOMElementPtr select_element(IXMLDOMDocument* document, const std::string& xpath) {
  MSXML2::IXMLDOMElementPtr element = select_one(document, xpath);
  if (!element) throw exception_t("element '%s' not found in document", xpath.c_str());
  return element;
}

MSXML2::IXMLDOMElementPtr select_child_element(IXMLDOMNode* node, const std::string& xpath) {
  MSXML2::IXMLDOMElementPtr element = select_one(node, xpath);
  if (!element) throw exception_t("element '%s' not found in element '%s'", xpath.c_str(), node_name(node).c_str());
  return element;
}

bool has_element(IXMLDOMDocument* document, const std::string& xpath) { return static_cast<bool>(select_one(document, xpath)); }

bool has_element(IXMLDOMElement* element, const std::string& xpath) { return static_cast<bool>(select_one(element, xpath)); }

// XPath 1.0 string literals have no escapes, so text holding both kinds of quote is built with
// concat, each apostrophe in a double-quoted piece of its own: a'b"c becomes concat('a', "'",
// 'b"c').
std::string xpath_literal(const std::string& text) {
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  std::string out = "concat(";
  std::size_t start = 0;
  for (std::size_t quote = text.find('\''); quote != std::string::npos; quote = text.find('\'', start)) {
    if (quote > start) out += "'" + text.substr(start, quote - start) + "', ";
    out += "\"'\", ";
    start = quote + 1;
  }
  // The last piece is written even when empty, because the text so far ends in a comma.
  out += "'" + text.substr(start) + "')";
  return out;
}

}  // namespace ox::msxml
