/*
 * Expands a template in a DOM tree into new nodes of the document given to the constructor. walk()
 * goes over the children of a node, copying text and handing elements to expand(), which runs them
 * as instructions or copies them; both call walk() again on the body with the output element that
 * applies. Because text and CDATA travel as nodes, mixed content keeps its order. Names and
 * namespaces are compared as strings. Variables, definitions and search paths stay from one
 * process() call to the next.
 */
#include "ox/msxml/preprocessor.h"

#include <filesystem>
#include <map>
#include <vector>

#include "ox/exception.h"
#include "ox/msxml.h"

namespace ox::msxml {

namespace pp = ox::preprocess;

namespace {

std::string text(const _bstr_t& b) { return b.str(); }

// A path with its dot segments resolved; empty when it cannot be made canonical.
std::string canonical(const std::string& path) {
  std::filesystem::path p(path);
  if (!p.is_absolute()) return {};
  return p.lexically_normal().string();
}

}  // namespace

struct preprocessor_t::imp_t {
  std::map<std::string, std::unique_ptr<plugin_abc>> plugins;
  MSXML2::IXMLDOMDocumentPtr document;
  pp::evaluator_t evaluator;
  // The smart pointers hold the defined elements after include() has let go of the document they
  // were loaded from. process() does not clear the map.
  std::map<std::string, MSXML2::IXMLDOMElementPtr> definitions;
  std::int32_t mode = -1;
  std::vector<std::string> search;
  bool search_default = true;

  std::vector<std::string> include_stack;  // files being expanded, to refuse cycles
  int depth = 0;
  pp::budget_t budget;

  explicit imp_t(IXMLDOMDocument* d) : document(d) {
    if (!document) _com_issue_error(E_POINTER);
  }

  // The attribute's text, or nothing when the DOM has none.
  static bool attribute(IXMLDOMElement* e, const char* name, std::string& out) {
    // A missing attribute leaves out untouched, so a caller can put a default there first, as
    // include() does for searchpath.
    _variant_t v = e->getAttribute(name);
    if (v.vt == VT_NULL) return false;
    out = text(static_cast<_bstr_t>(v));
    return true;
  }

  static std::string required(IXMLDOMElement* e, const char* name) {
    std::string value;
    if (!attribute(e, name, value))
      throw exception_t("missing required attribute '" + std::string(name) + "' in element '" + text(e->GetnodeName()) + "'");
    return value;
  }

  // Walks the child nodes of from into out: text, CDATA and (by mode) comments are copied,
  // elements expanded, everything else dropped.
  void walk(IXMLDOMNode* from, IXMLDOMElement* out) {
    for (MSXML2::IXMLDOMNodePtr child = from->GetfirstChild(); child; child = child->GetnextSibling()) {
      switch (child->GetnodeType()) {
        case NODE_ELEMENT: expand(MSXML2::IXMLDOMElementPtr(child), out); break;
        case NODE_TEXT: out->appendChild(document->createTextNode(child->Gettext())); break;
        case NODE_CDATA_SECTION: out->appendChild(document->createCDATASection(child->Gettext())); break;
        case NODE_COMMENT:
          if (mode & include_comments) out->appendChild(document->createComment(child->Gettext()));
          break;
        default: break;
      }
    }
  }

  // The guard lowers the depth again even when an exception passes through, so a later process()
  // call starts from the right level. Together with the element count it ends a definition that
  // inserts itself.
  void expand(IXMLDOMElement* e, IXMLDOMElement* out) {
    pp::depth_guard_t guard(depth);
    budget.element();
    if (text(e->GetnamespaceURI()) == pp::default_namespace) instruction(e, out);
    else copy(e, out);
  }

  void copy(IXMLDOMElement* e, IXMLDOMElement* out) {
    std::string uri = text(e->GetnamespaceURI());
    _bstr_t tag = e->GetnodeName();
    MSXML2::IXMLDOMElementPtr c;
    if (uri.empty()) c = document->createElement(tag);
    else c = document->createNode(NODE_ELEMENT, tag, uri);
    out->appendChild(c);
    MSXML2::IXMLDOMNamedNodeMapPtr attributes = e->Getattributes();
    for (LONG i = 0, n = attributes->Getlength(); i < n; ++i) {
      MSXML2::IXMLDOMNodePtr a = attributes->Getitem(i);
      std::string value = text(static_cast<_bstr_t>(a->GetnodeValue()));
      // An evaluated attribute is written under its base name: "e:width", with e bound to the
      // evaluator namespace, becomes "width". The others keep their full name.
      if (text(a->GetnamespaceURI()) == pp::default_evaluator_namespace)
        c->setAttribute(a->GetbaseName(), evaluator.text(value).c_str());
      else
        c->setAttribute(a->GetnodeName(), value.c_str());
    }
    walk(e, c);
  }

