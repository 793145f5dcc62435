// Node objects of the DOM facade: identity, tree edits, attributes, text and lists.
#include <cstring>

#include "msxml_internal.h"

namespace plat::msxml_impl {

// --- helpers -------------------------------------------------------------------------------------

HRESULT fail(HRESULT hr, const std::string& description) {
  // The description is stored beside the code because an HRESULT carries no text. The throwing
  // wrappers read it later, so failures that should explain themselves return through here.
  com::set_error_description(description);
  return hr;
}

// The length is passed explicitly, so a NUL inside the string does not cut it short. from_bstr
// reads the stored length back for the same reason, and turns a null BSTR into an empty string.
BSTR to_bstr(const std::string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }
std::string from_bstr(BSTR b) { return b ? std::string(b, SysStringLen(b)) : std::string(); }
std::string xml_text(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

namespace {
// The result points into s and owns nothing. A temporary argument therefore lasts just until the
// end of the full expression that contains the call.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Shared tail of the string getters: checks the out pointer, then hands the caller a newly
// allocated BSTR that the caller must free.
HRESULT put_bstr(const std::string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = to_bstr(s);
  return S_OK;
}

// Rebuilds the name as written in markup: local name "item" bound to prefix "p" gives "p:item".
// Call it for elements and attributes, as the ns field is read without a type check.
std::string qualified_name(xmlNodePtr n) {
  std::string name = xml_text(n->name);
  if (n->ns && n->ns->prefix) return xml_text(n->ns->prefix) + ":" + name;
  return name;
}

// Guards each walk over n->children. In libxml2 an entity reference's children field points at the
// entity declaration, which belongs to the DTD, so following it would leave the subtree.
bool has_children_kind(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_ATTRIBUTE_NODE ||
         n->type == XML_DOCUMENT_FRAG_NODE;
}

// Tells whether an object is registered on n, its attributes or anything below it. discard relies
// on this: one held descendant is enough to forbid freeing the whole subtree.
bool any_facade(xmlNodePtr n) {
  if (n->_private) return true;
  if (n->type == XML_ELEMENT_NODE)
    for (xmlAttrPtr a = n->properties; a; a = a->next)
      if (any_facade(reinterpret_cast<xmlNodePtr>(a))) return true;
  if (has_children_kind(n))
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (any_facade(c)) return true;
  return false;
}

// Moves the core reference of each registered object in the subtree, attributes included. Each
// step releases the old core, so the caller must hold its own reference to that core during the
// walk.
void retarget_subtree(xmlNodePtr n, doc_core_t* to) {
  if (n->_private) static_cast<facade_t*>(n->_private)->retarget(to);
  if (n->type == XML_ELEMENT_NODE)
    for (xmlAttrPtr a = n->properties; a; a = a->next) retarget_subtree(reinterpret_cast<xmlNodePtr>(a), to);
  if (has_children_kind(n))
    for (xmlNodePtr c = n->children; c; c = c->next) retarget_subtree(c, to);
}

// Attributes are xmlAttr structures rather than xmlNode, hence the separate release call. The node
// must already be unlinked, or its former neighbours would keep pointing at freed memory.
void free_node(xmlNodePtr n) {
  if (n->type == XML_ATTRIBUTE_NODE) xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  else xmlFreeNode(n);
}

// Links child as the last child of parent, or before ref when given. No merging of text nodes.
void link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
  // The child must already be unlinked and in the parent's document, and ref, when given, must be
  // a child of parent. Neither is checked here.
  child->parent = parent;
  if (!ref) {
    child->prev = parent->last;
    child->next = nullptr;
    if (parent->last) parent->last->next = child;
    else parent->children = child;
    parent->last = child;
  } else {
    // Inserting x before b in a, b sets x.next = b, x.prev = a, a.next = x and b.prev = x.
    // parent->last needs no change, because ref still follows the child.
    child->next = ref;
    child->prev = ref->prev;
    if (ref->prev) ref->prev->next = child;
    else parent->children = child;
    ref->prev = child;
  }
}

// Climbs from n to the root, so the cost is the depth of n. insertBefore uses it to refuse a
// cycle, which would make the recursive walks here run without end.
bool is_ancestor_or_self(xmlNodePtr candidate, xmlNodePtr n) {
  for (xmlNodePtr p = n; p; p = p->parent)
    if (p == candidate) return true;
  return false;
}

// Tests for the four characters XML counts as white space. Null or empty content also passes, so
// empty text nodes are stripped too.
bool white_space_only(const xmlChar* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  // A string of nothing but white space must return here, since b would otherwise be npos and
  // substr would throw.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Appends text and CDATA in document order, descending into elements. Comments and processing
// instructions add nothing, which is why get_text does not use xmlNodeGetContent for elements.
void collect_text(xmlNodePtr n, std::string& out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) out += xml_text(c->content);
    else if (c->type == XML_ELEMENT_NODE || c->type == XML_ENTITY_REF_NODE) collect_text(c, out);
  }
}
}  // namespace

