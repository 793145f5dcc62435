// The wiring graph of a document: end points (symbol points, waypoints, external and internal
// points, plain end points) joined by wire segments. Creating the instances of a connection
// domain, splitting a segment, connecting or merging symbol points after the domain's proposal
// function agrees, tracing a net, and running the domain's validation and precedence functions.
//
// Neighbours in a net: a segment's "first" and "second" end; an end point's segments (those it
// is "first" of, then "second" of); for a symbol point also the other symbol points of the same
// non-empty "name" and "domain"; for an external point the internal points whose "xpoint" it is;
// for an internal point its "xpoint".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "doc/connection_domain.h"
#include "odb3/instance.h"

namespace odb3 {
class context_t;
}

namespace doc {

using instance_pair_list_t = std::vector<std::pair<odb3::instance_t*, odb3::instance_t*>>;

// The domain's segment, not inserted: from its segment constructor, else from its segment class
// with the segment members. Null when the domain has neither or creation fails (console line).
odb3::instance_t* create_segment_instance(odb3::context_t* context, const std::string& domain);
// A segment from first to second, inserted; nothing when an argument is null or no segment came.
void create_connected_segment(odb3::context_t* context, const std::string& domain, odb3::instance_t* first,
                              odb3::instance_t* second);
// A symbol point under the parent at (x, y), not inserted, its "domain" set; x and y come back
// moved below it (by its height) so that the next one stacks under it. With centre, y is taken
// as the point's middle.
odb3::instance_t* create_symbolpoint(odb3::context_t* context, const std::string& domain, odb3::instance_t* parent,
                                     double& x, double& y, bool centre);
// The same for a waypoint; centre applies to both coordinates, and only to a class-made point.
odb3::instance_t* create_waypoint(odb3::context_t* context, const std::string& domain, odb3::instance_t* parent,
                                  double& x, double& y, bool centre);
// Sets each member from its text in order; a member that fails is reported and skipped.
void apply_member_values(odb3::instance_t* instance, const member_values_t& values);

// Splits the segment with a waypoint of its ends' domain at the point. False when it is no
// segment, its ends are of different domains, or the waypoint or new segment cannot be made.
bool insert_waypoint(odb3::context_t* context, odb3::instance_t* segment, odb3::instance_t* parent, double x,
                     double y);

// Connect mode joins a and b by a new segment (b null: nothing is made); move mode moves every
// segment of a over to b, dropping those that would become loops. The proposal function must
// agree. Without commit nothing changes: the result and the pairs preview what would happen.
bool connect_symbolpoints(odb3::context_t* context, odb3::instance_t* a, odb3::instance_t* b, bool move,
                          bool commit, instance_pair_list_t* pairs);

enum trace_flags_t : std::uint32_t {
  trace_all = 0x01,             // output every instance of the net
  trace_path = 0x02,            // without trace_all: the path from b back to a
  trace_endpoints = 0x04,       // end points pass the output filter
  trace_segments = 0x08,        // segments pass the output filter
  trace_plain_only = 0x10,      // waypoints, symbol, external and internal points never pass
  trace_exclude_given = 0x20,   // a and b never pass
  trace_validate = 0x40,        // run the domain's validation function on the net first
  trace_plain_endpoints = trace_all | trace_endpoints | trace_plain_only,  // 0x15
  trace_validate_segments = trace_validate | trace_all | trace_segments,   // 0x49
};

// Walks a's net breadth-first and appends to out, in the order of the walk.
void trace_net(odb3::context_t* context, odb3::instance_list_t& out, std::uint32_t flags, odb3::instance_t* a,
               odb3::instance_t* b = nullptr);
// Runs the validation function once for every net that holds a segment; returns how many nets.
int validate_all_nets(odb3::context_t* context);
// The validation function of the end point's domain, when there is one.
void run_validation_function(odb3::context_t* context, odb3::instance_t* endpoint);
// The precedence function's answer; true without registered domain or function.
bool run_precedence_function(odb3::context_t* context, odb3::instance_t* endpoint);
// Whether the proposal function allows a new connection between a and b: false when they are in
// one net already; true without registered domain or function; a failure refuses.
bool check_proposal(odb3::context_t* context, const std::string& domain, odb3::instance_t* a, odb3::instance_t* b);
// The same for merging a into b.
bool check_merge_proposal(odb3::context_t* context, const std::string& domain, odb3::instance_t* a,
                          odb3::instance_t* b);

// Appends the segments whose "first" is the end point, then those whose "second" is it.
void get_segments(odb3::context_t* context, odb3::instance_list_t& out, odb3::instance_t* endpoint);
// Sets a flag member on every instance of the table "appearance" that does not hold the value
// yet: through the member's index when it has one, else for "attention", "ghost", "error" and
// "warning" only.
void set_flag_all(odb3::context_t* context, const std::string& member, bool value);
// Sets the member on the start instance and every object below it, breadth-first through the
// "parent" index; each instance once.
void set_member_recursive(odb3::context_t* context, odb3::instance_t* start, const std::string& member, bool value);

}  // namespace doc
