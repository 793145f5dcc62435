// The document object of the DOM facade: loading with parse errors, node factory, properties, save.
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "msxml_internal.h"
#include "plat/save_file.h"

namespace plat::msxml_impl {

namespace {

// The result points into s and is valid only while s lives unchanged. A temporary argument lasts
// until the end of the full expression, which is enough for the libxml2 calls here because they
// copy their strings.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

HRESULT put_bstr(const std::string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = to_bstr(s);
  return S_OK;
}

HRESULT put_bool(bool v, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = v ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Codes that the parse error reports.
constexpr LONG error_object_not_found = static_cast<LONG>(0x800C0006u);
constexpr LONG error_parse = static_cast<LONG>(0xC00CE500u);

// Outcome of one load. A default-constructed value means no error, and load_text passes exactly
// that to replace after a success. Lines and columns count from 1, while filepos is a byte offset
// from 0.
struct parse_result_t {
  LONG code = 0;
  std::string url, reason, src_text;
  LONG line = 0, linepos = 0, filepos = 0;
};

// A snapshot of one load's outcome. It holds its own copy, so a caller may keep it while the
// document loads something else. The count starts at zero, so whoever creates one must call
// AddRef, and the private destructor leaves Release as the way to destroy it.
class parse_error_t final : public IXMLDOMParseError {
public:
  explicit parse_error_t(parse_result_t r) : r_(std::move(r)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    // The out pointer is cleared before the interface is checked, so a refused request leaves null
    // rather than an old value.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IUnknown::iid() || riid == IDispatch::iid() || riid == IXMLDOMParseError::iid()) {
      *out = static_cast<IXMLDOMParseError*>(this);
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
  HRESULT get_errorCode(LONG* out) override { return put_long(r_.code, out); }
  HRESULT get_url(BSTR* out) override { return put_bstr(r_.url, out); }
  HRESULT get_reason(BSTR* out) override { return put_bstr(r_.reason, out); }
  HRESULT get_srcText(BSTR* out) override { return put_bstr(r_.src_text, out); }
  HRESULT get_line(LONG* out) override { return put_long(r_.line, out); }
  HRESULT get_linepos(LONG* out) override { return put_long(r_.linepos, out); }
  HRESULT get_filepos(LONG* out) override { return put_long(r_.filepos, out); }

private:
  ~parse_error_t() = default;
  static HRESULT put_long(LONG v, LONG* out) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  parse_result_t r_;
  ULONG refs_ = 0;
};

void silent_generic(void*, const char*, ...) {}
// Silencing loses nothing that parse needs: libxml2 also records the last error in the parser
// context, and parse reads it from there.
void silent_structured(void*, xmlErrorPtr) {}

// libxml2 reports to stderr unless told otherwise; its handlers are per thread.
void quiet_libxml() {
  static std::once_flag once;
  // The library is initialised once per process, but the handlers are set on each call, because a
  // thread that has not been here yet still has the defaults.
  std::call_once(once, [] { xmlInitParser(); });
  xmlSetGenericErrorFunc(nullptr, silent_generic);
  xmlSetStructuredErrorFunc(nullptr, silent_structured);
}

// The text of an XML declaration at the start of the input, without "<?xml" and "?>".
bool declaration_of(const std::string& text, std::string& data) {
  // Skips a UTF-8 byte order mark, so the offsets below count from the declaration itself.
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (text.compare(at, 5, "<?xml") != 0 || at + 5 >= text.size()) return false;
  char next = text[at + 5];
  // A blank must follow the name, or a processing instruction such as xml-stylesheet would be
  // taken for the declaration.
  if (next != ' ' && next != '\t' && next != '\r' && next != '\n') return false;
  std::size_t end = text.find("?>", at + 5);
  if (end == std::string::npos) return false;
  // Six characters are skipped: the five of the opening and the blank just checked. For a
  // declaration holding only version="1.0" with no mark before it, end is 19 and the 13 characters
  // from offset 6 are taken. As that blank cannot start the closing mark, end is at least at + 6
  // and the length cannot go below zero.
  data = text.substr(at + 6, end - at - 6);
  while (!data.empty() && (data.front() == ' ' || data.front() == '\t' || data.front() == '\r' || data.front() == '\n'))
    data.erase(0, 1);
  while (!data.empty() && (data.back() == ' ' || data.back() == '\t' || data.back() == '\r' || data.back() == '\n'))
    data.pop_back();
  return true;
}

std::string source_line(const std::string& text, LONG line, LONG& filepos) {
  std::size_t start = 0;
  for (LONG l = 1; l < line && start != std::string::npos; ++l) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  std::size_t end = text.find_first_of("\r\n", start);
  filepos = static_cast<LONG>(start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Parses text into a new document; null with the error filled in on failure.
xmlDocPtr parse(const std::string& text, const std::string& url, parse_result_t& error) {
  quiet_libxml();
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    error.code = static_cast<LONG>(E_OUTOFMEMORY);
    error.reason = "Out of memory.";
    return nullptr;
  }
  // XML_PARSE_NONET forbids network access during the parse. XML_PARSE_NODICT keeps names out of
  // the parser's dictionary, so the strings of a node belong to the node itself.
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), url.empty() ? nullptr : url.c_str(),
                                    nullptr, XML_PARSE_NONET | XML_PARSE_NODICT);
  // Namespace errors, such as an undeclared prefix, are tracked apart from well-formedness and can
  // still yield a document, so both flags are tested.
  if (!doc || !context->wellFormed || !context->nsWellFormed || !xmlDocGetRootElement(doc)) {
    // This record belongs to the context, so everything needed from it is copied before the
    // context is freed below.
    xmlErrorPtr e = xmlCtxtGetLastError(context);
    error.code = error_parse;
    error.url = url;
    if (e && e->message) {
      error.reason = e->message;
      while (!error.reason.empty() && (error.reason.back() == '\n' || error.reason.back() == ' ')) error.reason.pop_back();
      error.line = e->line;
      // For parser errors libxml2 keeps the column in int2.
      error.linepos = e->int2;
    } else {
      error.reason = "XML document must have a top level element.";
    }
    LONG line_start = 0;
    error.src_text = source_line(text, error.line > 0 ? error.line : 1, line_start);
    // Columns count from 1, so one is taken off: a line starting at offset 20 with the error in
    // column 5 gives 24. An unknown column leaves the start of the line.
    error.filepos = line_start + (error.linepos > 0 ? error.linepos - 1 : 0);
    // A rejected input may still have produced a tree, which nobody else owns yet.
    if (doc) xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(context);
  return doc;
}

std::string path_of(const std::string& source) {
  if (source.rfind("file://", 0) == 0) return source.substr(7);
  return source;
}

}  // namespace

// The document as callers see it, standing on a doc_core_t that holds the libxml2 tree. A load
// does not refill the tree but moves this object to a new core, while the settings object is
// carried along, so properties outlast loads. The core points back through facade without a
// reference being counted, which is why the destructor and replace must clear that pointer.
class dom_document_t final : public node_T<IXMLDOMDocument2> {
public:
  // libxml2 lays out the start of xmlDoc like xmlNode, so the document can serve as the node of
  // the base class.
  explicit dom_document_t(doc_core_t* c) : node_T(reinterpret_cast<xmlNodePtr>(c->doc)), settings_(c->settings) {
    c->facade = this;
  }

  // Makes an empty document without a root element, used for a new object and after a failed load.
  static doc_core_t* new_core(std::shared_ptr<settings_t> settings) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    return new doc_core_t(doc, std::move(settings));
  }

  HRESULT get_documentElement(IXMLDOMElement** out) override { return wrap_out(xmlDocGetRootElement(doc()), out); }

  // Null removes the root. Otherwise an existing root is replaced where it stands, so comments and
  // instructions around it keep their places, and without a root the element is appended.
  HRESULT putref_documentElement(IXMLDOMElement* element) override {
    xmlNodePtr root = xmlDocGetRootElement(doc());
    if (!element) {
      if (root) discard(root);
      return S_OK;
    }
    if (root) {
      // The false makes the smart pointer take over the reference that wrap returned instead of
      // adding another.
      IXMLDOMNodePtr old(wrap(root), false);
      IXMLDOMNode* replaced = nullptr;
      HRESULT hr = ops::replaceChild(node, element, old, &replaced);
      // replaceChild hands back a reference to the old root that no caller here wants, so it is
      // dropped.
      if (replaced) replaced->Release();
      return hr;
    }
    IXMLDOMNode* appended = nullptr;
    HRESULT hr = ops::appendChild(node, element, &appended);
    if (appended) appended->Release();
    return hr;
  }

  // A name such as a:item is accepted but stays whole as the element's name, with no namespace
  // bound to it. raw_createNode is the method that splits prefixes.
  HRESULT raw_createElement(BSTR tag_name, IXMLDOMElement** out) override {
    std::string name = from_bstr(tag_name);
    if (!valid_name(name)) return bad_name(name, out);
    return adopt_new(xmlNewDocNode(doc(), nullptr, X(name), nullptr), out);
  }
  // The data is taken literally: a&b stays three characters and is not read as the start of an
  // entity reference.
  HRESULT raw_createTextNode(BSTR data, IXMLDOMText** out) override {
    std::string text = from_bstr(data);
    return adopt_new(xmlNewDocTextLen(doc(), X(text), static_cast<int>(text.size())), out);
  }
  HRESULT raw_createComment(BSTR data, IXMLDOMComment** out) override {
    return adopt_new(xmlNewDocComment(doc(), X(from_bstr(data))), out);
  }
  HRESULT raw_createCDATASection(BSTR data, IXMLDOMCDATASection** out) override {
    std::string text = from_bstr(data);
    return adopt_new(xmlNewCDataBlock(doc(), X(text), static_cast<int>(text.size())), out);
  }
  HRESULT raw_createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** out) override {
    std::string name = from_bstr(target);
    if (!valid_name(name)) return bad_name(name, out);
    return adopt_new(xmlNewDocPI(doc(), X(name), X(from_bstr(data))), out);
  }
  // The attribute starts with an empty value and belongs to no element yet.
  HRESULT raw_createAttribute(BSTR name, IXMLDOMAttribute** out) override {
    std::string n = from_bstr(name);
    if (!valid_name(n)) return bad_name(n, out);
    return adopt_new(reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc(), X(n), X(""))), out);
  }

  HRESULT raw_createNode(VARIANT type, BSTR name, BSTR namespace_uri, IXMLDOMNode** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    DOMNodeType kind;
    if (HRESULT hr = node_type_of(type, kind); FAILED(hr)) return hr;
    std::string n = from_bstr(name), uri = from_bstr(namespace_uri);
    switch (kind) {
      case NODE_ELEMENT: {
        if (!valid_name(n)) return bad_name(n, out);
        // valid_name has already checked the name as a qualified name, so there is at most one
        // colon and neither side of it is empty. The name a:item splits into prefix a and local
        // name item.
        auto colon = n.find(':');
        std::string prefix = colon == std::string::npos ? std::string() : n.substr(0, colon);
        std::string local = colon == std::string::npos ? n : n.substr(colon + 1);
        // Without a namespace a plain name is fine, but a prefix would have nothing to refer to.
        if (uri.empty()) {
          if (!prefix.empty()) return fail(E_FAIL, "A prefixed name needs a namespace URI: '" + n + "'.");
          return adopt_new(xmlNewDocNode(doc(), nullptr, X(local), nullptr), out);
        }
        xmlNodePtr element = xmlNewDocNode(doc(), nullptr, X(local), nullptr);
        // The namespace is declared on the element itself, since a new element has no ancestors to
        // take it from. Without a prefix it becomes the default namespace.
        xmlNsPtr ns = xmlNewNs(element, X(uri), prefix.empty() ? nullptr : X(prefix));
        xmlSetNs(element, ns);
        return adopt_new(element, out);
      }
      case NODE_TEXT: return adopt_new(xmlNewDocText(doc(), X("")), out);
      case NODE_COMMENT: return adopt_new(xmlNewDocComment(doc(), X("")), out);
      case NODE_CDATA_SECTION: return adopt_new(xmlNewCDataBlock(doc(), X(""), 0), out);
      case NODE_PROCESSING_INSTRUCTION:
        if (!valid_name(n)) return bad_name(n, out);
        return adopt_new(xmlNewDocPI(doc(), X(n), nullptr), out);
      // Attributes end here too, although node_type_of knows them; raw_createAttribute makes
      // those. Numbers that match no node type also arrive here, because node_type_of does not
      // check their range.
      default: return fail(E_INVALIDARG, "This node type cannot be created here.");
    }
  }

  HRESULT raw_getElementsByTagName(BSTR name, IXMLDOMNodeList** out) override {
    return ops::getElementsByTagName(node, name, out);
  }

  // A missing or unreadable file is not a failing HRESULT: the result is S_FALSE, which passes
  // SUCCEEDED, so callers must look at out or the parse error. The old content is replaced by an
  // empty document in that case. An argument that is not a string is refused earlier and leaves
  // the document as it was.
  HRESULT raw_load(VARIANT source, VARIANT_BOOL* out) override {
    if (out) *out = VARIANT_FALSE;
    if (source.vt != VT_BSTR) return fail(E_INVALIDARG, "Only files can be loaded.");
    std::string path = path_of(from_bstr(source.bstrVal));
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    std::string url = "file://" + (ec ? path : absolute.lexically_normal().string());
    // Directories and other special files count as unreadable, and an error in the check itself
    // also gives false.
    bool readable = !path.empty() && std::filesystem::is_regular_file(path, ec);
    std::ifstream in;
    if (readable) {
      // Binary mode keeps the bytes as stored, so the offsets in a parse error match the file.
      in.open(path, std::ios::binary);
      readable = static_cast<bool>(in);
    }
    if (!readable) {
      parse_result_t error;
      error.code = error_object_not_found;
      error.url = url;
      error.reason = "The system cannot locate the object specified.";
      replace(nullptr, error, "");
      return S_FALSE;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return load_text(buffer.str(), url, out);
  }

  HRESULT raw_loadXML(BSTR xml, VARIANT_BOOL* out) override {
    if (out) *out = VARIANT_FALSE;
    return load_text(from_bstr(xml), "", out);
  }

  HRESULT raw_save(VARIANT destination) override {
    if (destination.vt != VT_BSTR) return fail(E_INVALIDARG, "Documents are saved to files only.");
    std::string path = path_of(from_bstr(destination.bstrVal));
    if (path.empty()) return fail(E_INVALIDARG, "No file name given.");
    std::string text;
    // The text is built completely before the target is opened, so a document that cannot be
    // serialised leaves the file alone.
    if (!serialize(node, text)) return fail(E_FAIL, "Cannot save '" + path + "': the text holds a character that XML cannot carry.");
    // Whole or not at all, and never over a read-only file.
    plat::file_save_t file;
    if (!file.open(path)) return fail(E_ACCESSDENIED, "Cannot create '" + path + "'.");
    if (!file.write(text) || !file.commit()) return fail(E_FAIL, "Cannot write '" + path + "'.");
    return S_OK;
  }

  // Hands out an object even after a successful load, then with error code 0. Each call makes a
  // new one, and the AddRef gives the caller its single reference.
  HRESULT get_parseError(IXMLDOMParseError** out) override {
    if (!out) return E_POINTER;
    *out = new parse_error_t(last_error_);
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT get_url(BSTR* out) override { return put_bstr(url_, out); }
  HRESULT get_preserveWhiteSpace(VARIANT_BOOL* out) override { return put_bool(settings_->preserve_white_space, out); }
  // load_text looks at this after parsing, so a change acts on the next load and not on the tree
  // already there.
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL v) override { settings_->preserve_white_space = v; return S_OK; }
  HRESULT get_async(VARIANT_BOOL* out) override { return put_bool(settings_->async, out); }
  HRESULT put_async(VARIANT_BOOL v) override { settings_->async = v; return S_OK; }  // loads are always synchronous
  HRESULT get_validateOnParse(VARIANT_BOOL* out) override { return put_bool(settings_->validate_on_parse, out); }
  HRESULT put_validateOnParse(VARIANT_BOOL v) override { settings_->validate_on_parse = v; return S_OK; }
  HRESULT get_resolveExternals(VARIANT_BOOL* out) override { return put_bool(settings_->resolve_externals, out); }
  // External entities are never fetched, whatever this says.
  HRESULT put_resolveExternals(VARIANT_BOOL v) override { settings_->resolve_externals = v; return S_OK; }

  // The value is first converted to a string, so other variant types work if they convert. Names
  // are compared with case. Each value is checked before anything is stored, so a refused one
  // leaves the old setting in force.
  HRESULT raw_setProperty(BSTR name, VARIANT value) override {
    std::string n = from_bstr(name);
    _variant_t text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return fail(E_INVALIDARG, "Bad value for property '" + n + "'.");
    std::string v = from_bstr(text.bstrVal);
    if (n == "SelectionLanguage") {
      if (v != "XPath" && v != "XSLPattern") return fail(E_FAIL, "Unknown selection language '" + v + "'.");
      settings_->selection_language = v;
      return S_OK;
    }
    if (n == "SelectionNamespaces") {
      // Parsed into a local list because parse_namespaces may have added some entries before it
      // fails. The original text is stored beside the list, since raw_getProperty returns it
      // unchanged.
      std::vector<std::pair<std::string, std::string>> namespaces;
      if (!parse_namespaces(v, namespaces)) return fail(E_FAIL, "SelectionNamespaces property value is invalid.");
      settings_->selection_namespaces = v;
      settings_->namespaces = std::move(namespaces);
      return S_OK;
    }
    return fail(E_INVALIDARG, "Property name is invalid: '" + n + "'.");
  }

  HRESULT raw_getProperty(BSTR name, VARIANT* out) override {
    if (!out) return E_POINTER;
    // Makes the result an empty variant, so the caller can clear it even when the name is unknown.
    VariantInit(out);
    std::string n = from_bstr(name);
    const std::string* v = n == "SelectionLanguage" ? &settings_->selection_language
                           : n == "SelectionNamespaces" ? &settings_->selection_namespaces
                                                         : nullptr;
    if (!v) return fail(E_INVALIDARG, "Property name is invalid: '" + n + "'.");
    out->vt = VT_BSTR;
    out->bstrVal = to_bstr(*v);
    return S_OK;
  }

protected:
  ~dom_document_t() override {
    // Cleared only if it still names this object, as another document object may have registered
    // itself with the core since.
    if (core->facade == this) core->facade = nullptr;
  }

private:
  xmlDocPtr doc() const { return core->doc; }

  static bool valid_name(const std::string& name) {
    // Zero from xmlValidateQName means valid. Its second argument of 0 refuses blanks around the
    // name.
    return !name.empty() && xmlValidateQName(X(name), 0) == 0;
  }
  template <class I>
  static HRESULT bad_name(const std::string& name, I** out) {
    if (out) *out = nullptr;
    return fail(E_FAIL, "This name may not be used: '" + name + "'.");
  }

  // Takes ownership of a newly made node in every case. A null out frees it at once; otherwise it
  // is recorded in the core's orphans, having no parent yet, and then wrapped for the caller. A
  // null node means that libxml2 could not create it.
  template <class I>
  HRESULT adopt_new(xmlNodePtr n, I** out) {
    if (!out) {
      if (n) { n->type == XML_ATTRIBUTE_NODE ? xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n)) : xmlFreeNode(n); }
      return E_POINTER;
    }
    *out = nullptr;
    if (!n) return fail(E_OUTOFMEMORY, "The node could not be created.");
    core->orphans.insert(n);
    return wrap_out(n, out);
  }

  // Accepts a type by name, compared with case, or as anything that converts to a number. Both
  // "text" and the number 3 give NODE_TEXT.
  static HRESULT node_type_of(const VARIANT& type, DOMNodeType& kind) {
    if (type.vt == VT_BSTR) {
      static const std::pair<const char*, DOMNodeType> names[] = {
          {"element", NODE_ELEMENT}, {"attribute", NODE_ATTRIBUTE}, {"text", NODE_TEXT},
          {"cdatasection", NODE_CDATA_SECTION}, {"processinginstruction", NODE_PROCESSING_INSTRUCTION},
          {"comment", NODE_COMMENT}};
      std::string s = from_bstr(type.bstrVal);
      for (const auto& [text, k] : names)
        if (s == text) { kind = k; return S_OK; }
      return fail(E_INVALIDARG, "Unknown node type '" + s + "'.");
    }
    _variant_t number;
    if (FAILED(VariantChangeType(&number, &type, 0, VT_I4))) return fail(E_INVALIDARG, "Bad node type.");
    kind = static_cast<DOMNodeType>(number.lVal);
    return S_OK;
  }

  // "xmlns:a='uri' xmlns:b='uri'"
  static bool parse_namespaces(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
    // For xmlns:a='u' the prefix starts at 6, the equals sign is at 7 and the quotes at 8 and 10,
    // so the pair a, u is added and the scan goes on at 11. The closing quote must be of the same
    // kind as the opening one. Empty text gives an empty list and succeeds, while a declaration
    // without a prefix is refused.
    std::size_t i = 0;
    auto blank = [&] { while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i; };
    for (blank(); i < text.size(); blank()) {
      if (text.compare(i, 6, "xmlns:") != 0) return false;
      i += 6;
      std::size_t eq = text.find('=', i);
      if (eq == std::string::npos || eq == i) return false;
      std::string prefix = text.substr(i, eq - i);
      i = eq + 1;
      if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) return false;
      std::size_t close = text.find(text[i], i + 1);
      if (close == std::string::npos) return false;
      out.emplace_back(prefix, text.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    return true;
  }

  // Common end of raw_load and raw_loadXML. Success or failure, the previous tree is replaced: a
  // failed parse leaves an empty document with the error kept for get_parseError. In that case the
  // document's own url is empty, and only the error carries the address.
  HRESULT load_text(const std::string& text, const std::string& url, VARIANT_BOOL* out) {
    parse_result_t error;
    xmlDocPtr parsed = parse(text, url, error);
    if (!parsed) {
      replace(nullptr, error, "");
      return S_FALSE;
    }
    if (!settings_->preserve_white_space) strip_white_space(reinterpret_cast<xmlNodePtr>(parsed));
    std::string declaration;
    if (declaration_of(text, declaration)) {
      // libxml2 does not keep the declaration as a node, so it is put back as an instruction named
      // xml in front of the other children, where DOM callers can find it.
      xmlNodePtr pi = xmlNewDocPI(parsed, X("xml"), X(declaration));
      if (parsed->children) xmlAddPrevSibling(parsed->children, pi);
      else xmlAddChild(reinterpret_cast<xmlNodePtr>(parsed), pi);
    }
    // From here the new core owns the parsed tree.
    replace(parsed, {}, url);
    if (out) *out = VARIANT_TRUE;
    return S_OK;
  }

  // Makes this object the document of a new tree; the old tree lives on for nodes still held.
  void replace(xmlDocPtr parsed, parse_result_t error, const std::string& url) {
    doc_core_t* fresh = parsed ? new doc_core_t(parsed, settings_) : new_core(settings_);
    // Must come before retarget, while core still names the old tree. A node still held from that
    // tree then gets a document object of its own from document_object_for, not this one, which
    // now shows other content.
    if (core->facade == this) core->facade = nullptr;
    node = reinterpret_cast<xmlNodePtr>(fresh->doc);
    retarget(fresh);
    fresh->facade = this;
    last_error_ = std::move(error);
    url_ = url;
  }

  std::shared_ptr<settings_t> settings_;
  parse_result_t last_error_;
  std::string url_;
};

// Returns the core's document object with a reference for the caller. facade is empty once the
// previous object has died or moved to another tree; a new one then registers itself in its
// constructor, so later calls find it.
IXMLDOMNode* document_object_for(doc_core_t* core) {
  IXMLDOMNode* object = core->facade;
  if (!object) {
    object = new dom_document_t(core);
  }
  object->AddRef();
  return object;
}

}  // namespace plat::msxml_impl

namespace plat::com {

HRESULT create_dom_document(REFIID riid, void** out) {
  using namespace plat::msxml_impl;
  quiet_libxml();
  auto settings = std::make_shared<settings_t>();
  doc_core_t* core = dom_document_t::new_core(settings);
  IXMLDOMNode* object = document_object_for(core);
  HRESULT hr = object->QueryInterface(riid, out);
  // Drops the reference from document_object_for. The caller keeps the one QueryInterface added,
  // and if the interface was refused nothing is handed out.
  object->Release();
  return hr;
}

}  // namespace plat::com