// The query for IID_facade adds no reference, so the result is borrowed and must not be released;
// it lasts as long as the caller keeps p alive. Null, or an object that does not know this IID,
// gives nullptr.
facade_t* facade_from(IUnknown* p) {
  if (!p) return nullptr;
  void* f = nullptr;
  if (FAILED(p->QueryInterface(IID_facade, &f))) return nullptr;
  return static_cast<facade_t*>(f);
}

// A subtree is kept by recording its root alone; the core frees it from there when it dies. A
// subtree without registered objects is freed at once, so n must not be used after this call.
void discard(xmlNodePtr n) {
  doc_core_t* core = core_of(n);
  xmlUnlinkNode(n);
  n->parent = nullptr;
  if (any_facade(n)) core->orphans.insert(n);
  else free_node(n);
}

// Nodes are freed directly, without the orphan route of discard, so no object may exist yet for
// the white-space text below n.
void strip_white_space(xmlNodePtr n) {
  for (xmlNodePtr c = n->children; c;) {
    // The successor is read first because c may be freed in this pass.
    xmlNodePtr next = c->next;
    // xmlNodeGetSpacePreserve also looks at the ancestors of n and returns 1 for "preserve"; 0
    // (default) and -1 (not specified) both allow stripping.
    if (c->type == XML_TEXT_NODE && white_space_only(c->content) && xmlNodeGetSpacePreserve(n) != 1) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    } else if (c->type == XML_ELEMENT_NODE) {
      strip_white_space(c);
    }
    c = next;
  }
}

// --- core ----------------------------------------------------------------------------------------

doc_core_t::doc_core_t(xmlDocPtr d, std::shared_ptr<settings_t> s) : doc(d), settings(std::move(s)) {
  // core_of finds the core through this back pointer, so it must be set before any node of the
  // document is wrapped.
  doc->_private = this;
}

// Orphans go before the document because their strings may live in its dictionary, which
// xmlFreeNode consults. The set must hold parentless nodes alone: a linked one would be freed here
// and again with its tree.
doc_core_t::~doc_core_t() {
  for (xmlNodePtr n : orphans) free_node(n);
  xmlFreeDoc(doc);
}

// --- node kinds ----------------------------------------------------------------------------------

namespace {

// The object for an element. libxml2 keeps namespace declarations in nsDef, apart from the
// attributes in properties, so the attribute methods treat names such as "xmlns" and "xmlns:p"
// separately.
class element_t final : public node_T<IXMLDOMElement> {
public:
  using node_T::node_T;

  HRESULT get_tagName(BSTR* out) override { return ops::get_nodeName(node, out); }

  HRESULT raw_getAttribute(BSTR name, VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    std::string n = from_bstr(name);
    // Declarations are looked up first, since they are not found among the properties.
    if (xmlNsPtr ns = find_ns_def(n)) {
      out->vt = VT_BSTR;
      out->bstrVal = to_bstr(xml_text(ns->href));
      return S_OK;
    }
    if (xmlAttrPtr a = find_attr(n)) {
      out->vt = VT_BSTR;
      out->bstrVal = to_bstr(ops::content(reinterpret_cast<xmlNodePtr>(a)));
      return S_OK;
    }
    // A missing attribute is no failure: the caller gets VT_NULL with S_FALSE, which differs from
    // an attribute that exists with an empty value (VT_BSTR, S_OK).
    out->vt = VT_NULL;
    return S_FALSE;
  }

