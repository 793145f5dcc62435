// Connection domains: named records, read from the personality's connection-domain files at
// start-up, that say how the document creates the wire segments, symbol points and waypoints of a
// domain (a class with member values, or a named function) and which functions judge a wiring.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace doc {

using member_values_t = std::vector<std::pair<std::string, std::string>>;

struct connection_domain_t {
  std::string name;
  std::string proposal_function;
  std::string validation_function;
  std::string segment_constructor;
  std::string segment_class_name;
  member_values_t segment_members;
  std::string sympoint_constructor;
  std::string sympoint_class_name;
  member_values_t sympoint_members;
  std::string waypoint_constructor;
  std::string waypoint_class_name;
  member_values_t waypoint_members;
  std::string precedence_function;
  // Page units; 0 until the "sympoint" or "waypoint" element sets them.
  double sympoint_width = 0;
  double sympoint_height = 0;
  double waypoint_width = 0;
  double waypoint_height = 0;
};

// By name; a domain read later under a name in use replaces the earlier one. Records are shared
// so that one in use survives its replacement.
using connection_domain_registry_t = std::map<std::string, std::shared_ptr<const connection_domain_t>>;
connection_domain_registry_t& connection_domain_registry();

// Reads one connection-domain file (XML, run through the template preprocessor) into the
// registry. Never throws: a failure is one console line naming the file; the domains read before
// it stay, the one being read and the rest of the file are dropped.
void load_connection_domains(const std::string& path);

// The record of the domain, or null; valid until the domain is replaced.
const connection_domain_t* find_connection_domain(const std::string& name);
std::shared_ptr<const connection_domain_t> share_connection_domain(const std::string& name);

}  // namespace doc
