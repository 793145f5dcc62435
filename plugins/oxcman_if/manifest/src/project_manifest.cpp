/*
 * Loading a manifest runs from load, which builds the path, through parse and parse_text, which
 * differ only in how they fill the document, to parse_with, which hands that document to read. The
 * single values are assigned before the first target is appended, so a bad target leaves them set.
 * Nothing clears the record first, so reading twice into one record doubles its targets.
 */
#include "ox/project_manifest.h"

#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

namespace {

void read(project_manifest_t& m, ox::lxml::document_t& document) {
  ox::lxml::element_t* manifest = ox::lxml::find_element(document.root(), "project_manifest", true);
  // An absent element and one without a value attribute both give empty text, so callers cannot
  // tell them apart.
  const auto value_of = [&](const char* name) {
    ox::lxml::element_t* e = ox::lxml::find_element(manifest, name);
    return e ? e->attribute_value("value", std::string()) : std::string();
  };
  m.project_name = value_of("project_name");
  m.compile_computer_name = value_of("compile_computer_name");
  m.compile_user_name = value_of("compile_user_name");
  m.compile_time = value_of("compile_time");
  m.compile_id = value_of("compile_id");
  m.deploy_id = value_of("deploy_id");
  m.deploy_comment = value_of("deploy_comment");
  m.role_name = value_of("role_name");

  ox::lxml::node_list_t targets;
  ox::lxml::select_nodes(manifest, "target", targets);
  for (ox::lxml::node_t* node : targets) {
    ox::lxml::element_t* e = ox::lxml::to_element(node);
    project_manifest_t::target_t target;
    // A missing role or type raises here, before the push, so the incomplete target is dropped and
    // the earlier ones stay.
    target.role = e->attribute_get("role");
    target.type = e->attribute_get("type");
    target.assign = e->attribute_value("assign", std::string());
    m.targets.push_back(std::move(target));
  }
}

template <class Load>
void parse_with(project_manifest_t& m, bool raise_errors, Load&& load) {
  // Loading and reading share the try, so a malformed text and a missing element follow the same
  // raise_errors rule.
  try {
    ox::lxml::document_t document;
    load(document);
    read(m, document);
  } catch (...) {
    if (raise_errors) throw;
  }
}

}  // namespace

void project_manifest_t::load(const std::string& folder, bool raise_errors) {
  parse(folder + "manifest.xml", raise_errors);
}

void project_manifest_t::parse(const std::string& path, bool raise_errors) {
  parse_with(*this, raise_errors, [&](ox::lxml::document_t& d) { d.load_file(path); });
}

void project_manifest_t::parse_text(const std::string& text, bool raise_errors) {
  parse_with(*this, raise_errors, [&](ox::lxml::document_t& d) { d.load_text(text); });
}