  HRESULT raw_setAttribute(BSTR name, VARIANT value) override {
    std::string n = from_bstr(name);
    if (n.empty()) return fail(E_FAIL, "An attribute name cannot be empty.");
    _variant_t text;
    // Converts into a separate variant, so the caller's value stays untouched and the temporary
    // string is freed on each return path. A number 5 is stored as "5".
    if (HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR); FAILED(hr)) return fail(hr, "Type mismatch.");
    std::string v = from_bstr(text.bstrVal);
    if (n == "xmlns" || n.rfind("xmlns:", 0) == 0) {
      // Cuts off the six characters of "xmlns:", so "xmlns:p" gives "p". Plain "xmlns" has five
      // characters and gives an empty prefix, the default namespace.
      std::string prefix = n.size() > 5 ? n.substr(6) : std::string();
      if (xmlNsPtr ns = find_ns_def(n)) {
        // The URI is replaced inside the existing xmlNs. Nodes bound to this namespace point at
        // the same structure, so they all take on the new URI.
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(X(v));
      } else if (!xmlNewNs(node, X(v), prefix.empty() ? nullptr : X(prefix))) {
        return fail(E_FAIL, "Cannot declare namespace '" + n + "'.");
      }
      return S_OK;
    }
    if (xmlAttrPtr a = find_attr(n)) {
      // Changes the attribute in place, so an object the caller already holds for it stays valid
      // and shows the new value.
      ops::set_content(reinterpret_cast<xmlNodePtr>(a), v);
      return S_OK;
    }
    auto colon = n.find(':');
    // For "p:id" the prefix is "p" and the local name "id". A leading colon is not a prefix, so
    // such a name is stored whole.
    if (colon != std::string::npos && colon > 0) {
      std::string prefix = n.substr(0, colon), local = n.substr(colon + 1);
      if (xmlNsPtr ns = xmlSearchNs(node->doc, node, X(prefix))) {
        xmlNewNsProp(node, ns, X(local), X(v));
        return S_OK;
      }
    }
    // Also reached when the prefix has no declaration in scope. The name then keeps its colon, and
    // find_attr, get_prefix and get_baseName still handle it because they work on the written
    // name.
    xmlNewProp(node, X(n), X(v));
    return S_OK;
  }

  HRESULT raw_removeAttribute(BSTR name) override {
    if (xmlAttrPtr a = find_attr(from_bstr(name))) {
      // An attribute whose object is still held lives on as an orphan of the core; otherwise it is
      // freed here.
      discard(reinterpret_cast<xmlNodePtr>(a));
      return S_OK;
    }
    return S_FALSE;
  }

  HRESULT raw_getElementsByTagName(BSTR name, IXMLDOMNodeList** out) override {
    return ops::getElementsByTagName(node, name, out);
  }

private:
  xmlNsPtr find_ns_def(const std::string& n) {
    if (n != "xmlns" && n.rfind("xmlns:", 0) != 0) return nullptr;
    std::string prefix = n.size() > 5 ? n.substr(6) : std::string();
    // Searches this element's own declarations, not those inherited from ancestors. xml_text turns
    // the null prefix of a default declaration into "", which matches the empty prefix.
    for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
      if (xml_text(ns->prefix) == prefix) return ns;
    return nullptr;
  }
  // Compares the full written name, case-sensitively: "p:id" does not match "id", nor the same
  // attribute under another prefix.
  xmlAttrPtr find_attr(const std::string& n) {
    for (xmlAttrPtr a = node->properties; a; a = a->next)
      if (qualified_name(reinterpret_cast<xmlNodePtr>(a)) == n) return a;
    return nullptr;
  }
};

// An attribute's name and value are its node name and node value, so both pairs of methods share
// one implementation.
class attribute_t final : public node_T<IXMLDOMAttribute> {
public:
  using node_T::node_T;
  HRESULT get_name(BSTR* out) override { return ops::get_nodeName(node, out); }
  HRESULT get_value(VARIANT* out) override { return ops::get_nodeValue(node, out); }
  HRESULT put_value(VARIANT value) override { return ops::put_nodeValue(node, value); }
};

// One implementation for text, CDATA and comment nodes, which differ just in the interface I. The
// base class depends on I, so its members need this-> to be found.
template <class I>
class character_data_T final : public node_T<I> {
public:
  using node_T<I>::node_T;
  HRESULT get_data(BSTR* out) override { return put_bstr(ops::content(this->node), out); }
  HRESULT put_data(BSTR data) override {
    ops::set_content(this->node, from_bstr(data));
    return S_OK;
  }
  // Counts characters, not the bytes of the UTF-8 text: "é" takes two bytes and counts as one.
  HRESULT get_length(LONG* out) override {
    if (!out) return E_POINTER;
    *out = xmlUTF8Strlen(X(ops::content(this->node)));
    return S_OK;
  }
};

class processing_instruction_t final : public node_T<IXMLDOMProcessingInstruction> {
public:
  using node_T::node_T;
  HRESULT get_target(BSTR* out) override { return put_bstr(xml_text(node->name), out); }
  HRESULT get_data(BSTR* out) override { return put_bstr(xml_text(node->content), out); }
  HRESULT put_data(BSTR data) override {
    ops::set_content(node, from_bstr(data));
    return S_OK;
  }
};

// Fallback for node kinds without a class of their own, such as document type nodes; the shared
// operations decide by node type what they answer.
class other_node_t final : public node_T<IXMLDOMNode> {
public:
  using node_T::node_T;
};

