// Inside the DOM facade: libxml2 trees behind COM-shaped node objects.
//
// Ownership: a doc_core_t owns one xmlDoc and every parentless node made in it (its orphans); it
// lives while any node object or the document object refers to it. A node object is registered in
// its xmlNode's _private field, so a node has at most one object at a time (identity), and moving a
// node to another document moves its objects' references to that document's core. Trees are
// linked by hand, never through libxml2 calls that merge or free nodes, so no object ever dangles.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "plat/msxml.h"

namespace plat::msxml_impl {

struct settings_t {
  bool preserve_white_space = false;
  bool async = true;
  bool validate_on_parse = true;
  bool resolve_externals = false;
  std::string selection_language = "XSLPattern";
  std::string selection_namespaces;                             // as set
  std::vector<std::pair<std::string, std::string>> namespaces;  // prefix, uri
};

class dom_document_t;

class doc_core_t {
public:
  // Takes ownership of doc; the core starts without references.
  doc_core_t(xmlDocPtr doc, std::shared_ptr<settings_t> settings);
  doc_core_t(const doc_core_t&) = delete;
  doc_core_t& operator=(const doc_core_t&) = delete;
  void add_ref() { ++refs_; }
  void release() { if (--refs_ == 0) delete this; }

  xmlDocPtr doc;
  std::shared_ptr<settings_t> settings;
  std::unordered_set<xmlNodePtr> orphans;
  dom_document_t* facade = nullptr;  // the document object, if one exists

private:
  ~doc_core_t();
  int refs_ = 0;
};

inline doc_core_t* core_of(xmlNodePtr n) { return static_cast<doc_core_t*>(n->doc->_private); }

// Asked through QueryInterface, yields the facade_t behind an interface of this library.
inline constexpr IID IID_facade = {0x6F78D0A1, 0x3C1B, 0x4E52, {0x9A, 0x11, 0x5D, 0x0C, 0x7E, 0x21, 0x44, 0x90}};

class facade_t {
public:
  virtual IXMLDOMNode* as_node() = 0;
  // Moves this object's reference to another core (the node moved to that core's document).
  void retarget(doc_core_t* to) {
    to->add_ref();
    std::exchange(core, to)->release();
  }

  xmlNodePtr node = nullptr;
  doc_core_t* core = nullptr;

protected:
  virtual ~facade_t() = default;
};

facade_t* facade_from(IUnknown* p);

// HRESULT helpers: every failure leaves a description for the throwing wrappers.
HRESULT fail(HRESULT hr, const std::string& description);
BSTR to_bstr(const std::string& s);
std::string from_bstr(BSTR b);
std::string xml_text(const xmlChar* s);

// Returns the object for a node (the existing one or a new one), with a reference for the caller.
IXMLDOMNode* wrap(xmlNodePtr n);
template <class I>
HRESULT wrap_out(xmlNodePtr n, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!n) return S_FALSE;
  IXMLDOMNode* node = wrap(n);
  HRESULT hr = node->QueryInterface(I::iid(), reinterpret_cast<void**>(out));
  node->Release();
  return hr;
}

IXMLDOMNodeList* make_node_list(std::vector<xmlNodePtr> nodes);

// Node operations shared by every node object.
namespace ops {
HRESULT get_nodeName(xmlNodePtr n, BSTR* out);
HRESULT get_nodeValue(xmlNodePtr n, VARIANT* out);
HRESULT put_nodeValue(xmlNodePtr n, VARIANT value);
HRESULT get_nodeType(xmlNodePtr n, DOMNodeType* out);
HRESULT get_parentNode(xmlNodePtr n, IXMLDOMNode** out);
HRESULT get_childNodes(xmlNodePtr n, IXMLDOMNodeList** out);
HRESULT get_firstChild(xmlNodePtr n, IXMLDOMNode** out);
HRESULT get_lastChild(xmlNodePtr n, IXMLDOMNode** out);
HRESULT get_previousSibling(xmlNodePtr n, IXMLDOMNode** out);
HRESULT get_nextSibling(xmlNodePtr n, IXMLDOMNode** out);
HRESULT get_attributes(xmlNodePtr n, IXMLDOMNamedNodeMap** out);
HRESULT insertBefore(xmlNodePtr n, IXMLDOMNode* new_child, VARIANT ref_child, IXMLDOMNode** out);
HRESULT replaceChild(xmlNodePtr n, IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out);
HRESULT removeChild(xmlNodePtr n, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT appendChild(xmlNodePtr n, IXMLDOMNode* new_child, IXMLDOMNode** out);
HRESULT hasChildNodes(xmlNodePtr n, VARIANT_BOOL* out);
HRESULT get_ownerDocument(xmlNodePtr n, IXMLDOMDocument** out);
HRESULT cloneNode(xmlNodePtr n, VARIANT_BOOL deep, IXMLDOMNode** out);
HRESULT get_text(xmlNodePtr n, BSTR* out);
HRESULT put_text(xmlNodePtr n, BSTR text);
HRESULT get_xml(xmlNodePtr n, BSTR* out);
HRESULT selectNodes(xmlNodePtr n, BSTR query, IXMLDOMNodeList** out);
HRESULT selectSingleNode(xmlNodePtr n, BSTR query, IXMLDOMNode** out);
HRESULT get_namespaceURI(xmlNodePtr n, BSTR* out);
HRESULT get_prefix(xmlNodePtr n, BSTR* out);
HRESULT get_baseName(xmlNodePtr n, BSTR* out);
// Element and character-data helpers.
HRESULT getElementsByTagName(xmlNodePtr n, BSTR name, IXMLDOMNodeList** out);
std::string content(xmlNodePtr n);
void set_content(xmlNodePtr n, const std::string& text);
}  // namespace ops

// Unlinks a node from its tree; it stays alive as an orphan when an object may still refer to it.
void discard(xmlNodePtr n);
// Text of the serialised node (the document: every top-level node followed by CR LF); false when
// the tree holds a character that XML 1.0 cannot carry.
bool serialize(xmlNodePtr n, std::string& out);
// Removes white-space-only text nodes below n, except where xml:space="preserve" holds.
void strip_white_space(xmlNodePtr n);

// The object behind every node: IUnknown and IXMLDOMNode for interface I.
template <class I>
class node_T : public I, public facade_t {
public:
  explicit node_T(xmlNodePtr n) {
    node = n;
    core = core_of(n);
    core->add_ref();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_facade) {
      *out = static_cast<facade_t*>(this);
      return S_OK;
    }
    if (riid == IUnknown::iid() || riid == IDispatch::iid() || riid == IXMLDOMNode::iid() || riid == I::iid() ||
        (std::is_base_of_v<IXMLDOMCharacterData, I> && riid == IXMLDOMCharacterData::iid()) ||
        (std::is_base_of_v<IXMLDOMText, I> && riid == IXMLDOMText::iid()) ||
        (std::is_base_of_v<IXMLDOMDocument, I> && riid == IXMLDOMDocument::iid())) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  IXMLDOMNode* as_node() override { return this; }

