// XPath selection and serialisation of the DOM facade.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "msxml_internal.h"

namespace plat::msxml_impl {

namespace {

// Runs XPath queries for the DOM facade and turns its nodes back into XML text. A query goes
// through select, which borrows the thread's cached context and compiled expression, evaluates at
// the given node and collects plain node pointers; selectNodes and selectSingleNode then wrap
// these for the caller. Serialising is a recursive walk that appends to one string while a stack
// of namespace bindings decides which declarations each start tag needs. A character XML cannot
// hold ends the walk with an exception, which serialize turns into false.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

void capture_error(void* user, xmlErrorPtr error) {
  auto* message = static_cast<std::string*>(user);
  // Keeps the first message of an evaluation; later ones do not overwrite it.
  if (message->empty() && error && error->message) *message = error->message;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// One XPath context per thread, its functions registered once, and the compiled form of each
// expression kept for the next selection with the same text: a design's loader and compiler select
// with a handful of expressions many thousand times.
class xpath_cache_t {
public:
  xpath_cache_t() = default;
  // The cache owns raw libxml2 pointers, so a copy would free them twice.
  xpath_cache_t(const xpath_cache_t&) = delete;
  xpath_cache_t& operator=(const xpath_cache_t&) = delete;
  ~xpath_cache_t() {
    clear_compiled();
    if (context_) xmlXPathFreeContext(context_);
  }

  // The context set up for evaluating at `n` with the document's selection namespaces; null when
  // it cannot be made.
  xmlXPathContextPtr context_at(xmlNodePtr n, const settings_t& settings) {
    if (!context_) context_ = xmlXPathNewContext(nullptr);
    if (!context_) return nullptr;
    // The whole list is compared, order included. On a difference the old prefixes are removed
    // first, so one that was dropped from the settings no longer resolves.
    if (settings.namespaces != registered_) {
      xmlXPathRegisteredNsCleanup(context_);
      for (const auto& [prefix, uri] : settings.namespaces) xmlXPathRegisterNs(context_, X(prefix), X(uri));
      registered_ = settings.namespaces;
    }
    // The context outlives the nodes it was used with, so document, node and position are set
    // again for each selection; -1 is what a fresh context holds for size and position.
    context_->doc = n->doc;
    context_->node = n;
    context_->contextSize = -1;
    context_->proximityPosition = -1;
    return context_;
  }

  // The compiled expression, compiled now when new; null (with the context's error handler told
  // why) when it does not compile. Failures are not kept.
  xmlXPathCompExprPtr compiled(const std::string& query) {
    if (auto it = compiled_.find(query); it != compiled_.end()) return it->second;
    xmlXPathCompExprPtr expression = xmlXPathCtxtCompile(context_, X(query));
    if (!expression) return nullptr;
    // Empties the whole table rather than evicting one entry, and only after the new text
    // compiled, so a bad expression does not cost the cached ones.
    if (compiled_.size() >= compiled_max) clear_compiled();
    compiled_.emplace(query, expression);
    return expression;
  }

private:
  // Texts built from design data (names quoted into predicates) make the set of expressions open.
  static constexpr std::size_t compiled_max = 4096;

  void clear_compiled() {
    for (auto& [text, expression] : compiled_) xmlXPathFreeCompExpr(expression);
    compiled_.clear();
  }

  xmlXPathContextPtr context_ = nullptr;
  std::vector<std::pair<std::string, std::string>> registered_;
  std::unordered_map<std::string, xmlXPathCompExprPtr> compiled_;
};

// Appends the matches to `nodes`. No match is still S_OK; an expression that yields a number,
// string or boolean, such as count(//a), is E_FAIL.
HRESULT select(xmlNodePtr n, BSTR query, std::vector<xmlNodePtr>& nodes) {
  static thread_local xpath_cache_t cache;
  std::string q = from_bstr(query);
  xmlXPathContextPtr context = cache.context_at(n, *core_of(n)->settings);
  if (!context) return fail(E_OUTOFMEMORY, "Out of memory.");
  std::string message;
  context->userData = &message;
  context->error = capture_error;
  xmlXPathObjectPtr result = nullptr;
  if (xmlXPathCompExprPtr expression = cache.compiled(q)) result = xmlXPathCompiledEval(expression, context);
  // `message` is a local while the context lives as long as the thread, so the pointer must not
  // stay behind.
  context->userData = nullptr;
  context->error = nullptr;
  HRESULT hr = S_OK;
  if (!result) {
    hr = fail(E_FAIL, "Invalid XPath expression '" + q + "'" + (message.empty() ? "" : ": " + trimmed(message)));
  } else if (result->type != XPATH_NODESET) {
    hr = fail(E_FAIL, "Expression does not evaluate to a node-set: '" + q + "'");
  } else if (result->nodesetval) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr found = result->nodesetval->nodeTab[i];
      // libxml2 puts namespace matches into the set as xmlNs structures cast to nodes. They are
      // not tree nodes and are freed with the result, so they must not be handed out.
      if (found->type != XML_NAMESPACE_DECL) nodes.push_back(found);
    }
  }
  xmlXPathFreeObject(result);
  return hr;
}

}  // namespace