// A namespace declaration shown as an attribute (xmlns or xmlns:p) of its element.
class namespace_attribute_t final : public node_T<IXMLDOMAttribute> {
public:
  // The base receives the element, because an xmlNs is not a node; ns_ is borrowed from that
  // element. The object is not registered in _private, so each request makes a new one and the
  // base destructor leaves the element's own registration alone.
  namespace_attribute_t(xmlNodePtr element, xmlNsPtr ns) : node_T(element), ns_(ns) {}
  HRESULT get_name(BSTR* out) override { return get_nodeName(out); }
  HRESULT get_value(VARIANT* out) override { return get_nodeValue(out); }
  HRESULT put_value(VARIANT) override { return fail(E_FAIL, "Namespace declarations are read-only here."); }
  // The overrides from here on are needed because node is the element: an inherited method would
  // answer for the element instead of the declaration.
  HRESULT get_nodeName(BSTR* out) override {
    return put_bstr(ns_->prefix ? "xmlns:" + xml_text(ns_->prefix) : std::string("xmlns"), out);
  }
  HRESULT get_nodeValue(VARIANT* out) override {
    if (!out) return E_POINTER;
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = to_bstr(xml_text(ns_->href));
    return S_OK;
  }
  HRESULT get_nodeType(DOMNodeType* out) override {
    if (!out) return E_POINTER;
    *out = NODE_ATTRIBUTE;
    return S_OK;
  }
  HRESULT get_text(BSTR* out) override { return put_bstr(xml_text(ns_->href), out); }
  // Prefix "p" with URI "urn:a" gives xmlns:p="urn:a". The name comes through get_nodeName as a
  // BSTR, which has to be freed here.
  HRESULT get_xml(BSTR* out) override {
    BSTR name = nullptr;
    get_nodeName(&name);
    std::string text = from_bstr(name) + "=\"" + xml_text(ns_->href) + "\"";
    SysFreeString(name);
    return put_bstr(text, out);
  }
  HRESULT get_namespaceURI(BSTR* out) override { return put_bstr("http://www.w3.org/2000/xmlns/", out); }
  // "xmlns:p" splits into prefix "xmlns" and base name "p", while the default declaration has no
  // prefix and the base name "xmlns".
  HRESULT get_prefix(BSTR* out) override { return put_bstr(ns_->prefix ? "xmlns" : "", out); }
  HRESULT get_baseName(BSTR* out) override {
    return put_bstr(ns_->prefix ? xml_text(ns_->prefix) : std::string("xmlns"), out);
  }
  HRESULT get_parentNode(IXMLDOMNode** out) override { return null_out(out); }
  HRESULT get_firstChild(IXMLDOMNode** out) override { return null_out(out); }
  HRESULT get_lastChild(IXMLDOMNode** out) override { return null_out(out); }
  HRESULT get_previousSibling(IXMLDOMNode** out) override { return null_out(out); }
  HRESULT get_nextSibling(IXMLDOMNode** out) override { return null_out(out); }
  HRESULT get_childNodes(IXMLDOMNodeList** out) override {
    if (!out) return E_POINTER;
    *out = make_node_list({});
    return S_OK;
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** out) override { return null_out(out); }
  HRESULT raw_hasChildNodes(VARIANT_BOOL* out) override {
    if (!out) return E_POINTER;
    *out = VARIANT_FALSE;
    return S_OK;
  }
  // The argument is dropped, since put_value refuses whatever it is given; this keeps one message
  // for all three setters.
  HRESULT put_nodeValue(VARIANT) override { return put_value({}); }
  HRESULT put_text(BSTR) override { return put_value({}); }
  HRESULT raw_insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode**) override { return refused(); }
  HRESULT raw_replaceChild(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode**) override { return refused(); }
  HRESULT raw_removeChild(IXMLDOMNode*, IXMLDOMNode**) override { return refused(); }
  HRESULT raw_appendChild(IXMLDOMNode*, IXMLDOMNode**) override { return refused(); }
  HRESULT raw_cloneNode(VARIANT_BOOL, IXMLDOMNode**) override { return refused(); }
  HRESULT raw_selectNodes(BSTR, IXMLDOMNodeList**) override { return refused(); }
  HRESULT raw_selectSingleNode(BSTR, IXMLDOMNode**) override { return refused(); }

private:
  template <class T>
  static HRESULT null_out(T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }
  static HRESULT refused() { return fail(E_FAIL, "This operation is not supported on a namespace declaration."); }
  xmlNsPtr ns_;
};

// --- lists ---------------------------------------------------------------------------------------

