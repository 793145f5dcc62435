/*
 * Expands an XML template held in lxml trees into a new tree. process() hands the template element
 * to expand(), which runs elements of the preprocessor namespace through instruction() and copies
 * the others; both return through expand_children(), so output appears in document order under the
 * current output element. Variables, definitions and the mode word are shared by the whole
 * recursion, so what one element sets can affect those expanded after it. Names are compared as
 * ids of one name table, which must be bound before expansion starts.
 */
#include "ox/lxml/preprocessor.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "ox/exception.h"

namespace ox::lxml {

namespace pp = ox::preprocess;

document_t* include_cache_t::find(const std::string& file) const {
  auto it = documents_.find(file);
  return it == documents_.end() ? nullptr : it->second.get();
}

// The cache owns the document. Storing again under the same name destroys the earlier one, so
// element pointers into it become invalid.
document_t* include_cache_t::store(const std::string& file, std::unique_ptr<document_t> document) {
  auto& slot = documents_[file];
  slot = std::move(document);
  return slot.get();
}

namespace {

// Names the preprocessor compares by number.
enum name_index_t {
  n_condition, n_case, n_default, n_define, n_evaluate, n_expression, n_file, n_first, n_for, n_if,
  n_include, n_index, n_initialize, n_insert, n_last, n_name, n_plugin, n_pragma, n_repeat,
  n_searchpath, n_specify, n_switch, n_update, n_values, n_empty, name_count
};
// Same order as name_index_t: intern() fills names[i] from entry i, so a new name must go at the
// same place in both.
const char* const name_texts[name_count] = {
    "condition", "case", "default", "define", "evaluate", "expression", "file", "first", "for", "if",
    "include", "index", "initialize", "insert", "last", "name", "plugin", "pragma", "repeat",
    "searchpath", "specify", "switch", "update", "values", ""};

bool readable_file(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

// Keeps the trailing separator so that a file name can be appended directly: "a/b.xml" gives "a/",
// and "b.xml" gives an empty folder.
std::string folder_of(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Brings different spellings of one file to one text, so the cycle check can compare strings. On a
// file system error the path is used as given.
std::string canonical_key(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

}  // namespace

struct preprocessor_t::imp_t {
  std::map<std::string, std::unique_ptr<plugin_abc>> plugins;
  document_t* output;
  pp::evaluator_t evaluator;
  // Points at the "define" elements themselves, not at copies. process() does not clear the map,
  // so the documents holding them must live as long as an insert may use them.
  std::map<std::string, element_t*> definitions;
  std::int32_t mode = -1;
  std::int32_t preprocessor_ns = -1;
  std::int32_t evaluator_ns = -1;
  std::int32_t names[name_count] = {};
  name_table_t* bound = nullptr;
  include_cache_t* cache;
  std::vector<std::string> search;
  bool search_default = true;
  std::string preprocessor_uri = pp::default_namespace;
  std::string evaluator_uri = pp::default_evaluator_namespace;

  std::vector<std::unique_ptr<document_t>> included;  // loaded without a cache; released with us
  std::vector<std::string> include_stack;             // files being expanded, to refuse cycles
  int depth = 0;
  pp::budget_t budget;

  // With a cache, its name table is bound here and kept, so elements given to process() must come
  // from documents using that table. Otherwise process() binds the element's own table.
  imp_t(document_t* out, include_cache_t* c) : output(out), cache(c) {
    if (cache) bind(cache->name_table());
  }

  void bind(name_table_t* table) {
    bound = table;
    intern();
  }
  // Needed again whenever the table or a namespace URI changes. Without a table it does nothing;
  // the later bind() picks up the URIs set meanwhile.
  void intern() {
    if (!bound) return;
    preprocessor_ns = bound->id_get(preprocessor_uri);
    evaluator_ns = bound->id_get(evaluator_uri);
    for (int i = 0; i < name_count; ++i) names[i] = bound->id_get(name_texts[i]);
  }

  std::int32_t plain_ns() const { return names[n_empty]; }

  const attribute_t* find(element_t* e, name_index_t name) const { return e->attribute_by_id(names[name], plain_ns()); }

  const std::string& required(element_t* e, name_index_t name) const {
    const attribute_t* a = find(e, name);
    if (!a) throw exception_t("attribute %s missing in element %s", name_texts[name], e->name().c_str());
    return a->value();
  }

  // "insert" and "specify": the evaluator-namespace attribute evaluated as text, else the plain one.
  std::string evaluated_or_plain(element_t* e, name_index_t name) {
    if (const attribute_t* a = e->attribute_by_id(names[name], evaluator_ns)) return evaluator.text(a->value());
    return required(e, name);
  }

  void expand_children(element_t* from, element_t* out) {
    for (node_t* child : from->children())
      if (auto* e = dynamic_cast<element_t*>(child)) expand(e, out);
  }

  // Each expanded element is counted here, in nesting and in number, which is what ends a
  // definition that inserts itself.
  void expand(element_t* e, element_t* out) {
    pp::depth_guard_t guard(depth);
    budget.element();
    if (e->namespace_id() == preprocessor_ns) instruction(e, out);
    else copy(e, out);
  }

  void copy(element_t* e, element_t* out) {
    element_t* c = output->element_new(e->name(), e->namespace_name());
    out->append_child(c);
    c->set_text(e->text());
    c->set_cdata(e->cdata());
    for (const attribute_t* a : e->attributes()) {
      if (a->namespace_id() == evaluator_ns) c->set_attribute(a->name(), evaluator.text(a->value()));
      else c->set_attribute(a->name(), a->value());
    }
    expand_children(e, c);
  }

  void instruction(element_t* e, element_t* out) {
    std::int32_t id = e->name_id();
    if (id == names[n_for]) {
      const std::string& initialize = required(e, n_initialize);
      const std::string& condition = required(e, n_condition);
      const std::string& update = required(e, n_update);
      // The number of rounds is not known beforehand, so each is charged once its condition has
      // held. The body may not run at all.
      for (evaluator.statement(initialize); evaluator.condition(condition); evaluator.statement(update)) {
        budget.rounds(1);
        expand_children(e, out);
      }
    } else if (id == names[n_repeat]) {
      const std::string& index = required(e, n_index);
      const std::string& first_text = required(e, n_first);
      const std::string& last_text = required(e, n_last);
      long first = evaluator.integer(first_text);
      long last = evaluator.integer(last_text);
      // The whole range is charged before the first round, so one over the limit fails before its
      // body is expanded: 2 to 5 costs 5 - 2 + 1 = 4 rounds. With first above last nothing is
      // charged or produced.
      if (first <= last) budget.rounds(last - first + 1);
      for (long i = first; i <= last; ++i) {
        evaluator.algebra().variable_set_long(index, i);
        expand_children(e, out);
      }
    } else if (id == names[n_if]) {
      if (evaluator.condition(required(e, n_condition))) expand_children(e, out);
    } else if (id == names[n_evaluate]) {
      evaluator.statement(required(e, n_expression));
    } else if (id == names[n_include]) {
      if (mode & process_include) include(e, out);
    } else if (id == names[n_define]) {
      // Only the element is recorded. Its body is expanded at each insert, with the variables and
      // mode in force there; a later "define" of the same name takes over.
      definitions[required(e, n_name)] = e;
    } else if (id == names[n_insert]) {
      std::string name = evaluated_or_plain(e, n_name);
      auto it = definitions.find(name);
      if (it == definitions.end()) throw exception_t("insert name not defined: " + name);
      expand_children(it->second, out);
    } else if (id == names[n_pragma]) {
      std::int32_t saved = mode;
      const attribute_t* comments = e->attribute_by_id(bound->id_get("include_comments"), plain_ns());
      const attribute_t* includes = e->attribute_by_id(bound->id_get("process_include"), plain_ns());
      // An absent attribute clears its bit just as "false" does: mode 3 with only
      // process_include="true" becomes 3 & ~1 = 2, then 2 | 2 = 2.
      mode = (comments && comments->value() == "true") ? (mode | include_comments) : (mode & ~include_comments);
      mode = (includes && includes->value() == "true") ? (mode | process_include) : (mode & ~process_include);
      struct restore_t {
        std::int32_t& mode;
        std::int32_t saved;
        ~restore_t() { mode = saved; }
      } restore{mode, saved};
      expand_children(e, out);
    } else if (id == names[n_switch]) {
      std::string condition = evaluator.text(required(e, n_condition));
      // Branches are tried in document order and the first one taken ends the search, so a
      // "default" placed before a matching "case" wins. Without a match nothing is produced.
      for (node_t* child : e->children()) {
        auto* c = dynamic_cast<element_t*>(child);
        if (!c || c->namespace_id() != preprocessor_ns) continue;
        if (c->name_id() == names[n_case]) {
          if (evaluator.text(required(c, n_expression)) == condition) {
            expand_children(c, out);
            break;
          }
        } else if (c->name_id() == names[n_default]) {
          expand_children(c, out);
          break;
        }
      }
    } else if (id == names[n_plugin]) {
      const std::string& name = required(e, n_name);
      auto it = plugins.find(name);
      if (it == plugins.end()) throw exception_t("plugin name not defined: " + name);
      // The returned element is only a wrapper: its children are expanded, instructions among them
      // included. A null or non-element result adds nothing.
      if (auto* result = dynamic_cast<element_t*>(it->second->expand(e))) expand_children(result, out);
    } else if (id == names[n_specify]) {
      const std::string& index = required(e, n_index);
      std::string values = evaluated_or_plain(e, n_values);
      // Values "1,2" with index "k" give the pieces "1" and "2": two rounds are charged, and the
      // body runs after "k = 1" and after "k = 2".
      std::vector<std::string> pieces = pp::specify_pieces(values);
      budget.rounds(static_cast<long>(pieces.size()));
      for (const std::string& piece : pieces) {
        evaluator.statement(index + " = " + piece);
        expand_children(e, out);
      }
    }
    // Any other instruction is ignored with its children.
  }

  void include(element_t* e, element_t* out) {
    const std::string& file = required(e, n_file);
    // The key is the file attribute as written, not the path found for it, so a hit goes ahead of
    // any path search.
    document_t* document = cache ? cache->find(file) : nullptr;
    if (!document) {
      bool search_paths = search_default;
      if (const attribute_t* a = find(e, n_searchpath)) search_paths = a->value() == "true";
      std::string path = pp::native_path(file);
      // Tried in order: the path itself if absolute, the search directories as they were added,
      // then the folder of the document holding this element. Inside an included file that is the
      // included file's folder.
      std::vector<std::string> candidates;
      if (std::filesystem::path(path).is_absolute()) candidates.push_back(path);
      if (search_paths)
        for (const std::string& directory : search) candidates.push_back(directory + path);
      candidates.push_back(folder_of(e->document()->file_name()) + path);
      std::string found;
      for (const std::string& candidate : candidates)
        if (readable_file(candidate)) {
          found = candidate;
          break;
        }
      if (found.empty()) throw exception_t("failed to load xml file:" + file);
      // Built on the bound name table, so that ids in the loaded tree can be compared with those
      // from intern().
      auto loaded = std::make_unique<document_t>(bound);
      loaded->load_file(found);
      if (!loaded->root()) throw exception_t("failed to load xml file:" + file);
      if (cache) {
        document = cache->store(file, std::move(loaded));
      } else {
        // Kept after this include has finished, because definitions may point into the document.
        document = loaded.get();
        included.push_back(std::move(loaded));
      }
    }
    if (!document->root()) throw exception_t("failed to load xml file:" + file);
    std::string key = canonical_key(document->file_name());
    for (const std::string& active : include_stack)
      if (active == key) throw exception_t("include of '%s' includes itself", file.c_str());
    include_stack.push_back(key);
    // Popping on every exit, exceptions included, limits the check to files now being expanded: a
    // file may be included twice in a row, but not from within itself.
    struct pop_t {
      std::vector<std::string>& stack;
      ~pop_t() { stack.pop_back(); }
    } pop{include_stack};
    expand_children(document->root(), out);
  }
};

preprocessor_t::preprocessor_t(document_t* output, include_cache_t* cache)
    : imp_(std::make_unique<imp_t>(output, cache)) {}

preprocessor_t::~preprocessor_t() = default;

// include() joins by plain concatenation, so each directory is stored with a separator at its end:
// "lib" becomes "lib/".
void preprocessor_t::add_search_path(const std::string& directory) {
  if (directory.empty()) throw exception_t("preprocessor_t::add_search_path() -- empty directory");
  char last = directory.back();
  imp_->search.push_back(last == '/' || last == '\\' ? directory : directory + "/");
}

void preprocessor_t::set_search_path_default(bool search) { imp_->search_default = search; }

void preprocessor_t::define(const std::string& name, const std::string& text) {
  imp_->evaluator.algebra().variable_set_string(name, text);
}
void preprocessor_t::define(const std::string& name, int value) { imp_->evaluator.algebra().variable_set_int(name, value); }
void preprocessor_t::define(const std::string& name, double value) {
  imp_->evaluator.algebra().variable_set_double(name, value);
}
void preprocessor_t::define(const std::string& name, bool value) {
  imp_->evaluator.algebra().variable_set_int(name, value ? 1 : 0);
}

// Takes ownership of the plugin; one registered earlier under the same name is destroyed.
void preprocessor_t::register_plugin(const std::string& name, plugin_abc* plugin) {
  imp_->plugins[name].reset(plugin);
}

void preprocessor_t::set_namespaces(const std::string& preprocessor_uri, const std::string& evaluator_uri) {
  imp_->preprocessor_uri = preprocessor_uri;
  imp_->evaluator_uri = evaluator_uri;
  imp_->intern();
}

void preprocessor_t::reset_namespaces() { set_namespaces(pp::default_namespace, pp::default_evaluator_namespace); }

void preprocessor_t::set_loop_limit(long rounds) { imp_->budget.loop_limit = rounds; }

void preprocessor_t::set_expansion_limit(long elements) { imp_->budget.expansion_limit = elements; }

// Returns the first element produced, or null if there was none; further top-level results, as
// from a loop at the top, stay in the container. Variables and definitions carry over from earlier
// calls, while the budget counters and the include stack start afresh.
element_t* preprocessor_t::process(element_t* element, std::int32_t mode) {
  if (!imp_->cache) imp_->bind(element->document()->name_table());
  imp_->mode = mode;
  imp_->budget.reset();
  imp_->include_stack.clear();
  if (!element->document()->file_name().empty())
    imp_->include_stack.push_back(canonical_key(element->document()->file_name()));
  element_t* container = imp_->output->element_new("temporary");
  imp_->expand(element, container);
  for (node_t* child : container->children())
    if (auto* e = dynamic_cast<element_t*>(child)) return e;
  return nullptr;
}

// The input document also receives the expanded elements, so the result is cloned into a document
// of its own, which is the one written.
void preprocess_file(const std::string& input_path, const std::string& output_path) {
  document_t input;
  input.load_file(input_path);
  if (!input.root()) throw exception_t("failed to load xml file:" + input_path);
  preprocessor_t preprocessor(&input);
  element_t* result = preprocessor.process(input.root(), preprocessor_t::process_include);
  document_t output;
  if (result) output.set_root(result->clone(&output, true));
  output.write_file(output_path, false, true);
}

}  // namespace ox::lxml