namespace ops {

HRESULT selectNodes(xmlNodePtr n, BSTR query, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<xmlNodePtr> nodes;
  if (HRESULT hr = select(n, query, nodes); FAILED(hr)) return hr;
  *out = make_node_list(std::move(nodes));
  return S_OK;
}

// No match gives S_FALSE with a null `*out`. As FAILED is false for S_FALSE, callers have to test
// the pointer or the exact code.
HRESULT selectSingleNode(xmlNodePtr n, BSTR query, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<xmlNodePtr> nodes;
  if (HRESULT hr = select(n, query, nodes); FAILED(hr)) return hr;
  if (nodes.empty()) return S_FALSE;
  *out = wrap(nodes.front());
  return S_OK;
}

}  // namespace ops

// --- serialisation -------------------------------------------------------------------------------

namespace {

struct unwritable_t {};

class writer_t {
public:
  std::string out;

  void node(xmlNodePtr n) {
    switch (n->type) {
      case XML_ELEMENT_NODE: element(n); break;
      case XML_ATTRIBUTE_NODE: attribute(n); break;
      case XML_TEXT_NODE: escape(xml_text(n->content), false); break;
      case XML_CDATA_SECTION_NODE:
        out += "<![CDATA[";
        checked(xml_text(n->content));
        out += "]]>";
        break;
      case XML_COMMENT_NODE:
        out += "<!--";
        checked(xml_text(n->content));
        out += "-->";
        break;
      case XML_PI_NODE: {
        std::string data = xml_text(n->content);
        // The separating space is written only when there is data, so an empty instruction becomes
        // <?name?>.
        out += "<?" + xml_text(n->name) + (data.empty() ? "" : " ");
        checked(data);
        out += "?>";
        break;
      }
      case XML_ENTITY_REF_NODE: out += "&" + xml_text(n->name) + ";"; break;
      case XML_DTD_NODE: {
        auto* dtd = reinterpret_cast<xmlDtdPtr>(n);
        out += "<!DOCTYPE " + xml_text(dtd->name);
        if (dtd->ExternalID) out += " PUBLIC \"" + xml_text(dtd->ExternalID) + "\" \"" + xml_text(dtd->SystemID) + "\"";
        else if (dtd->SystemID) out += " SYSTEM \"" + xml_text(dtd->SystemID) + "\"";
        out += ">";
        break;
      }
      case XML_DOCUMENT_NODE:
        for (xmlNodePtr c = n->children; c; c = c->next) {
          node(c);
          out += "\r\n";
        }
        break;
      default: break;
    }
  }

private:
  std::vector<std::pair<std::string, std::string>> scope_;  // prefix, uri; innermost last

  // The innermost binding of the prefix decides: with p bound to u1 outside and to u2 inside, (p,
  // u1) is not bound. With no entry at all, only the empty prefix with the empty uri counts as
  // bound.
  bool bound(const std::string& prefix, const std::string& uri) const {
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
      if (it->first == prefix) return it->second == uri;
    return uri.empty() && prefix.empty();
  }

  void declare(const std::string& prefix, const std::string& uri) {
    // The xml prefix is predefined by XML and needs no declaration.
    if (prefix == "xml" || bound(prefix, uri)) return;
    out += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
    escape(uri, true);
    out += '"';
    scope_.emplace_back(prefix, uri);
  }

  static std::string qualified(xmlNodePtr n) {
    if (n->ns && n->ns->prefix) return xml_text(n->ns->prefix) + ":" + xml_text(n->name);
    return xml_text(n->name);
  }