template <class I>
class list_T final : public I {
public:
  // A snapshot: later edits to the tree do not change the list. The smart pointers keep the node
  // objects alive, and through them the core with its document. The count starts at zero, so the
  // creator must add the first reference.
  explicit list_T(std::vector<IXMLDOMNodePtr> items) : items_(std::move(items)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IUnknown::iid() || riid == IDispatch::iid() || riid == I::iid()) {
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
  HRESULT get_item(LONG index, IXMLDOMNode** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The sign is tested before the cast, because -1 would become a huge unsigned index. Out of
    // range is S_FALSE with a null result, not an error.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return S_FALSE;
    *out = items_[index];
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT get_length(LONG* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT raw_nextNode(IXMLDOMNode** out) override {
    HRESULT hr = get_item(static_cast<LONG>(cursor_), out);
    // The cursor moves on success alone, so at the end repeated calls keep returning S_FALSE until
    // raw_reset.
    if (hr == S_OK) ++cursor_;
    return hr;
  }
  HRESULT raw_reset() override {
    cursor_ = 0;
    return S_OK;
  }
  // Named maps only.
  HRESULT raw_getNamedItem(BSTR name, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::string wanted = from_bstr(name);
    // Linear search over node names, case-sensitive; the first match wins. Each name is a fresh
    // BSTR and is freed before the result is used.
    for (auto& item : items_) {
      BSTR n = nullptr;
      item->get_nodeName(&n);
      bool same = from_bstr(n) == wanted;
      SysFreeString(n);
      if (same) {
        *out = item;
        (*out)->AddRef();
        return S_OK;
      }
    }
    return S_FALSE;
  }

private:
  ~list_T() = default;
  std::vector<IXMLDOMNodePtr> items_;
  std::size_t cursor_ = 0;
  ULONG refs_ = 0;
};

// Wraps a node list instead of deriving from it, because the named map is a separate interface;
// position, length and cursor all live in the inner list.
class named_map_t final : public IXMLDOMNamedNodeMap {
public:
  explicit named_map_t(std::vector<IXMLDOMNodePtr> items) : list_(new list_T<IXMLDOMNodeList>(std::move(items))) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IUnknown::iid() || riid == IDispatch::iid() || riid == IXMLDOMNamedNodeMap::iid()) {
      *out = static_cast<IXMLDOMNamedNodeMap*>(this);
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
  HRESULT raw_getNamedItem(BSTR name, IXMLDOMNode** out) override {
    // The downcast holds because the constructor is the one place that sets list_, and it creates
    // exactly this type.
    return static_cast<list_T<IXMLDOMNodeList>*>(list_.GetInterfacePtr())->raw_getNamedItem(name, out);
  }
  HRESULT get_item(LONG index, IXMLDOMNode** out) override { return list_->get_item(index, out); }
  HRESULT get_length(LONG* out) override { return list_->get_length(out); }
  HRESULT raw_nextNode(IXMLDOMNode** out) override { return list_->raw_nextNode(out); }
  HRESULT raw_reset() override { return list_->raw_reset(); }

private:
  ~named_map_t() = default;
  IXMLDOMNodeListPtr list_;
  ULONG refs_ = 0;
};

}  // namespace

IXMLDOMNodeList* make_node_list(std::vector<xmlNodePtr> nodes) {
  std::vector<IXMLDOMNodePtr> items;
  items.reserve(nodes.size());
  // wrap already returns a counted reference; false makes the smart pointer take it over without
  // adding another, which would leak the object.
  for (xmlNodePtr n : nodes) items.emplace_back(wrap(n), false);
  IXMLDOMNodeList* list = new list_T<IXMLDOMNodeList>(std::move(items));
  list->AddRef();
  return list;
}

IXMLDOMNode* document_object_for(doc_core_t* core);  // msxml_document.cpp

// Keeps the rule of one object per node: a registered object is reused with one more reference,
// and a new one is made when none is registered. n must not be null; wrap_out filters that case.
IXMLDOMNode* wrap(xmlNodePtr n) {
  IXMLDOMNode* object;
  if (n->type == XML_DOCUMENT_NODE) {
    // The document's _private holds the core, not a facade_t, so this case must be handled before
    // the _private test below.
    return document_object_for(static_cast<doc_core_t*>(n->doc->_private));
  }
  if (n->_private) {
    object = static_cast<facade_t*>(n->_private)->as_node();
    object->AddRef();
    return object;
  }
  facade_t* f;
  switch (n->type) {
    case XML_ELEMENT_NODE: f = new element_t(n); break;
    case XML_ATTRIBUTE_NODE: f = new attribute_t(n); break;
    case XML_TEXT_NODE: f = new character_data_T<IXMLDOMText>(n); break;
    case XML_CDATA_SECTION_NODE: f = new character_data_T<IXMLDOMCDATASection>(n); break;
    case XML_COMMENT_NODE: f = new character_data_T<IXMLDOMComment>(n); break;
    case XML_PI_NODE: f = new processing_instruction_t(n); break;
    default: f = new other_node_t(n); break;
  }
  // Stored as facade_t*, the type it is cast back to from void*. With multiple inheritance the
  // interface pointer may have another address. The registration is not counted; the object clears
  // it in its destructor.
  n->_private = f;
  object = f->as_node();
  object->AddRef();
  return object;
}

// --- operations ----------------------------------------------------------------------------------

namespace ops {

// xmlNodeGetContent returns an allocated copy, or null for nodes without content, which becomes an
// empty string here.
std::string content(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = xml_text(c);
  xmlFree(c);
  return s;
}

// For elements and attributes the old children go through discard, so text nodes still held by a
// caller survive. The new text is stored literally as a single node, so "a & b" needs no escaping,
// and empty text leaves no child.
void set_content(xmlNodePtr n, const std::string& text) {
  if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_ELEMENT_NODE) {
    while (n->children) discard(n->children);
    if (!text.empty()) link(n, xmlNewDocTextLen(n->doc, X(text), static_cast<int>(text.size())), nullptr);
  } else {
    xmlNodeSetContentLen(n, X(text), static_cast<int>(text.size()));
  }
}

HRESULT get_nodeName(xmlNodePtr n, BSTR* out) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE: return put_bstr(qualified_name(n), out);
    case XML_TEXT_NODE: return put_bstr("#text", out);
    case XML_CDATA_SECTION_NODE: return put_bstr("#cdata-section", out);
    case XML_COMMENT_NODE: return put_bstr("#comment", out);
    case XML_DOCUMENT_NODE: return put_bstr("#document", out);
    case XML_DOCUMENT_FRAG_NODE: return put_bstr("#document-fragment", out);
    // For a processing instruction the name field is its target, and for a document type node the
    // name of the DTD.
    default: return put_bstr(xml_text(n->name), out);
  }
}

