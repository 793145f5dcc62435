// The XML DOM in the shape that COM callers use: IXMLDOMDocument2 and its node interfaces, each
// with raw HRESULT methods (get_/put_ for properties, raw_ for methods) and throwing wrappers
// (Get/Put for properties, the plain name for methods) that raise _com_error on failure. The
// documents are created through CoCreateInstance with CLSID_DOMDocument30.
//
// Behaviour that callers rely on: white-space-only text is dropped on load unless
// preserveWhiteSpace is set; attributes keep their order; getAttribute of a missing attribute is
// VT_NULL; selection is XPath 1.0 (SelectionNamespaces binds prefixes); a node keeps its identity
// (the same object) for as long as anyone holds it, also when it moves to another document; a
// processing instruction named "xml" is the declaration on save; parse errors carry reason, line
// and position.
#pragma once

#include "plat/com.h"

// Declares the XML DOM as abstract COM interfaces and pairs their raw virtual methods with inline
// wrappers that turn a failing HRESULT into an exception. A call goes from the wrapper through the
// virtual table to the implementing object, and the result comes back in a local that an owning
// object takes over before the HRESULT is tested. The interfaces name each other, so the order
// matters: forward declarations, smart pointer aliases, interface bodies, then wrapper bodies. The
// class ids at the end let a caller create a document, which then loads or creates the nodes.
enum DOMNodeType {
  // Zero is no real node kind; GetnodeType starts its local from this value, so it stands until
  // the raw call stores a kind.
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  // Attributes are nodes with a kind of their own, but in the DOM they are reached through the
  // element's attribute map and do not appear among its child nodes.
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

// The interfaces refer to each other in both directions: a node hands out its document, while the
// document derives from the node. The names must therefore exist before the aliases and the method
// signatures use them.
struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMParseError;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMCharacterData;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMDocument;
struct IXMLDOMDocument2;

using IXMLDOMNodePtr = _com_ptr_T<IXMLDOMNode>;
using IXMLDOMNodeListPtr = _com_ptr_T<IXMLDOMNodeList>;
using IXMLDOMNamedNodeMapPtr = _com_ptr_T<IXMLDOMNamedNodeMap>;
using IXMLDOMParseErrorPtr = _com_ptr_T<IXMLDOMParseError>;
using IXMLDOMElementPtr = _com_ptr_T<IXMLDOMElement>;
using IXMLDOMAttributePtr = _com_ptr_T<IXMLDOMAttribute>;
using IXMLDOMCharacterDataPtr = _com_ptr_T<IXMLDOMCharacterData>;
using IXMLDOMTextPtr = _com_ptr_T<IXMLDOMText>;
using IXMLDOMCommentPtr = _com_ptr_T<IXMLDOMComment>;
using IXMLDOMCDATASectionPtr = _com_ptr_T<IXMLDOMCDATASection>;
using IXMLDOMProcessingInstructionPtr = _com_ptr_T<IXMLDOMProcessingInstruction>;
using IXMLDOMDocumentPtr = _com_ptr_T<IXMLDOMDocument>;
using IXMLDOMDocument2Ptr = _com_ptr_T<IXMLDOMDocument2>;

// The pure virtuals take their slots in the order written, after those of IDispatch, and derived
// interfaces append theirs. Adding, removing or moving one shifts the slots after it, so
// implementers and callers must be rebuilt together. The wrappers are not virtual and take no
// slot.
struct IXMLDOMNode : IDispatch {
  // Being static, this is hidden by the iid() of each derived interface. A wrapper body uses the
  // id of the interface that declares it: Gettext called through an IXMLDOMElement pointer still
  // reports the id of IXMLDOMNode in its error.
  static constexpr IID iid() { return {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_nodeName(BSTR* out) = 0;
  virtual HRESULT get_nodeValue(VARIANT* out) = 0;
  virtual HRESULT put_nodeValue(VARIANT value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* out) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** out) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** out) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** out) = 0;
  virtual HRESULT get_lastChild(IXMLDOMNode** out) = 0;
  virtual HRESULT get_previousSibling(IXMLDOMNode** out) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** out) = 0;
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** out) = 0;
  // The reference child comes as a VARIANT instead of a node pointer, because the DOM lets it be
  // absent; the new child then goes after the last one.
  virtual HRESULT raw_insertBefore(IXMLDOMNode* new_child, VARIANT ref_child, IXMLDOMNode** out) = 0;
  virtual HRESULT raw_replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child, IXMLDOMNode** out) = 0;
  virtual HRESULT raw_removeChild(IXMLDOMNode* child, IXMLDOMNode** out) = 0;
  virtual HRESULT raw_appendChild(IXMLDOMNode* new_child, IXMLDOMNode** out) = 0;
  virtual HRESULT raw_hasChildNodes(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_ownerDocument(IXMLDOMDocument** out) = 0;
  virtual HRESULT raw_cloneNode(VARIANT_BOOL deep, IXMLDOMNode** out) = 0;
  virtual HRESULT get_text(BSTR* out) = 0;
  virtual HRESULT put_text(BSTR value) = 0;
  virtual HRESULT get_xml(BSTR* out) = 0;
  virtual HRESULT raw_selectNodes(BSTR query, IXMLDOMNodeList** out) = 0;
  virtual HRESULT raw_selectSingleNode(BSTR query, IXMLDOMNode** out) = 0;
  virtual HRESULT get_namespaceURI(BSTR* out) = 0;
  virtual HRESULT get_prefix(BSTR* out) = 0;
  virtual HRESULT get_baseName(BSTR* out) = 0;
  // From here on come the throwing forms. They are only declared here, since their bodies create
  // and destroy smart pointers to interfaces that are still incomplete at this point.
  _bstr_t GetnodeName();
  _variant_t GetnodeValue();
  void PutnodeValue(const _variant_t& value);
  DOMNodeType GetnodeType();
  IXMLDOMNodePtr GetparentNode();
  IXMLDOMNodeListPtr GetchildNodes();
  IXMLDOMNodePtr GetfirstChild();
  IXMLDOMNodePtr GetlastChild();
  IXMLDOMNodePtr GetpreviousSibling();
  IXMLDOMNodePtr GetnextSibling();
  IXMLDOMNamedNodeMapPtr Getattributes();
  IXMLDOMNodePtr insertBefore(IXMLDOMNode* new_child, const _variant_t& ref_child);
  IXMLDOMNodePtr replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child);
  IXMLDOMNodePtr removeChild(IXMLDOMNode* child);
  IXMLDOMNodePtr appendChild(IXMLDOMNode* new_child);
  VARIANT_BOOL hasChildNodes();
  IXMLDOMDocumentPtr GetownerDocument();
  IXMLDOMNodePtr cloneNode(VARIANT_BOOL deep);
  _bstr_t Gettext();
  void Puttext(_bstr_t value);
  _bstr_t Getxml();
  IXMLDOMNodeListPtr selectNodes(_bstr_t query);
  IXMLDOMNodePtr selectSingleNode(_bstr_t query);
  _bstr_t GetnamespaceURI();
  _bstr_t Getprefix();
  _bstr_t GetbaseName();