  void instruction(IXMLDOMElement* e, IXMLDOMElement* out) {
    std::string name = text(e->GetbaseName());
    if (name == "for") {
      std::string initialize = required(e, "initialize");
      std::string condition = required(e, "condition");
      std::string update = required(e, "update");
      for (evaluator.statement(initialize); evaluator.condition(condition); evaluator.statement(update)) {
        budget.rounds(1);
        walk(e, out);
      }
    } else if (name == "repeat") {
      std::string index = required(e, "index");
      std::string first_text = required(e, "first");
      std::string last_text = required(e, "last");
      long first = evaluator.integer(first_text);
      long last = evaluator.integer(last_text);
      // Charged in advance, so too wide a range fails before its body is walked: 0 to 9 costs 9 -
      // 0 + 1 = 10 rounds. With first above last nothing is charged or produced.
      if (first <= last) budget.rounds(last - first + 1);
      for (long i = first; i <= last; ++i) {
        evaluator.algebra().variable_set_long(index, i);
        walk(e, out);
      }
    } else if (name == "if") {
      if (evaluator.condition(required(e, "condition"))) walk(e, out);
    } else if (name == "evaluate") {
      evaluator.statement(required(e, "expression"));
    } else if (name == "include") {
      if (mode & process_include) include(e, out);
    } else if (name == "define") {
      definitions[required(e, "name")] = e;
    } else if (name == "insert") {
      std::string defined = required(e, "name");
      auto it = definitions.find(defined);
      if (it == definitions.end()) throw exception_t("insert name not defined: " + defined);
      // A "define" of the same name inside the body replaces the map entry, so the map alone would
      // not keep this element alive.
      MSXML2::IXMLDOMElementPtr definition = it->second;  // held while it expands
      walk(definition, out);
    } else if (name == "pragma") {
      std::int32_t saved = mode;
      // Only "true" and "false" change a bit; an absent attribute or any other text leaves it as
      // inherited. Mode 1 with process_include="true" becomes 1 | 2 = 3, so comments are still
      // copied.
      for (auto [attribute_name, bit] : {std::pair{"include_comments", include_comments}, std::pair{"process_include", process_include}}) {
        std::string value;
        if (!attribute(e, attribute_name, value)) continue;
        if (value == "true") mode |= bit;
        else if (value == "false") mode &= ~bit;
      }
      // Ends the change with this element, also when the body throws.
      struct restore_t {
        std::int32_t& mode;
        std::int32_t saved;
        ~restore_t() { mode = saved; }
      } restore{mode, saved};
      walk(e, out);
    } else if (name == "switch") {
      std::string condition = evaluator.text(required(e, "condition"));
      // The first branch taken ends the search, so a "default" has to come after the cases it
      // backs up. Children that are not preprocessor elements are passed over.
      for (MSXML2::IXMLDOMNodePtr child = e->GetfirstChild(); child; child = child->GetnextSibling()) {
        if (child->GetnodeType() != NODE_ELEMENT || text(child->GetnamespaceURI()) != pp::default_namespace) continue;
        std::string kind = text(child->GetbaseName());
        MSXML2::IXMLDOMElementPtr c = child;
        if (kind == "case") {
          if (evaluator.text(required(c, "expression")) == condition) {
            walk(c, out);
            break;
          }
        } else if (kind == "default") {
          walk(c, out);
          break;
        }
      }
    } else if (name == "plugin") {
      std::string plugin = required(e, "name");
      auto it = plugins.find(plugin);
      if (it == plugins.end()) throw exception_t("plugin name not defined: " + plugin);
      // walk() takes the children of the returned node, so the node itself does not appear in the
      // output. A null result adds nothing.
      if (MSXML2::IXMLDOMNodePtr result = it->second->expand(e)) walk(result, out);
    } else if (name == "specify") {
      std::string index = required(e, "index");
      std::string values = required(e, "values");
      // Values "1,2" with index "k" run the body twice, after "k = 1" and after "k = 2". Each
      // piece stands unquoted in its statement, so it is read as an expression.
      std::vector<std::string> pieces = pp::specify_pieces(values);
      budget.rounds(static_cast<long>(pieces.size()));
      for (const std::string& piece : pieces) {
        evaluator.statement(index + " = " + piece);
        walk(e, out);
      }
    }
    // Any other instruction is ignored with its children.
  }

