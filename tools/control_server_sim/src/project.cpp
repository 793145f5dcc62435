/*
 * Fills the simulator's state from a project folder's two XML files, read with libxml2. The
 * manifest supplies the project name and the compile and deploy ids; the placement then adds a
 * manager key for each target and a default entry for each control not yet known. Lookups accept a
 * null node and pass null on, so a missing section simply gives an empty loop. load_project takes
 * no lock, so it has to run before other threads use the state.
 */
#include "state.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace sim {

namespace {

using document_t = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

xmlNode* child(xmlNode* parent, const char* name) {
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
  return nullptr;
}

// found tells an absent attribute from an empty one, since both return "". xmlGetProp hands over
// an allocated copy, which is freed once its text is in the string.
std::string attribute(xmlNode* node, const char* name, bool& found) {
  xmlChar* value = node ? xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)) : nullptr;
  found = value != nullptr;
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

document_t read(const std::string& path, std::string& error) {
  document_t document(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                      &xmlFreeDoc);
  if (!document) error = "cannot read " + path;
  return document;
}

// The element itself when it has the name, else its first child of the name.
xmlNode* named(xmlNode* root, const char* name) {
  if (root && std::strcmp(reinterpret_cast<const char*>(root->name), name) == 0) return root;
  return child(root, name);
}

}  // namespace

bool state_t::load_project(const std::string& folder, std::string& error) {
  // An empty folder stays empty, so the files are looked up in the current directory; adding "/"
  // would point at the file system root.
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  document_t manifest = read(base + "manifest.xml", error);
  if (!manifest) return false;
  xmlNode* m = child(xmlDocGetRootElement(manifest.get()), "project_manifest");
  if (!m) {
    error = "no project_manifest in " + base + "manifest.xml";
    return false;
  }
  bool found = false;
  auto value = [&](const char* name) { return attribute(child(m, name), "value", found); };
  const std::string tail = "/" + value("compile_id") + "/" + value("deploy_id") + "/control_man_v3";
  const std::string project = value("project_name");

  document_t placement = read(base + "control_placement.xml", error);
  if (!placement) return false;
  xmlNode* p = named(xmlDocGetRootElement(placement.get()), "control_placement");
  // The siblings include whitespace text nodes and other elements, so the loop filters each one.
  for (xmlNode* t = child(child(p, "targets"), "target"); t; t = t->next) {
    if (t->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(t->name), "target") != 0) continue;
    // attribute overwrites found on each call, so it must be tested before the next lookup.
    const std::string role = attribute(t, "role", found);
    if (!found) {
      error = "a target without role in " + base + "control_placement.xml";
      return false;
    }
    manager_keys.push_back(project + "/" + role + tail);
  }
  for (xmlNode* c = child(child(p, "controls"), "control"); c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(c->name), "control") != 0) continue;
    const std::string ruid = attribute(c, "ruid", found);
    if (!found) continue;
    if (!controls.count(ruid)) {  // the values file's own settings stay
      order.push_back(ruid);
      controls[ruid] = control_t{};
    }
  }
  return true;
}

}  // namespace sim