  HRESULT get_nodeName(BSTR* out) override { return ops::get_nodeName(node, out); }
  HRESULT get_nodeValue(VARIANT* out) override { return ops::get_nodeValue(node, out); }
  HRESULT put_nodeValue(VARIANT value) override { return ops::put_nodeValue(node, value); }
  HRESULT get_nodeType(DOMNodeType* out) override { return ops::get_nodeType(node, out); }
  HRESULT get_parentNode(IXMLDOMNode** out) override { return ops::get_parentNode(node, out); }
  HRESULT get_childNodes(IXMLDOMNodeList** out) override { return ops::get_childNodes(node, out); }
  HRESULT get_firstChild(IXMLDOMNode** out) override { return ops::get_firstChild(node, out); }
  HRESULT get_lastChild(IXMLDOMNode** out) override { return ops::get_lastChild(node, out); }
  HRESULT get_previousSibling(IXMLDOMNode** out) override { return ops::get_previousSibling(node, out); }
  HRESULT get_nextSibling(IXMLDOMNode** out) override { return ops::get_nextSibling(node, out); }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** out) override { return ops::get_attributes(node, out); }
  HRESULT raw_insertBefore(IXMLDOMNode* c, VARIANT ref, IXMLDOMNode** out) override {
    return ops::insertBefore(node, c, ref, out);
  }
  HRESULT raw_replaceChild(IXMLDOMNode* c, IXMLDOMNode* old, IXMLDOMNode** out) override {
    return ops::replaceChild(node, c, old, out);
  }
  HRESULT raw_removeChild(IXMLDOMNode* c, IXMLDOMNode** out) override { return ops::removeChild(node, c, out); }
  HRESULT raw_appendChild(IXMLDOMNode* c, IXMLDOMNode** out) override { return ops::appendChild(node, c, out); }
  HRESULT raw_hasChildNodes(VARIANT_BOOL* out) override { return ops::hasChildNodes(node, out); }
  HRESULT get_ownerDocument(IXMLDOMDocument** out) override { return ops::get_ownerDocument(node, out); }
  HRESULT raw_cloneNode(VARIANT_BOOL deep, IXMLDOMNode** out) override { return ops::cloneNode(node, deep, out); }
  HRESULT get_text(BSTR* out) override { return ops::get_text(node, out); }
  HRESULT put_text(BSTR text) override { return ops::put_text(node, text); }
  HRESULT get_xml(BSTR* out) override { return ops::get_xml(node, out); }
  HRESULT raw_selectNodes(BSTR q, IXMLDOMNodeList** out) override { return ops::selectNodes(node, q, out); }
  HRESULT raw_selectSingleNode(BSTR q, IXMLDOMNode** out) override { return ops::selectSingleNode(node, q, out); }
  HRESULT get_namespaceURI(BSTR* out) override { return ops::get_namespaceURI(node, out); }
  HRESULT get_prefix(BSTR* out) override { return ops::get_prefix(node, out); }
  HRESULT get_baseName(BSTR* out) override { return ops::get_baseName(node, out); }

protected:
  ~node_T() override {
    if (node && node->type != XML_DOCUMENT_NODE && node->_private == static_cast<facade_t*>(this))
      node->_private = nullptr;
    core->release();
  }

private:
  ULONG refs_ = 0;
};

}  // namespace plat::msxml_impl