  // Declares namespaces the tag uses even when they come from an ancestor that is not being
  // written: <p:b/> saved alone becomes <p:b xmlns:p="u"/>. Declarations precede the attributes,
  // and `mark` restores the scope so siblings do not see them.
  void element(xmlNodePtr n) {
    std::size_t mark = scope_.size();
    std::string name = qualified(n);
    out += "<" + name;
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) declare(xml_text(ns->prefix), xml_text(ns->href));
    if (n->ns) declare(xml_text(n->ns->prefix), xml_text(n->ns->href));
    else if (xml_text(n->name).find(':') == std::string::npos) declare("", "");
    // Attributes without a prefix are skipped, because a default namespace does not apply to them.
    for (xmlAttrPtr a = n->properties; a; a = a->next)
      if (a->ns && a->ns->prefix) declare(xml_text(a->ns->prefix), xml_text(a->ns->href));
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      out += ' ';
      // xmlAttr matches xmlNode's layout up to `ns`, which is as far as qualified reads; the value
      // comes from ops::content instead.
      attribute(reinterpret_cast<xmlNodePtr>(a));
    }
    if (!n->children) {
      out += "/>";
    } else {
      out += ">";
      for (xmlNodePtr c = n->children; c; c = c->next) node(c);
      out += "</" + name + ">";
    }
    scope_.resize(mark);
  }

  void attribute(xmlNodePtr a) {
    out += qualified(a) + "=\"";
    escape(ops::content(a), true);
    out += '"';
  }

  // Text is UTF-8; a byte that starts no valid sequence is taken as the Latin-1 character of that
  // value, so nothing is lost. Characters that XML 1.0 cannot carry are refused: a saved document
  // must load again.
  template <class Emit>
  static void each_character(const std::string& s, Emit emit) {
    for (std::size_t i = 0; i < s.size();) {
      auto byte = static_cast<unsigned char>(s[i]);
      std::uint32_t c = byte;
      std::size_t length = 1;
      if (byte >= 0x80) {
        length = byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
        bool valid = length > 0 && i + length <= s.size();
        if (valid) {
          // The mask keeps the lead byte's payload bits. For C3 A9, C3 & 1F is 3, and (3 << 6) |
          // 29 gives E9.
          c = byte & (0x3F >> (length - 1));
          for (std::size_t k = 1; k < length && valid; ++k) {
            auto next = static_cast<unsigned char>(s[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
          }
          // Rejects overlong forms and values past the Unicode range: E0 80 80 decodes to 0, below
          // 0x800.
          valid = valid && !(length == 3 && c < 0x800) && !(length == 4 && (c < 0x10000 || c > 0x10FFFF));
        }
        if (!valid) {
          c = byte;
          length = 1;
          // Re-encodes the single byte as two, so a lone E9 comes out as C3 A9. Only that byte is
          // consumed; the next is examined afresh.
          emit(c, std::string{static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))});
          i += 1;
          continue;
        }
      }
      // Surrogates encoded as three bytes get past the decoding above and are refused here, not
      // taken as Latin-1.
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        throw unwritable_t{};
      emit(c, s.substr(i, length));
      i += length;
    }
  }

  void checked(const std::string& s) {
    each_character(s, [&](std::uint32_t, const std::string& bytes) { out += bytes; });
  }

  void escape(const std::string& s, bool in_attribute) {
    each_character(s, [&](std::uint32_t c, const std::string& bytes) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += in_attribute ? "&quot;" : "\""; break;
        // A parser turns literal line breaks and tabs in attribute values into spaces, so they are
        // written as character references there.
        case '\n': out += in_attribute ? "&#10;" : "\n"; break;
        case '\r': out += in_attribute ? "&#13;" : "\r"; break;
        case '\t': out += in_attribute ? "&#9;" : "\t"; break;
        default: out += bytes; break;
      }
    });
  }
};

}  // namespace

// On failure `out` keeps its former value, since the text is built in the writer and moved over
// only at the end.
bool serialize(xmlNodePtr n, std::string& out) {
  writer_t writer;
  try {
    writer.node(n);
  } catch (const unwritable_t&) {
    return false;
  }
  out = std::move(writer.out);
  return true;
}

}  // namespace plat::msxml_impl