  void include(IXMLDOMElement* e, IXMLDOMElement* out) {
    std::string file = pp::native_path(required(e, "file"));
    std::string search_paths = search_default ? "true" : "false";
    attribute(e, "searchpath", search_paths);

    std::vector<std::string> candidates;
    // Search directories come before the including document's own folder, in the order they were
    // added, so a file found there hides one of the same name beside the template.
    if (search_paths == "true")
      for (const std::string& directory : search)
        if (std::string c = canonical(directory + file); !c.empty()) candidates.push_back(c);
    std::string itself = file;
    if (!std::filesystem::path(file).is_absolute()) {
      std::string url = text(e->GetownerDocument()->Geturl());
      if (url.rfind("file://", 0) == 0) url.erase(0, 7);
      auto slash = url.find_last_of('/');
      std::string folder = slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
      std::string joined = folder + file;
      itself = std::filesystem::path(joined).lexically_normal().string();
    }
    candidates.push_back(itself);

    MSXML2::IXMLDOMDocument2Ptr loaded;
    std::string loaded_path;
    for (const std::string& candidate : candidates) {
      // Each candidate gets a fresh document, so a failed load leaves nothing behind for the next.
      MSXML2::IXMLDOMDocument2Ptr d;
      create_dom_document(d);
      if (d->load(candidate.c_str())) {
        loaded = d;
        loaded_path = candidate;
        break;
      }
    }
    if (!loaded) throw exception_t("failed to load xml file:" + itself);
    MSXML2::IXMLDOMElementPtr root = loaded->GetdocumentElement();
    if (!root) throw exception_t("failed to load xml file:" + itself);

    // A normalized absolute path lets the cycle check compare strings. The work is purely on the
    // text, so symbolic links are not resolved.
    std::string key = std::filesystem::absolute(loaded_path).lexically_normal().string();
    for (const std::string& active : include_stack)
      if (active == key) throw exception_t("include of '%s' includes itself", file.c_str());
    include_stack.push_back(key);
    // An entry lasts only while its file is being expanded, so including the same file again
    // afterwards is allowed.
    struct pop_t {
      std::vector<std::string>& stack;
      ~pop_t() { stack.pop_back(); }
    } pop{include_stack};
    walk(root, out);
  }
};

preprocessor_t::preprocessor_t(IXMLDOMDocument* document) : imp_(std::make_unique<imp_t>(document)) {}

preprocessor_t::~preprocessor_t() = default;

void preprocessor_t::add_search_path(const std::string& directory) {
  // This also turns away an empty directory, so back() below has a character to read.
  if (!std::filesystem::path(directory).is_absolute())
    throw exception_t("path '%s' is not fully qualified", directory.c_str());
  char last = directory.back();
  imp_->search.push_back(last == '/' || last == '\\' ? directory : directory + "/");
}

void preprocessor_t::set_search_path_default(bool search) { imp_->search_default = search; }

void preprocessor_t::define(const std::string& name, const std::string& value) {
  imp_->evaluator.algebra().variable_set_string(name, value);
}
void preprocessor_t::define(const std::string& name, int value) { imp_->evaluator.algebra().variable_set_int(name, value); }
void preprocessor_t::define(const std::string& name, double value) {
  imp_->evaluator.algebra().variable_set_double(name, value);
}
void preprocessor_t::define(const std::string& name, bool value) {
  imp_->evaluator.algebra().variable_set_int(name, value ? 1 : 0);
}

// Takes ownership of the plugin and destroys one registered earlier under the same name.
void preprocessor_t::register_plugin(const std::string& name, plugin_abc* plugin) { imp_->plugins[name].reset(plugin); }

void preprocessor_t::set_loop_limit(long rounds) { imp_->budget.loop_limit = rounds; }

void preprocessor_t::set_expansion_limit(long elements) { imp_->budget.expansion_limit = elements; }

// Takes an element, or another node such as a document, whose children are then walked. The first
// node produced is detached from the container so that the caller can place it; the result is null
// when nothing was produced. Limits set earlier stay in force, but their counters start at zero.
MSXML2::IXMLDOMElementPtr preprocessor_t::process(IXMLDOMNode* node, std::int32_t mode) {
  if (!node) _com_issue_error(E_POINTER);
  imp_->mode = mode;
  imp_->budget.reset();
  imp_->include_stack.clear();
  std::string url = text(node->GetownerDocument() ? node->GetownerDocument()->Geturl() : _bstr_t());
  if (url.rfind("file://", 0) == 0) imp_->include_stack.push_back(url.substr(7));
  MSXML2::IXMLDOMElementPtr container = imp_->document->createElement("temporary");
  if (MSXML2::IXMLDOMElementPtr element = node) imp_->expand(element, container);
  else imp_->walk(node, container);
  MSXML2::IXMLDOMNodePtr first = container->GetfirstChild();
  if (!first) return nullptr;
  container->removeChild(first);
  return first;
}

}  // namespace ox::msxml