HRESULT get_nodeValue(xmlNodePtr n, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  switch (n->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      out->vt = VT_BSTR;
      out->bstrVal = to_bstr(content(n));
      return S_OK;
    default: out->vt = VT_NULL; return S_FALSE;
  }
}

HRESULT put_nodeValue(xmlNodePtr n, VARIANT value) {
  switch (n->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
      _variant_t text;
      if (HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR); FAILED(hr)) return fail(hr, "Type mismatch.");
      set_content(n, from_bstr(text.bstrVal));
      return S_OK;
    }
    default: return fail(E_FAIL, "This operation cannot be performed on this node type.");
  }
}

// The DOM numbers agree with libxml2's up to XML_NOTATION_NODE, which allows the plain cast. A
// parsed DTD has a later libxml2 number and is mapped by hand; other later kinds become
// NODE_INVALID.
HRESULT get_nodeType(xmlNodePtr n, DOMNodeType* out) {
  if (!out) return E_POINTER;
  *out = n->type == XML_DTD_NODE ? NODE_DOCUMENT_TYPE
         : n->type <= XML_NOTATION_NODE ? static_cast<DOMNodeType>(n->type)
                                       : NODE_INVALID;
  return S_OK;
}

HRESULT get_parentNode(xmlNodePtr n, IXMLDOMNode** out) {
  // libxml2 gives an attribute its element as parent and chains attributes as siblings, but in the
  // DOM an attribute has neither; the sibling getters make the same exception.
  return wrap_out(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->parent, out);
}

HRESULT get_childNodes(xmlNodePtr n, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  std::vector<xmlNodePtr> nodes;
  if (has_children_kind(n))
    for (xmlNodePtr c = n->children; c; c = c->next) nodes.push_back(c);
  *out = make_node_list(std::move(nodes));
  return S_OK;
}

HRESULT get_firstChild(xmlNodePtr n, IXMLDOMNode** out) { return wrap_out(has_children_kind(n) ? n->children : nullptr, out); }
HRESULT get_lastChild(xmlNodePtr n, IXMLDOMNode** out) { return wrap_out(has_children_kind(n) ? n->last : nullptr, out); }
HRESULT get_previousSibling(xmlNodePtr n, IXMLDOMNode** out) {
  return wrap_out(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->prev, out);
}
HRESULT get_nextSibling(xmlNodePtr n, IXMLDOMNode** out) {
  return wrap_out(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->next, out);
}

HRESULT get_attributes(xmlNodePtr n, IXMLDOMNamedNodeMap** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (n->type != XML_ELEMENT_NODE) return S_FALSE;
  std::vector<IXMLDOMNodePtr> items;
  // Declarations come before ordinary attributes: xmlns:p="u" x="1" gives index 0 for xmlns:p and
  // 1 for x. A new object starts at zero references, so the smart pointer must add one here,
  // unlike with wrap on the next line.
  for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) items.emplace_back(new namespace_attribute_t(n, ns));
  for (xmlAttrPtr a = n->properties; a; a = a->next) items.emplace_back(wrap(reinterpret_cast<xmlNodePtr>(a)), false);
  *out = new named_map_t(std::move(items));
  (*out)->AddRef();
  return S_OK;
}

