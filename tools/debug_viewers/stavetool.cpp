// Stand-in for the graph and analysis tool. "show_dgml <project> <archive> <folder>" is only
// logged. "analyse_odb3 <base>_flat.xml" reads the flat dump and writes <base>_tree.xml (every
// instance under the one its "parent" refers to) and <base>_analysis.xml (instances per class).
#include "log.h"

#include "ox/lxml/document.h"
#include "ox/lxml/node.h"
#include "ox/lxml/xpath.h"

#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// One instance of the dump. The ids stay text and are compared as such.
struct instance_t {
  std::string cls, id, parent;
};

// Writes the instances filed under id, each with its own descendants nested inside. Equal keys of
// a multimap keep their insertion order, so siblings appear in the order of the dump.
void write_tree(std::ofstream& out, const std::multimap<std::string, const instance_t*>& children, const std::string& id,
                int depth) {
  const auto [first, last] = children.equal_range(id);
  for (auto it = first; it != last; ++it) {
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    out << indent << "<instance class=\"" << ox::lxml::escape(it->second->cls) << "\" id=\"" << it->second->id << "\">\n";
    // Bounds the recursion even where parent references form a loop: an instance at depth 256 is
    // still written, its children are not.
    if (depth < 256) write_tree(out, children, it->second->id, depth + 1);
    out << indent << "</instance>\n";
  }
}

void analyse(const std::string& flat) {
  const std::string suffix = "_flat.xml";
  // The length is tested first, as the subtraction would wrap around for a shorter name.
  // "shop_flat.xml" has 13 characters and the suffix 9, so base is "shop" and the results are
  // shop_tree.xml and shop_analysis.xml.
  if (flat.size() < suffix.size() || flat.compare(flat.size() - suffix.size(), suffix.size(), suffix) != 0)
    throw std::runtime_error("not a flat dump name: " + flat);
  const std::string base = flat.substr(0, flat.size() - suffix.size());
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_file(flat);
  ox::lxml::node_list_t nodes;
  ox::lxml::select_nodes(root, "instance", nodes);
  std::vector<instance_t> instances;
  for (ox::lxml::node_t* node : nodes) {
    ox::lxml::element_t& e = node->as_element();
    // "1" is the id the tree starts from, so an instance without a "parent" property hangs at the
    // top. If there are several, the last one counts.
    instance_t i{e.attribute_value("class", ""), e.attribute_value("id", ""), "1"};
    ox::lxml::node_list_t properties;
    ox::lxml::select_nodes(&e, "property", properties);
    for (ox::lxml::node_t* p : properties)
      if (p->as_element().attribute_value("name", "") == "parent") i.parent = p->as_element().attribute_value("value", "1");
    if (i.parent == "0") i.parent = "1";  // a null parent hangs under the root
    instances.push_back(i);
  }
  // The map points into instances, so it is filled only after that vector has stopped growing; a
  // later push_back could move the elements.
  std::multimap<std::string, const instance_t*> children;
  std::map<std::string, int> per_class;
  for (const instance_t& i : instances) {
    // An instance naming itself as parent could not be reached from the top, so it is filed under
    // "1": id 5 with parent 5 becomes a top-level entry.
    children.emplace(i.parent == i.id ? "1" : i.parent, &i);
    ++per_class[i.cls];
  }
  std::ofstream tree(base + "_tree.xml", std::ios::binary);
  tree << "<?xml version=\"1.0\"?>\n<odb3_tree>\n";
  write_tree(tree, children, "1", 1);
  tree << "</odb3_tree>\n";
  std::ofstream analysis(base + "_analysis.xml", std::ios::binary);
  analysis << "<?xml version=\"1.0\"?>\n<odb3_analysis instances=\"" << instances.size() << "\">\n";
  for (const auto& [cls, n] : per_class)
    analysis << "  <class name=\"" << ox::lxml::escape(cls) << "\" instances=\"" << n << "\"/>\n";
  analysis << "</odb3_analysis>\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = debug_viewer::arguments_line("Stavetool", argc, argv);
  int code = 0;
  // Any other command or argument count does no work, is logged and returns 0.
  if (argc == 3 && std::string(argv[1]) == "analyse_odb3") {
    try {
      analyse(argv[2]);
    } catch (const std::exception& e) {
      line += std::string(" failed: ") + e.what();
      code = 1;
    }
  }
  // Logged after the work, so that a failure's reason lands on the same line as the arguments.
  debug_viewer::log_line(line);
  return code;
}