protected:
  // Protected and not virtual, so that deleting through an interface pointer does not compile: an
  // object's life is governed by AddRef and Release. The other interfaces follow the same pattern.
  ~IXMLDOMNode() = default;
};

// Offers two ways through the nodes: by index, or with a cursor kept in the list object itself. As
// the cursor belongs to the object, two loops that share one list through nextNode disturb each
// other.
struct IXMLDOMNodeList : IDispatch {
  static constexpr IID iid() { return {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_item(LONG index, IXMLDOMNode** out) = 0;
  virtual HRESULT get_length(LONG* out) = 0;
  virtual HRESULT raw_nextNode(IXMLDOMNode** out) = 0;
  virtual HRESULT raw_reset() = 0;
  IXMLDOMNodePtr Getitem(LONG index);
  LONG Getlength();
  IXMLDOMNodePtr nextNode();
  HRESULT reset();

protected:
  ~IXMLDOMNodeList() = default;
};

// Has the same index and cursor methods as IXMLDOMNodeList, plus a search by name, yet it does not
// derive from it. The two are unrelated types, so code written for one cannot take the other.
struct IXMLDOMNamedNodeMap : IDispatch {
  static constexpr IID iid() { return {0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT raw_getNamedItem(BSTR name, IXMLDOMNode** out) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** out) = 0;
  virtual HRESULT get_length(LONG* out) = 0;
  virtual HRESULT raw_nextNode(IXMLDOMNode** out) = 0;
  virtual HRESULT raw_reset() = 0;
  IXMLDOMNodePtr getNamedItem(_bstr_t name);
  IXMLDOMNodePtr Getitem(LONG index);
  LONG Getlength();
  IXMLDOMNodePtr nextNode();
  HRESULT reset();

protected:
  ~IXMLDOMNamedNodeMap() = default;
};

// Describes the outcome of a load as plain data. It derives from IDispatch and not from
// IXMLDOMNode, so it is no part of the tree and cannot be passed where a node is expected.
struct IXMLDOMParseError : IDispatch {
  static constexpr IID iid() { return {0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}}; }
  virtual HRESULT get_errorCode(LONG* out) = 0;
  virtual HRESULT get_url(BSTR* out) = 0;
  virtual HRESULT get_reason(BSTR* out) = 0;
  virtual HRESULT get_srcText(BSTR* out) = 0;
  virtual HRESULT get_line(LONG* out) = 0;
  virtual HRESULT get_linepos(LONG* out) = 0;
  virtual HRESULT get_filepos(LONG* out) = 0;
  LONG GeterrorCode();
  _bstr_t Geturl();
  _bstr_t Getreason();
  _bstr_t GetsrcText();
  LONG Getline();
  LONG Getlinepos();
  LONG Getfilepos();

protected:
  ~IXMLDOMParseError() = default;
};

// Adds access to attributes by name, with values as VARIANTs; this is the short way compared with
// fetching the map from Getattributes and looking up the node in it.
struct IXMLDOMElement : IXMLDOMNode {
  static constexpr IID iid() { return {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_tagName(BSTR* out) = 0;
  virtual HRESULT raw_getAttribute(BSTR name, VARIANT* out) = 0;
  virtual HRESULT raw_setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT raw_removeAttribute(BSTR name) = 0;
  virtual HRESULT raw_getElementsByTagName(BSTR name, IXMLDOMNodeList** out) = 0;
  _bstr_t GettagName();
  _variant_t getAttribute(_bstr_t name);
  HRESULT setAttribute(_bstr_t name, const _variant_t& value);
  HRESULT removeAttribute(_bstr_t name);
  IXMLDOMNodeListPtr getElementsByTagName(_bstr_t name);

protected:
  ~IXMLDOMElement() = default;
};

// The name and value here sit beside the inherited nodeName and nodeValue, which for an attribute
// mean the same in the DOM.
struct IXMLDOMAttribute : IXMLDOMNode {
  static constexpr IID iid() { return {0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_name(BSTR* out) = 0;
  virtual HRESULT get_value(VARIANT* out) = 0;
  virtual HRESULT put_value(VARIANT value) = 0;
  _bstr_t Getname();
  _variant_t Getvalue();
  void Putvalue(const _variant_t& value);

protected:
  ~IXMLDOMAttribute() = default;
};

// Common base of text, comment and CDATA nodes; code that needs just the characters can hold this
// interface and leave the exact kind aside.
struct IXMLDOMCharacterData : IXMLDOMNode {
  static constexpr IID iid() { return {0x2933BF84, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_data(BSTR* out) = 0;
  virtual HRESULT put_data(BSTR value) = 0;
  virtual HRESULT get_length(LONG* out) = 0;
  _bstr_t Getdata();
  void Putdata(_bstr_t value);
  LONG Getlength();

protected:
  ~IXMLDOMCharacterData() = default;
};

// Adds no methods. The separate type and id let QueryInterface and the smart pointers tell a text
// node from other character data.
struct IXMLDOMText : IXMLDOMCharacterData {
  static constexpr IID iid() { return {0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }

protected:
  ~IXMLDOMText() = default;
};

struct IXMLDOMComment : IXMLDOMCharacterData {
  static constexpr IID iid() { return {0x2933BF88, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }

protected:
  ~IXMLDOMComment() = default;
};

// Derives from IXMLDOMText, so a CDATA section can be passed wherever a text node is accepted.
// Code that must tell the two apart has to look at the node type, 4 against 3.
struct IXMLDOMCDATASection : IXMLDOMText {
  static constexpr IID iid() { return {0x2933BF8A, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }

protected:
  ~IXMLDOMCDATASection() = default;
};

// Derives straight from IXMLDOMNode, not from IXMLDOMCharacterData, which is why it declares
// get_data and put_data of its own and has no length.
struct IXMLDOMProcessingInstruction : IXMLDOMNode {
  static constexpr IID iid() { return {0x2933BF89, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_target(BSTR* out) = 0;
  virtual HRESULT get_data(BSTR* out) = 0;
  virtual HRESULT put_data(BSTR value) = 0;
  _bstr_t Gettarget();
  _bstr_t Getdata();
  void Putdata(_bstr_t value);

protected:
  ~IXMLDOMProcessingInstruction() = default;
};

// The document is itself a node, so child handling and selection work on it directly. It is also
// the factory for other nodes; in the DOM a created node has no parent until it is inserted with
// appendChild, insertBefore or replaceChild.
struct IXMLDOMDocument : IXMLDOMNode {
  static constexpr IID iid() { return {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT get_documentElement(IXMLDOMElement** out) = 0;
  // A putref method, COM's form for setting a property that is an object: the argument is the
  // interface pointer itself, not a VARIANT.
  virtual HRESULT putref_documentElement(IXMLDOMElement* value) = 0;
  virtual HRESULT raw_createElement(BSTR tag_name, IXMLDOMElement** out) = 0;
  virtual HRESULT raw_createTextNode(BSTR data, IXMLDOMText** out) = 0;
  virtual HRESULT raw_createComment(BSTR data, IXMLDOMComment** out) = 0;
  virtual HRESULT raw_createCDATASection(BSTR data, IXMLDOMCDATASection** out) = 0;
  virtual HRESULT raw_createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** out) = 0;
  virtual HRESULT raw_createAttribute(BSTR name, IXMLDOMAttribute** out) = 0;
  virtual HRESULT raw_createNode(VARIANT type, BSTR name, BSTR namespace_uri, IXMLDOMNode** out) = 0;
  virtual HRESULT raw_getElementsByTagName(BSTR name, IXMLDOMNodeList** out) = 0;
  // Reports on two channels: the HRESULT for the call, and the VARIANT_BOOL for whether a document
  // was loaded.
  virtual HRESULT raw_load(VARIANT source, VARIANT_BOOL* out) = 0;
  virtual HRESULT get_parseError(IXMLDOMParseError** out) = 0;
  virtual HRESULT get_url(BSTR* out) = 0;
  virtual HRESULT raw_loadXML(BSTR xml, VARIANT_BOOL* out) = 0;
  virtual HRESULT raw_save(VARIANT destination) = 0;
  virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* out) = 0;
  // White space is dropped while loading, so this must be set before load or loadXML; a later
  // change cannot bring back text that is already gone.
  virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL value) = 0;
  virtual HRESULT get_async(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_async(VARIANT_BOOL value) = 0;
  virtual HRESULT get_validateOnParse(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_validateOnParse(VARIANT_BOOL value) = 0;
  virtual HRESULT get_resolveExternals(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_resolveExternals(VARIANT_BOOL value) = 0;
  IXMLDOMElementPtr GetdocumentElement();
  void PutRefdocumentElement(IXMLDOMElement* value);
  IXMLDOMElementPtr createElement(_bstr_t tag_name);
  IXMLDOMTextPtr createTextNode(_bstr_t data);
  IXMLDOMCommentPtr createComment(_bstr_t data);
  IXMLDOMCDATASectionPtr createCDATASection(_bstr_t data);
  IXMLDOMProcessingInstructionPtr createProcessingInstruction(_bstr_t target, _bstr_t data);
  IXMLDOMAttributePtr createAttribute(_bstr_t name);
  IXMLDOMNodePtr createNode(const _variant_t& type, _bstr_t name, _bstr_t namespace_uri);
  IXMLDOMNodeListPtr getElementsByTagName(_bstr_t name);
  VARIANT_BOOL load(const _variant_t& source);
  IXMLDOMParseErrorPtr GetparseError();
  _bstr_t Geturl();
  VARIANT_BOOL loadXML(_bstr_t xml);
  HRESULT save(const _variant_t& destination);
  VARIANT_BOOL GetpreserveWhiteSpace();
  void PutpreserveWhiteSpace(VARIANT_BOOL value);
  VARIANT_BOOL Getasync();
  void Putasync(VARIANT_BOOL value);
  VARIANT_BOOL GetvalidateOnParse();
  void PutvalidateOnParse(VARIANT_BOOL value);
  VARIANT_BOOL GetresolveExternals();
  void PutresolveExternals(VARIANT_BOOL value);

protected:
  ~IXMLDOMDocument() = default;
};

// Extends the document with properties addressed by name. SelectionNamespaces is set this way, so
// code that selects with prefixes needs this interface and not just IXMLDOMDocument.
struct IXMLDOMDocument2 : IXMLDOMDocument {
  static constexpr IID iid() { return {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}}; }
  virtual HRESULT raw_setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT raw_getProperty(BSTR name, VARIANT* out) = 0;
  HRESULT setProperty(_bstr_t name, const _variant_t& value);
  _variant_t getProperty(_bstr_t name);

protected:
  ~IXMLDOMDocument2() = default;
};

// The bodies stand after all the interfaces because a smart pointer calls Release on its target,
// which needs the complete type. They are inline so that several source files can include the
// header without duplicate definitions.
inline _bstr_t IXMLDOMNode::GetnodeName() {
  BSTR out = nullptr;
  HRESULT hr = get_nodeName(&out);
  // The second argument false makes the _bstr_t take over the string instead of copying it; a copy
  // would leak the one the callee allocated. Doing so before the test frees the string also when
  // the next line throws.
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// In the DOM, kinds without a value, such as elements and documents, give VT_NULL here, so check
// the type before converting the result to a string.
inline _variant_t IXMLDOMNode::GetnodeValue() {
  _variant_t out;
  // The callee writes straight into the _variant_t, whose destructor clears it whether the
  // function returns or throws; no separate owner is needed as for a BSTR or an interface pointer.
  HRESULT hr = get_nodeValue(out.GetAddress());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline void IXMLDOMNode::PutnodeValue(const _variant_t& value) {
  // The value travels as a plain VARIANT by value, while its contents stay the property of the
  // caller's _variant_t. By COM's rule for input arguments the callee copies what it wants to keep
  // and does not clear it.
  HRESULT hr = put_nodeValue(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline DOMNodeType IXMLDOMNode::GetnodeType() {
  DOMNodeType out{};
  HRESULT hr = get_nodeType(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline IXMLDOMNodePtr IXMLDOMNode::GetparentNode() {
  // Starting from null matters: if the raw call fails without storing anything, the smart pointer
  // built from this local is empty and has nothing to release.
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_parentNode(&out);
  // With false the smart pointer adopts the reference that the callee already counted for its
  // caller. Adding another would keep the node alive for good.
  IXMLDOMNodePtr result(out, false);
  // FAILED is true for negative codes alone, so S_FALSE with a null result does not throw. Callers
  // get an empty pointer, for example for the parent of a detached node, and must test it before
  // use.
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodeListPtr IXMLDOMNode::GetchildNodes() {
  IXMLDOMNodeList* out = nullptr;
  HRESULT hr = get_childNodes(&out);
  IXMLDOMNodeListPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// A node without children gives an empty pointer, not an exception; a walk starts here and follows
// GetnextSibling until the pointer is empty.
inline IXMLDOMNodePtr IXMLDOMNode::GetfirstChild() {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_firstChild(&out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodePtr IXMLDOMNode::GetlastChild() {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_lastChild(&out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodePtr IXMLDOMNode::GetpreviousSibling() {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_previousSibling(&out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodePtr IXMLDOMNode::GetnextSibling() {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_nextSibling(&out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// In the DOM only elements, and a few kinds such as processing instructions in MSXML, have a map;
// for others the result can be an empty pointer, so test it before asking for its length.
inline IXMLDOMNamedNodeMapPtr IXMLDOMNode::Getattributes() {
  IXMLDOMNamedNodeMap* out = nullptr;
  HRESULT hr = get_attributes(&out);
  IXMLDOMNamedNodeMapPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// The DOM returns the inserted child itself. A node that already has a parent is moved, not
// copied, so inserting the same node twice leaves it in the last place.
inline IXMLDOMNodePtr IXMLDOMNode::insertBefore(IXMLDOMNode* new_child, const _variant_t& ref_child) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_insertBefore(new_child, ref_child, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// The DOM returns the old child, not the new one. Mind the order of the arguments: both are plain
// node pointers, so the compiler does not notice a swap.
inline IXMLDOMNodePtr IXMLDOMNode::replaceChild(IXMLDOMNode* new_child, IXMLDOMNode* old_child) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_replaceChild(new_child, old_child, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// The returned pointer is the removed node, detached but alive. Keep it to insert the node
// elsewhere; if the result is ignored and nobody else holds the node, the last reference goes with
// the temporary.
inline IXMLDOMNodePtr IXMLDOMNode::removeChild(IXMLDOMNode* child) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_removeChild(child, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodePtr IXMLDOMNode::appendChild(IXMLDOMNode* new_child) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_appendChild(new_child, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// VARIANT_TRUE is -1, not 1, so compare the result with VARIANT_FALSE, or test it for being
// nonzero, rather than with TRUE.
inline VARIANT_BOOL IXMLDOMNode::hasChildNodes() {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = raw_hasChildNodes(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// By the DOM's rules a document has no owner document, so this gives an empty pointer when it is
// called on the document itself.
inline IXMLDOMDocumentPtr IXMLDOMNode::GetownerDocument() {
  IXMLDOMDocument* out = nullptr;
  HRESULT hr = get_ownerDocument(&out);
  IXMLDOMDocumentPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// VARIANT_TRUE copies the whole subtree, VARIANT_FALSE the node without its children. The copy has
// no parent and must be inserted by the caller.
inline IXMLDOMNodePtr IXMLDOMNode::cloneNode(VARIANT_BOOL deep) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_cloneNode(deep, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// For an element this is the joined text of everything below it, not just of its direct text
// children.
inline _bstr_t IXMLDOMNode::Gettext() {
  BSTR out = nullptr;
  HRESULT hr = get_text(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// The _bstr_t parameter is taken by value, so a string literal can be passed: the conversion
// happens at the call, and the string lives until the wrapper returns. GetBSTR lends the pointer
// without giving up ownership.
inline void IXMLDOMNode::Puttext(_bstr_t value) {
  HRESULT hr = put_text(value.GetBSTR());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline _bstr_t IXMLDOMNode::Getxml() {
  BSTR out = nullptr;
  HRESULT hr = get_xml(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// Relative queries start at this node, but one that begins with "/" or "//" starts at the document
// root even when called on an element; use ".//name" to stay below it. In XPath 1.0 a name without
// prefix matches elements in no namespace, so a document's default namespace needs a prefix bound
// through SelectionNamespaces.
inline IXMLDOMNodeListPtr IXMLDOMNode::selectNodes(_bstr_t query) {
  IXMLDOMNodeList* out = nullptr;
  HRESULT hr = raw_selectNodes(query.GetBSTR(), &out);
  IXMLDOMNodeListPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// When nothing matches, the result is an empty pointer and no exception, unlike a query that the
// raw method rejects with a failing code. Callers therefore need a test even inside a try block.
inline IXMLDOMNodePtr IXMLDOMNode::selectSingleNode(_bstr_t query) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_selectSingleNode(query.GetBSTR(), &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMNode::GetnamespaceURI() {
  BSTR out = nullptr;
  HRESULT hr = get_namespaceURI(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// Together with GetbaseName this splits a qualified name: for "a:b" the prefix is "a" and the base
// name "b". The prefix is a mere label of the document, so compare GetnamespaceURI to identify a
// node.
inline _bstr_t IXMLDOMNode::Getprefix() {
  BSTR out = nullptr;
  HRESULT hr = get_prefix(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMNode::GetbaseName() {
  BSTR out = nullptr;
  HRESULT hr = get_baseName(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// Indexes start at 0 in the DOM, so the last node is at Getlength() - 1.
inline IXMLDOMNodePtr IXMLDOMNodeList::Getitem(LONG index) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_item(index, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline LONG IXMLDOMNodeList::Getlength() {
  LONG out = 0;
  HRESULT hr = get_length(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// Moves the list's cursor and signals the end with an empty pointer, so the usual loop runs while
// the result is not empty.
inline IXMLDOMNodePtr IXMLDOMNodeList::nextNode() {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_nextNode(&out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// Puts the cursor back before the first node; needed for a second pass with nextNode over the same
// list. Getitem does not need it.
inline HRESULT IXMLDOMNodeList::reset() {
  HRESULT hr = raw_reset();
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return hr;
}
// Gives a general node pointer, although the items of an element's map are attributes; assign it
// to an IXMLDOMAttributePtr to reach Getname and Getvalue.
inline IXMLDOMNodePtr IXMLDOMNamedNodeMap::getNamedItem(_bstr_t name) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_getNamedItem(name.GetBSTR(), &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodePtr IXMLDOMNamedNodeMap::Getitem(LONG index) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = get_item(index, &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline LONG IXMLDOMNamedNodeMap::Getlength() {
  LONG out = 0;
  HRESULT hr = get_length(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline IXMLDOMNodePtr IXMLDOMNamedNodeMap::nextNode() {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_nextNode(&out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline HRESULT IXMLDOMNamedNodeMap::reset() {
  HRESULT hr = raw_reset();
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return hr;
}
// Throws only when the code cannot be read. The parse error itself arrives as the return value,
// which in MSXML is 0 when the last load succeeded.
inline LONG IXMLDOMParseError::GeterrorCode() {
  LONG out = 0;
  HRESULT hr = get_errorCode(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline _bstr_t IXMLDOMParseError::Geturl() {
  BSTR out = nullptr;
  HRESULT hr = get_url(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMParseError::Getreason() {
  BSTR out = nullptr;
  HRESULT hr = get_reason(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMParseError::GetsrcText() {
  BSTR out = nullptr;
  HRESULT hr = get_srcText(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline LONG IXMLDOMParseError::Getline() {
  LONG out = 0;
  HRESULT hr = get_line(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// The position within the line that Getline gives, whereas Getfilepos counts from the start of the
// whole input; do not combine the two.
inline LONG IXMLDOMParseError::Getlinepos() {
  LONG out = 0;
  HRESULT hr = get_linepos(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline LONG IXMLDOMParseError::Getfilepos() {
  LONG out = 0;
  HRESULT hr = get_filepos(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline _bstr_t IXMLDOMElement::GettagName() {
  BSTR out = nullptr;
  HRESULT hr = get_tagName(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// A missing attribute does not throw but comes back as VT_NULL, while one that is present and
// empty comes back as a string of length 0. Test for VT_NULL before converting.
inline _variant_t IXMLDOMElement::getAttribute(_bstr_t name) {
  _variant_t out;
  HRESULT hr = raw_getAttribute(name.GetBSTR(), out.GetAddress());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// A failure throws, so the returned HRESULT is a success code whenever the caller sees it; testing
// it with FAILED has no effect. The same holds for the other wrappers here that return an HRESULT.
inline HRESULT IXMLDOMElement::setAttribute(_bstr_t name, const _variant_t& value) {
  HRESULT hr = raw_setAttribute(name.GetBSTR(), value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return hr;
}
inline HRESULT IXMLDOMElement::removeAttribute(_bstr_t name) {
  HRESULT hr = raw_removeAttribute(name.GetBSTR());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return hr;
}
// Searches the descendants at any depth, not just the direct children, and takes a tag name rather
// than an XPath expression. IXMLDOMDocument declares its own method of the same name for the whole
// document.
inline IXMLDOMNodeListPtr IXMLDOMElement::getElementsByTagName(_bstr_t name) {
  IXMLDOMNodeList* out = nullptr;
  HRESULT hr = raw_getElementsByTagName(name.GetBSTR(), &out);
  IXMLDOMNodeListPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMAttribute::Getname() {
  BSTR out = nullptr;
  HRESULT hr = get_name(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _variant_t IXMLDOMAttribute::Getvalue() {
  _variant_t out;
  HRESULT hr = get_value(out.GetAddress());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline void IXMLDOMAttribute::Putvalue(const _variant_t& value) {
  HRESULT hr = put_value(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline _bstr_t IXMLDOMCharacterData::Getdata() {
  BSTR out = nullptr;
  HRESULT hr = get_data(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline void IXMLDOMCharacterData::Putdata(_bstr_t value) {
  HRESULT hr = put_data(value.GetBSTR());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline LONG IXMLDOMCharacterData::Getlength() {
  LONG out = 0;
  HRESULT hr = get_length(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline _bstr_t IXMLDOMProcessingInstruction::Gettarget() {
  BSTR out = nullptr;
  HRESULT hr = get_target(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMProcessingInstruction::Getdata() {
  BSTR out = nullptr;
  HRESULT hr = get_data(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline void IXMLDOMProcessingInstruction::Putdata(_bstr_t value) {
  HRESULT hr = put_data(value.GetBSTR());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
// Empty when the document has no root element, as after creation or a failed load, so test the
// pointer before going down the tree.
inline IXMLDOMElementPtr IXMLDOMDocument::GetdocumentElement() {
  IXMLDOMElement* out = nullptr;
  HRESULT hr = get_documentElement(&out);
  IXMLDOMElementPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline void IXMLDOMDocument::PutRefdocumentElement(IXMLDOMElement* value) {
  HRESULT hr = putref_documentElement(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
// Takes no namespace argument; an element that belongs to a namespace is made with createNode,
// which does. The new element is not in the tree yet.
inline IXMLDOMElementPtr IXMLDOMDocument::createElement(_bstr_t tag_name) {
  IXMLDOMElement* out = nullptr;
  HRESULT hr = raw_createElement(tag_name.GetBSTR(), &out);
  IXMLDOMElementPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMTextPtr IXMLDOMDocument::createTextNode(_bstr_t data) {
  IXMLDOMText* out = nullptr;
  HRESULT hr = raw_createTextNode(data.GetBSTR(), &out);
  IXMLDOMTextPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMCommentPtr IXMLDOMDocument::createComment(_bstr_t data) {
  IXMLDOMComment* out = nullptr;
  HRESULT hr = raw_createComment(data.GetBSTR(), &out);
  IXMLDOMCommentPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMCDATASectionPtr IXMLDOMDocument::createCDATASection(_bstr_t data) {
  IXMLDOMCDATASection* out = nullptr;
  HRESULT hr = raw_createCDATASection(data.GetBSTR(), &out);
  IXMLDOMCDATASectionPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMProcessingInstructionPtr IXMLDOMDocument::createProcessingInstruction(_bstr_t target, _bstr_t data) {
  IXMLDOMProcessingInstruction* out = nullptr;
  HRESULT hr = raw_createProcessingInstruction(target.GetBSTR(), data.GetBSTR(), &out);
  IXMLDOMProcessingInstructionPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMAttributePtr IXMLDOMDocument::createAttribute(_bstr_t name) {
  IXMLDOMAttribute* out = nullptr;
  HRESULT hr = raw_createAttribute(name.GetBSTR(), &out);
  IXMLDOMAttributePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// The kind is a VARIANT holding for example the number 1 (NODE_ELEMENT). The result is a general
// node pointer, so assign it to the smart pointer of the wanted interface to use that interface's
// methods.
inline IXMLDOMNodePtr IXMLDOMDocument::createNode(const _variant_t& type, _bstr_t name, _bstr_t namespace_uri) {
  IXMLDOMNode* out = nullptr;
  HRESULT hr = raw_createNode(type, name.GetBSTR(), namespace_uri.GetBSTR(), &out);
  IXMLDOMNodePtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline IXMLDOMNodeListPtr IXMLDOMDocument::getElementsByTagName(_bstr_t name) {
  IXMLDOMNodeList* out = nullptr;
  HRESULT hr = raw_getElementsByTagName(name.GetBSTR(), &out);
  IXMLDOMNodeListPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// Malformed XML can come back as VARIANT_FALSE with a success code, which does not throw. Callers
// must test the result and then ask GetparseError for the cause; catching _com_error alone misses
// this case.
inline VARIANT_BOOL IXMLDOMDocument::load(const _variant_t& source) {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = raw_load(source, &out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline IXMLDOMParseErrorPtr IXMLDOMDocument::GetparseError() {
  IXMLDOMParseError* out = nullptr;
  HRESULT hr = get_parseError(&out);
  IXMLDOMParseErrorPtr result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
inline _bstr_t IXMLDOMDocument::Geturl() {
  BSTR out = nullptr;
  HRESULT hr = get_url(&out);
  _bstr_t result(out, false);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return result;
}
// Takes the XML text itself, where load takes a source such as a path. The result needs the same
// test as that of load.
inline VARIANT_BOOL IXMLDOMDocument::loadXML(_bstr_t xml) {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = raw_loadXML(xml.GetBSTR(), &out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// The destination is a VARIANT because MSXML accepts a file path as well as objects, such as a
// stream or another document.
inline HRESULT IXMLDOMDocument::save(const _variant_t& destination) {
  HRESULT hr = raw_save(destination);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return hr;
}
inline VARIANT_BOOL IXMLDOMDocument::GetpreserveWhiteSpace() {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = get_preserveWhiteSpace(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline void IXMLDOMDocument::PutpreserveWhiteSpace(VARIANT_BOOL value) {
  HRESULT hr = put_preserveWhiteSpace(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline VARIANT_BOOL IXMLDOMDocument::Getasync() {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = get_async(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// In MSXML an asynchronous load may return before the document is complete, so put VARIANT_FALSE
// before calling load when the next statement reads the tree.
inline void IXMLDOMDocument::Putasync(VARIANT_BOOL value) {
  HRESULT hr = put_async(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline VARIANT_BOOL IXMLDOMDocument::GetvalidateOnParse() {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = get_validateOnParse(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
// Takes effect while parsing, so set it before the load it is meant for; the same goes for
// PutresolveExternals.
inline void IXMLDOMDocument::PutvalidateOnParse(VARIANT_BOOL value) {
  HRESULT hr = put_validateOnParse(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
inline VARIANT_BOOL IXMLDOMDocument::GetresolveExternals() {
  VARIANT_BOOL out = VARIANT_FALSE;
  HRESULT hr = get_resolveExternals(&out);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}
inline void IXMLDOMDocument::PutresolveExternals(VARIANT_BOOL value) {
  HRESULT hr = put_resolveExternals(value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
}
// For SelectionNamespaces the value is a string of declarations such as "xmlns:a='urn:b'"; after
// that "a:item" in a query matches by namespace, whatever prefix the document uses.
inline HRESULT IXMLDOMDocument2::setProperty(_bstr_t name, const _variant_t& value) {
  HRESULT hr = raw_setProperty(name.GetBSTR(), value);
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return hr;
}
inline _variant_t IXMLDOMDocument2::getProperty(_bstr_t name) {
  _variant_t out;
  HRESULT hr = raw_getProperty(name.GetBSTR(), out.GetAddress());
  if (FAILED(hr)) _com_issue_errorex(hr, this, iid());
  return out;
}

// These ids name classes to create, unlike the iid() values, which name interfaces to ask an
// object for. As inline constants they have one definition across all files that include the
// header.
inline constexpr CLSID CLSID_DOMDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
inline constexpr CLSID CLSID_DOMDocument40 = {0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
inline constexpr CLSID CLSID_DOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};

namespace MSXML2 {
using ::IXMLDOMNode;
using ::IXMLDOMNodePtr;
using ::IXMLDOMNodeList;
using ::IXMLDOMNodeListPtr;
using ::IXMLDOMNamedNodeMap;
using ::IXMLDOMNamedNodeMapPtr;
using ::IXMLDOMParseError;
using ::IXMLDOMParseErrorPtr;
using ::IXMLDOMElement;
using ::IXMLDOMElementPtr;
using ::IXMLDOMAttribute;
using ::IXMLDOMAttributePtr;
using ::IXMLDOMCharacterData;
using ::IXMLDOMCharacterDataPtr;
using ::IXMLDOMText;
using ::IXMLDOMTextPtr;
using ::IXMLDOMComment;
using ::IXMLDOMCommentPtr;
using ::IXMLDOMCDATASection;
using ::IXMLDOMCDATASectionPtr;
using ::IXMLDOMProcessingInstruction;
using ::IXMLDOMProcessingInstructionPtr;
using ::IXMLDOMDocument;
using ::IXMLDOMDocumentPtr;
using ::IXMLDOMDocument2;
using ::IXMLDOMDocument2Ptr;
using ::DOMNodeType;
using ::CLSID_DOMDocument30;
using ::CLSID_DOMDocument40;
using ::CLSID_DOMDocument;
// Holds no data and is no interface: it ties a class id to a type, so that code, templates
// included, can get the id from the type through clsid() at compile time. It exists only inside
// MSXML2, with no global counterpart.
struct DOMDocument30 {
  static constexpr CLSID clsid() { return CLSID_DOMDocument30; }
};
struct DOMDocument40 {
  static constexpr CLSID clsid() { return CLSID_DOMDocument40; }
};
}  // namespace MSXML2