// The argument checks come before the first change, so a call they refuse leaves both trees as
// they were. The steps after them run in a fixed order: leave the orphans, unlink, adopt, link.
HRESULT insertBefore(xmlNodePtr n, IXMLDOMNode* new_child, VARIANT ref_child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  facade_t* c = facade_from(new_child);
  if (!c) return fail(E_INVALIDARG, "The node to insert is not valid.");
  xmlNodePtr child = c->node;
  xmlNodePtr ref = nullptr;
  // A variant holding a null interface pointer leaves ref null and means append, just like
  // VT_EMPTY and VT_NULL.
  if (ref_child.vt == VT_UNKNOWN || ref_child.vt == VT_DISPATCH) {
    facade_t* r = facade_from(ref_child.vt == VT_UNKNOWN ? ref_child.punkVal : ref_child.pdispVal);
    if (r) {
      ref = r->node;
      if (ref->parent != n || ref->type == XML_ATTRIBUTE_NODE)
        return fail(E_INVALIDARG, "The reference node is not a child of this node.");
    }
  } else if (ref_child.vt != VT_EMPTY && ref_child.vt != VT_NULL) {
    return fail(E_INVALIDARG, "The reference node is not valid.");
  }
  if (!has_children_kind(n) || n->type == XML_ATTRIBUTE_NODE)
    return fail(E_FAIL, "This node type cannot have children.");
  // A namespace declaration object carries its element as node, so without the cast test this call
  // would move the whole element.
  if (child->type == XML_DOCUMENT_NODE || child->type == XML_ATTRIBUTE_NODE ||
      (new_child && dynamic_cast<namespace_attribute_t*>(c)))
    return fail(E_FAIL, "This node type cannot be inserted here.");
  if (is_ancestor_or_self(child, n)) return fail(E_FAIL, "Inserting this node would make it its own ancestor.");
  if (n->type == XML_DOCUMENT_NODE) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      return fail(E_FAIL, "Text cannot be a top-level node of a document.");
    if (child->type == XML_ELEMENT_NODE) {
      xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(n));
      // The current root itself is accepted, so it can be moved among the comments and processing
      // instructions around it.
      if (root && root != child) return fail(E_FAIL, "Only one top level element is allowed in an XML document.");
    }
  }
  if (ref == child) {  // inserting a node before itself leaves it where it is
    if (out) *out = wrap(child);
    return S_OK;
  }

  doc_core_t* from = core_of(child);
  doc_core_t* to = core_of(n);
  // The tree is about to own the child. If it stayed in the set, the core would free it a second
  // time. For a child that has a parent this does nothing.
  from->orphans.erase(child);
  if (child->parent) xmlUnlinkNode(child);
  if (from != to) {
    // Keep the core alive through the move: the objects' references move one by one.
    from->add_ref();
    // Adoption repoints the doc fields and rebinds namespaces and strings to the target document.
    // The parent lets it find declarations in scope; a document has none, hence the null.
    xmlDOMWrapAdoptNode(nullptr, from->doc, child, to->doc, n->type == XML_DOCUMENT_NODE ? nullptr : n, 0);
    retarget_subtree(child, to);
    // This may delete the old core and its document if the moved objects held the last references,
    // so from must not be used below.
    from->release();
  }
  link(n, child, ref);
  if (out) *out = wrap(child);
  return S_OK;
}

HRESULT appendChild(xmlNodePtr n, IXMLDOMNode* new_child, IXMLDOMNode** out) {
  // VT_EMPTY as the reference makes insertBefore add at the end.
  VARIANT none;
  VariantInit(&none);
  return insertBefore(n, new_child, none, out);
}

HRESULT removeChild(xmlNodePtr n, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  facade_t* c = facade_from(child);
  if (!c) return fail(E_INVALIDARG, "The node to remove is not valid.");
  // The type test is needed because an attribute's parent field is also its element, so the parent
  // test alone would accept it.
  if (c->node->parent != n || c->node->type == XML_ATTRIBUTE_NODE)
    return fail(E_INVALIDARG, "The node to remove is not a child of this node.");
  xmlUnlinkNode(c->node);
  c->node->parent = nullptr;
  // The caller holds an object for this node, so it is kept without asking any_facade. From here
  // the core owns it until it is inserted again or the core dies.
  core_of(c->node)->orphans.insert(c->node);
  if (out) *out = wrap(c->node);
  return S_OK;
}

HRESULT replaceChild(xmlNodePtr n, IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  facade_t* old = facade_from(old_child);
  if (!old || old->node->parent != n) return fail(E_INVALIDARG, "The node to replace is not a child of this node.");
  // Must return early: inserting a node before itself changes nothing, and the removal that
  // follows would then take it out of the tree.
  if (facade_from(new_child) == old) {
    if (out) *out = wrap(old->node);
    return S_OK;
  }
  _variant_t ref(static_cast<IUnknown*>(old_child));
  IXMLDOMNode* inserted = nullptr;
  // Inserting first keeps the old child in place if the new one is refused. Replacing b by x in a,
  // b, c goes through a, x, b, c to a, x, c.
  if (HRESULT hr = insertBefore(n, new_child, ref, &inserted); FAILED(hr)) return hr;
  inserted->Release();
  return removeChild(n, old_child, out);
}

HRESULT hasChildNodes(xmlNodePtr n, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = has_children_kind(n) && n->children ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT get_ownerDocument(xmlNodePtr n, IXMLDOMDocument** out) {
  // An xmlDoc starts with the same fields as an xmlNode, so it can be wrapped like one. The
  // document itself has no owner and gives S_FALSE.
  return wrap_out(n->type == XML_DOCUMENT_NODE ? nullptr : reinterpret_cast<xmlNodePtr>(n->doc), out);
}

HRESULT cloneNode(xmlNodePtr n, VARIANT_BOOL deep, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (n->type == XML_DOCUMENT_NODE) return fail(E_NOTIMPL, "Cloning a whole document is not supported.");
  xmlNodePtr copy;
  if (n->type == XML_ATTRIBUTE_NODE) copy = reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(n)));
  else copy = xmlDocCopyNode(n, n->doc, deep ? 1 : 2);
  if (!copy) return fail(E_OUTOFMEMORY, "The node could not be copied.");
  // The copy must carry its document before wrap, because the new object finds its core through
  // it.
  if (n->type == XML_ATTRIBUTE_NODE) copy->doc = n->doc;
  copy->parent = nullptr;
  // The copy has no parent, so the core has to own it until it is inserted somewhere.
  core_of(n)->orphans.insert(copy);
  *out = wrap(copy);
  return S_OK;
}

HRESULT get_text(xmlNodePtr n, BSTR* out) {
  if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE) {
    std::string text;
    collect_text(n, text);
    // Trims the two ends of the joined text, not each piece: <r> a <b>b</b> </r> collects " a b "
    // and returns "a b". Attributes, text and other kinds below are returned untrimmed.
    if (!core_of(n)->settings->preserve_white_space) text = trim(text);
    return put_bstr(text, out);
  }
  return put_bstr(content(n), out);
}

HRESULT put_text(xmlNodePtr n, BSTR text) {
  if (n->type == XML_DOCUMENT_NODE) return fail(E_FAIL, "The text of a document cannot be set.");
  set_content(n, from_bstr(text));
  return S_OK;
}

HRESULT get_xml(xmlNodePtr n, BSTR* out) {
  std::string text;
  if (!serialize(n, text)) return fail(E_FAIL, "The text holds a character that XML cannot carry.");
  return put_bstr(text, out);
}

namespace {
// Visits descendants in document order, a parent before its children, without n itself. Names are
// compared as written, prefix included, so "item" does not match "p:item"; "*" matches each
// element.
void collect_elements(xmlNodePtr n, const std::string& name, std::vector<xmlNodePtr>& out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (name == "*" || qualified_name(c) == name) out.push_back(c);
    collect_elements(c, name, out);
  }
}
}  // namespace

HRESULT getElementsByTagName(xmlNodePtr n, BSTR name, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  std::vector<xmlNodePtr> nodes;
  collect_elements(n, from_bstr(name), nodes);
  *out = make_node_list(std::move(nodes));
  return S_OK;
}

HRESULT get_namespaceURI(xmlNodePtr n, BSTR* out) {
  // The type is tested before ns is read, because documents and DTDs are other structures that
  // hold something else at that position.
  bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
  return put_bstr(named && n->ns ? xml_text(n->ns->href) : std::string(), out);
}

HRESULT get_prefix(xmlNodePtr n, BSTR* out) {
  bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
  if (named && n->ns && n->ns->prefix) return put_bstr(xml_text(n->ns->prefix), out);
  // Without a bound namespace the prefix may still sit in the name, as raw_setAttribute leaves it
  // for an undeclared prefix: "p:id" gives "p".
  std::string name = named ? xml_text(n->name) : std::string();
  auto colon = name.find(':');
  return put_bstr(colon == std::string::npos ? std::string() : name.substr(0, colon), out);
}

HRESULT get_baseName(xmlNodePtr n, BSTR* out) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE: {
      // A bound name has no colon and is returned whole; an unbound "p:id" gives "id".
      std::string name = xml_text(n->name);
      auto colon = name.find(':');
      return put_bstr(colon == std::string::npos ? name : name.substr(colon + 1), out);
    }
    default: return put_bstr("", out);
  }
}

}  // namespace ops
}  // namespace plat::msxml_impl
